#pragma once
// Virtual lists. `ListState` is the scroll state of a list with rows of any height: where it is scrolled to (an
// item and a pixel offset into it), the heights measured so far (unmeasured rows count as the average measured
// height) and the last viewport. `list(state, row_fn)` builds, lays out and paints only the rows within the
// viewport plus the state's overdraw above and below. The state is a shared handle the view keeps across renders.
//
// Wheel events scroll the list; at either end they go on to the elements beneath. The scrollbar conversions give
// the list as one long column of pixels.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

// Rows stay at the top when they do not fill the viewport; `bottom` keeps them at the bottom and keeps the list
// at its end while it is there (rows appended stay in view).
enum class ListAlignment : unsigned char { top, bottom };

// Where a list is scrolled to: `item` is the first row showing, `offset_in_item` pixels of it are above the
// viewport.
struct ListOffset {
    std::size_t item = 0;
    float offset_in_item = 0;
    friend bool operator==(const ListOffset&, const ListOffset&) = default;
};

struct ListScrollEvent {
    std::size_t first_visible = 0;  // the rows showing: [first_visible, end_visible)
    std::size_t end_visible = 0;
    std::size_t count = 0;
    bool is_scrolled = false;  // not at the very top
};

class ListState {
public:
    ListState(std::size_t count, ListAlignment alignment, float overdraw);

    std::size_t item_count() const;
    // A new count: every row unmeasured, scrolled back to the top (the end for bottom alignment).
    void reset(std::size_t count);
    // Rows [start, end) are replaced by `count` new, unmeasured rows; the scroll position stays on the same row.
    void splice(std::size_t start, std::size_t end, std::size_t count);
    void scroll_to(ListOffset offset);
    // Brings a row into view with the least movement at the next layout.
    void scroll_to_reveal_item(std::size_t item);
    ListOffset logical_scroll_top() const;
    // Called after every scroll the user makes (wheel, scrollbar), with the rows then showing. The state owns the
    // handler: one that needs the state holds it through `downgrade()`, or the two keep each other alive.
    void set_scroll_handler(std::function<void(const ListScrollEvent&, Window&, App&)> handler);

    // ---- The list as one column of pixels (for an overlay scrollbar).
    // The rows' total height: measured rows as measured, the others at the average measured height.
    float total_height() const;
    // (0, -pixels scrolled past).
    Point<float> scroll_px_offset_for_scrollbar() const;
    // (0, how far it can scroll: total height - viewport height, at least 0).
    Size<float> max_offset_for_scrollbar() const;
    // Scrolls to (0, -y) pixels from the top, clamped.
    void set_offset_from_scrollbar(Point<float> offset);
    // Scrolls by `pixels` (positive: towards later rows), clamped; true when the position changed.
    bool scroll_by(float pixels);
    // The list's bounds at its last layout (empty before the first).
    Bounds viewport_bounds() const;
    // Where row `item` was painted in the last frame, if it was.
    std::optional<Bounds> bounds_for_item(std::size_t item) const;
    // The rows the last frame built (visible ones and overdraw).
    std::pair<std::size_t, std::size_t> rendered_range() const;

    struct State;

    // A reference that does not keep the state alive; `upgrade()` gives the state back while something else holds it.
    class Weak {
    public:
        std::optional<ListState> upgrade() const {
            if (std::shared_ptr<State> held = state_.lock()) return ListState(std::move(held));
            return std::nullopt;
        }

    private:
        friend class ListState;
        explicit Weak(std::weak_ptr<State> state) : state_(std::move(state)) {}
        std::weak_ptr<State> state_;
    };
    Weak downgrade() const { return Weak(state_); }

    State& state() const { return *state_; }
    friend bool operator==(const ListState& a, const ListState& b) { return a.state_ == b.state_; }

private:
    explicit ListState(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

class List : public Element, public Styled<List> {
public:
    using RowBuilder = std::function<AnyElement(std::size_t item, Window& window, App& app)>;

    List(ListState state, RowBuilder row) : state_(std::move(state)), row_(std::move(row)) {}
    List&& id(ElementId id) {
        id_ = std::move(id);
        return std::move(*this);
    }
    StyleRefinement& style() { return style_; }

    std::optional<ElementId> element_id() const override { return id_; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    struct Row {
        std::size_t item;
        AnyElement element;
        float y;  // relative to the list's top
        float height;
    };
    Row build_row(std::size_t item, float width, Window& window, App& app);

    ListState state_;
    RowBuilder row_;
    std::optional<ElementId> id_;
    StyleRefinement style_;
    std::vector<Row> rows_;
    std::optional<HitboxId> hitbox_;
};

inline List list(ListState state, List::RowBuilder row) { return List(std::move(state), std::move(row)); }

}  // namespace ui
