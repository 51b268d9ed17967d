#pragma once
// A small pill label (conflict counts, an account's state, a setting's tag) in one of five colour schemes read from
// the active theme when it is drawn. It takes children like a container and style overrides like any styled
// element; the caller's style wins over the badge's own.
//
//     Badge(BadgeVariant::Yellow).child(ui::text("Beta"))

#include <cstdint>
#include <utility>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"

namespace quorvane::components::ui {

enum class BadgeVariant : std::uint8_t { Neutral = 0, Green = 1, Yellow = 2, Red = 3, Blue = 4 };

class Badge : public ::ui::Element, public ::ui::Styled<Badge> {
public:
    explicit Badge(BadgeVariant variant) : variant_(variant) {}

    Badge&& child(::ui::AnyElement element) {
        children_.push_back(std::move(element));
        return std::move(*this);
    }
    ::ui::StyleRefinement& style() { return style_; }

    ::ui::LayoutId request_layout(::ui::Window& window, ::ui::App& app) override;
    void prepaint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;
    void paint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;

private:
    ::ui::StyleRefinement style_;
    std::vector<::ui::AnyElement> children_;
    BadgeVariant variant_;
    ::ui::AnyElement built_;  // this frame's element
};

}  // namespace quorvane::components::ui
