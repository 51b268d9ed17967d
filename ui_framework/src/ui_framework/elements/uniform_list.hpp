#pragma once
// `uniform_list(id, count, range_fn)`: a virtual list whose rows all have the height of the first one. Only the
// rows within the viewport are built, `range_fn(start, end)` returning them in order. Its scroll position lives in
// a ScrollHandle (the view's, through `track_scroll`, else element state under the id); `scroll_to_item` moves
// as little as brings the row into view. Wheel events scroll it and go on to the elements beneath at either end.

#include <functional>
#include <optional>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/scroll_handle.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

class UniformList : public Element, public Styled<UniformList> {
public:
    using RangeBuilder = std::function<std::vector<AnyElement>(std::size_t start, std::size_t end, Window&, App&)>;

    UniformList(ElementId id, std::size_t count, RangeBuilder rows)
        : id_(std::move(id)), count_(count), rows_(std::move(rows)) {}
    UniformList&& track_scroll(ScrollHandle handle) {
        scroll_ = std::move(handle);
        return std::move(*this);
    }
    StyleRefinement& style() { return style_; }

    std::optional<ElementId> element_id() const override { return id_; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    ElementId id_;
    std::size_t count_;
    RangeBuilder rows_;
    std::optional<ScrollHandle> scroll_;
    StyleRefinement style_;
    std::vector<std::pair<std::size_t, AnyElement>> items_;
    std::optional<HitboxId> hitbox_;
};

inline UniformList uniform_list(ElementId id, std::size_t count, UniformList::RangeBuilder rows) {
    return UniformList(std::move(id), count, std::move(rows));
}

}  // namespace ui
