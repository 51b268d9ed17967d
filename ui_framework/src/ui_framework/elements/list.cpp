/*
 * Builds, places and paints just the rows around the scroll position, and remembers their heights
 * so the rest of the list can be estimated. Layout sizes only the list's own box. Prepaint knows
 * the width, so it builds rows outward from the logical top, records each height in the shared
 * state, and writes back the corrected top and the rows' bounds. Paint needs the rows and hitbox
 * left by prepaint, and registers a wheel listener that moves the top and asks for another frame.
 * Scrollbar and wheel calls go through the same clamped pixel conversion.
 */
#include "ui_framework/elements/list.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "ui_framework/elements/scroll_handle.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

// Prefix sums over row heights (a Fenwick tree): the measured heights and how many rows are measured, so the
// pixel position of any row costs O(log n) with the unmeasured ones at the average height.
class ListHeightSums {
public:
    // Height -1 marks an unmeasured row. The sums have one extra slot because the tree counts from
    // 1; slot 0 stays unused.
    void reset(std::size_t count) {
        heights_.assign(count, -1.0f);
        sum_.assign(count + 1, 0.0);
        measured_.assign(count + 1, 0);
        total_ = 0;
        total_measured_ = 0;
    }
    std::size_t size() const { return heights_.size(); }
    std::optional<float> height(std::size_t i) const {
        return heights_[i] >= 0 ? std::optional(heights_[i]) : std::nullopt;
    }
    // Feeds the tree the difference from the old height. A first measurement of 20 adds 20 and one
    // measured row; a later 26 adds 6 and no row. `i` must be below `size()`.
    void set(std::size_t i, float h) {
        const float old = heights_[i];
        if (old == h) {
            return;
        }
        add(i, h - std::max(old, 0.0f), old < 0 ? 1 : 0);
        heights_[i] = h;
    }
    // Is 0 until something is measured, so a fresh list has no pixel height before its first
    // layout.
    float average() const { return total_measured_ > 0 ? static_cast<float>(total_ / total_measured_) : 0.0f; }
    // Height of rows [0, i).
    float prefix(std::size_t i) const {
        double s = 0;
        long measured = 0;
        // `k &= k - 1` clears the lowest set bit, stepping to the block before. For i = 6 it adds
        // slot 6 (rows 4 and 5), then slot 4 (rows 0 to 3).
        for (std::size_t k = i; k > 0; k &= k - 1) {
            s += sum_[k];
            measured += measured_[k];
        }
        // With 10 rows, two of them measured at 20 and 40, the average is 30 and the full prefix
        // is 60 + 8 * 30 = 300.
        return static_cast<float>(s + static_cast<double>(static_cast<long>(i) - measured) * average());
    }
    float total() const { return prefix(size()); }
    // The row at pixel `y` from the top, and how far into it `y` lies.
    ListOffset at(float y) const {
        if (size() == 0 || y <= 0) {
            return {};
        }
        std::size_t lo = 0, hi = size();  // the last row whose start is at or before y
        // `prefix(lo) <= y` holds throughout and `lo` stays a real row. A `y` beyond the total
        // therefore gives the last row, with an offset that may exceed its height.
        while (hi - lo > 1) {
            std::size_t mid = (lo + hi) / 2;
            if (prefix(mid) <= y) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        return {lo, y - prefix(lo)};
    }

private:
    // Updates each slot whose block covers row `i`; `k & (~k + 1)` is the lowest set bit. With 8
    // rows, row 4 touches slots 5, 6 and 8.
    void add(std::size_t i, double dh, long dm) {
        total_ += dh;
        total_measured_ += dm;
        for (std::size_t k = i + 1; k < sum_.size(); k += k & (~k + 1)) {
            sum_[k] += dh;
            measured_[k] += dm;
        }
    }
    std::vector<float> heights_;
    std::vector<double> sum_;
    std::vector<long> measured_;
    double total_ = 0;
    long total_measured_ = 0;
};

struct ListState::State {
    ListAlignment alignment = ListAlignment::top;
    float overdraw = 0;
    ListHeightSums heights;
    // Kept as row and offset, not pixels, so a new average or height for rows above does not move
    // what is showing. The item may equal the row count, meaning past the end.
    ListOffset top;
    bool follow_tail = false;  // bottom alignment: stay at the end
    // Held until a prepaint with rows consumes it, since the heights needed may not be measured
    // yet.
    std::optional<std::size_t> reveal;
    Bounds viewport;
    // Window coordinates, in ascending row order without gaps, overdraw included; `rendered_range`
    // relies on that order.
    std::vector<std::pair<std::size_t, Bounds>> painted;
    std::function<void(const ListScrollEvent&, Window&, App&)> scroll_handler;

    float pixel_top() const { return heights.prefix(top.item) + top.offset_in_item; }
    float max_scroll() const { return std::max(0.0f, heights.total() - viewport.size.height); }
    // Clamps against the viewport of the last layout: with a total of 1000 and a viewport of 300,
    // 750 becomes 700. Reaching the end of a bottom-aligned list turns following back on, and
    // leaving it turns it off.
    void set_pixel_top(float y) {
        y = std::clamp(y, 0.0f, max_scroll());
        top = heights.at(y);
        follow_tail = alignment == ListAlignment::bottom && y >= max_scroll();
    }
};

ListState::ListState(std::size_t count, ListAlignment alignment, float overdraw) : state_(std::make_shared<State>()) {
    state_->alignment = alignment;
    state_->overdraw = overdraw;
    reset(count);
}

std::size_t ListState::item_count() const { return state_->heights.size(); }

void ListState::reset(std::size_t count) {
    state_->heights.reset(count);
    state_->top = {};
    state_->follow_tail = state_->alignment == ListAlignment::bottom;
    state_->reveal.reset();
}

// The tree cannot insert or remove slots, so the known heights are copied out and the tree is
// rebuilt from them. Ranges are clamped first: an `end` past the rows becomes the count, and a
// `start` past `end` becomes `end`.
void ListState::splice(std::size_t start, std::size_t end, std::size_t count) {
    State& s = *state_;
    const std::size_t old_count = s.heights.size();
    end = std::min(end, old_count);
    start = std::min(start, end);
    std::vector<std::optional<float>> kept;
    kept.reserve(old_count - (end - start) + count);
    for (std::size_t i = 0; i < start; ++i) {
        kept.push_back(s.heights.height(i));
    }
    kept.insert(kept.end(), count, std::nullopt);
    for (std::size_t i = end; i < old_count; ++i) {
        kept.push_back(s.heights.height(i));
    }
    s.heights.reset(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i]) {
            s.heights.set(i, *kept[i]);
        }
    }
    // Replacing rows [2, 4) with 5 rows moves a top at 7 to 7 - 2 + 5 = 10. Rows inserted exactly
    // at the top row push it down too, so they land above the view. A top inside the replaced
    // range goes to the range's start.
    if (s.top.item >= end) {
        s.top.item = s.top.item - (end - start) + count;
    } else if (s.top.item >= start) {
        s.top = {start, 0};
    }
    if (s.top.item >= kept.size()) {
        s.top = {kept.empty() ? 0 : kept.size() - 1, 0};
    }
}

// Stored unclamped; prepaint corrects a position past the end. Following must go off here, or
// prepaint would replace the offset with the end.
void ListState::scroll_to(ListOffset offset) {
    state_->top = offset;
    state_->follow_tail = false;
}

void ListState::scroll_to_reveal_item(std::size_t item) { state_->reveal = item; }

ListOffset ListState::logical_scroll_top() const { return state_->top; }

void ListState::set_scroll_handler(std::function<void(const ListScrollEvent&, Window&, App&)> handler) {
    state_->scroll_handler = std::move(handler);
}

float ListState::total_height() const { return state_->heights.total(); }

Point<float> ListState::scroll_px_offset_for_scrollbar() const { return {0, -state_->pixel_top()}; }

Size<float> ListState::max_offset_for_scrollbar() const { return {0, state_->max_scroll()}; }

void ListState::set_offset_from_scrollbar(Point<float> offset) { state_->set_pixel_top(-offset.y); }

// Clamping leaves the position unchanged at an end, and the wheel listener uses that false result
// to let the event pass on.
bool ListState::scroll_by(float pixels) {
    const float before = state_->pixel_top();
    state_->set_pixel_top(before + pixels);
    return state_->pixel_top() != before;
}

Bounds ListState::viewport_bounds() const { return state_->viewport; }

std::optional<Bounds> ListState::bounds_for_item(std::size_t item) const {
    for (const auto& [i, b] : state_->painted) {
        if (i == item) {
            return b;
        }
    }
    return std::nullopt;
}

std::pair<std::size_t, std::size_t> ListState::rendered_range() const {
    if (state_->painted.empty()) {
        return {0, 0};
    }
    return {state_->painted.front().first, state_->painted.back().first + 1};
}

// No row contributes to this size, so the list's height has to come from its style or its parent.
LayoutId List::request_layout(Window& window, App&) {
    Style style;
    style.refine(style_);
    return window.request_layout(style);
}

// Lays the row out as its own root at the list's width and its natural height, then records that
// height. The reveal pass calls this just to measure and drops the element, so the row function
// can run more than once for an item in one prepaint.
List::Row List::build_row(std::size_t item, float width, Window& window, App& app) {
    Row row{item, {}, 0, 0};
    window.with_element_id(ElementId("item", item), [&] {
        row.element = row_(item, window, app);
        LayoutId id = row.element.request_layout(window, app);
        window.compute_layout(id, {AvailableSpace::definite(width), AvailableSpace::max_content()});
        row.height = window.layout_bounds(id).size.height;
    });
    state_.state().heights.set(item, row.height);
    return row;
}

void List::prepaint(Bounds bounds, Window& window, App& app) {
    ListState::State& s = state_.state();
    s.viewport = bounds;
    const std::size_t count = s.heights.size();
    const float width = bounds.size.width;
    const float height = bounds.size.height;
    std::deque<Row> rows;
    if (count > 0) {
        // With the top past the end, the forward pass builds nothing and the backward pass fills
        // up from the last row.
        if (s.follow_tail) {
            s.top = {count, 0};
        }
        if (s.top.item >= count) {
            s.top = {count, 0};  // past the end: filled from the bottom below
        }
        // A row to reveal: above the viewport it becomes the first row; below, the rows before it are walked back
        // until it sits at the bottom.
        if (s.reveal && *s.reveal < count) {
            const std::size_t r = *s.reveal;
            if (r < s.top.item || (r == s.top.item && s.top.offset_in_item > 0)) {
                s.top = {r, 0};
            } else {
                // `below` is where the bottom of the row last added lies, relative to the
                // viewport's top. The loop stops once that passes the viewport; if it never does,
                // row `r` is already in view and the top stays.
                float below = -s.top.offset_in_item;
                for (std::size_t i = s.top.item; i <= r && below <= height; ++i) {
                    below += s.heights.height(i) ? *s.heights.height(i) : build_row(i, width, window, app).height;
                }
                if (below > height) {
                    // Bottom edge of r at the viewport's bottom.
                    float rest = height;
                    std::size_t i = r + 1;
                    // With 40-pixel rows, a viewport of 100 and r = 4, `rest` goes 60, 20, -20 at
                    // rows 4, 3 and 2. The top becomes row 2 with offset 20, which puts row 4's
                    // bottom at 100.
                    while (i > 0 && rest > 0) {
                        --i;
                        float h = s.heights.height(i) ? *s.heights.height(i) : build_row(i, width, window, app).height;
                        rest -= h;
                    }
                    s.top = {i, std::max(0.0f, -rest)};
                }
            }
            s.follow_tail = false;
        }
        // Dropped even when the index was out of range, so it cannot take effect on a later frame.
        s.reveal.reset();

        // Forward from the first row showing until the viewport and the overdraw below are filled.
        float y = -s.top.offset_in_item;
        // `y` is the next row's top relative to the viewport; an offset of 15 into the first row
        // starts it at -15.
        for (std::size_t i = s.top.item; i < count && y < height + s.overdraw; ++i) {
            Row row = build_row(i, width, window, app);
            row.y = y;
            y += row.height;
            rows.push_back(std::move(row));
        }
        // Short of the bottom at the end of the rows: bring earlier rows down into view.
        const bool at_end = rows.empty() || rows.back().item + 1 == count;
        // With ten 30-pixel rows, a viewport of 100 and the top at row 8, rows 8 and 9 end at 60
        // and shift down by 40. Rows 7 and 6 then go in at 10 and -20.
        if (at_end && y < height) {
            float shift = height - y;
            for (Row& r : rows) {
                r.y += shift;
            }
            float front = rows.empty() ? height : rows.front().y;
            std::size_t first = rows.empty() ? count : rows.front().item;
            while (front > 0 && first > 0) {
                Row row = build_row(--first, width, window, app);
                front -= row.height;
                row.y = front;
                rows.push_front(std::move(row));
            }
            // A gap still left here means row 0 has been built. Bottom alignment keeps the gap
            // above the rows.
            if (front > 0 && s.alignment == ListAlignment::top) {
                for (Row& r : rows) {  // fewer rows than the viewport holds: they start at the top
                    r.y -= front;
                }
            }
        }
        // Overdraw above.
        while (!rows.empty() && rows.front().y > -s.overdraw && rows.front().item > 0) {
            Row row = build_row(rows.front().item - 1, width, window, app);
            row.y = rows.front().y - row.height;
            rows.push_front(std::move(row));
        }
        // The first row showing is the new logical top.
        for (const Row& r : rows) {
            if (r.y + r.height > 0 || r.item + 1 == count) {
                s.top = {r.item, std::max(0.0f, -r.y)};
                break;
            }
        }
        // Checked after measuring, because the heights just recorded change both the position and
        // the maximum.
        if (s.alignment == ListAlignment::bottom) {
            s.follow_tail = s.pixel_top() >= s.max_scroll();
        }
    }
    rows_.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    s.painted.clear();
    for (Row& r : rows_) {
        Point<float> origin = {bounds.left(), bounds.top() + r.y};
        // A row is laid out as a root of its own, at (0, 0); `origin` is in window coordinates, which already hold
        // the offset of whatever places the list (an overlay moved into place, a scrolled container).
        const Point<float> shift = origin - window.element_offset();
        // The id matches the one used in `build_row` and `paint`, so a row stays on one id path
        // through all phases.
        window.with_element_id(ElementId("item", r.item),
                               [&] { window.with_element_offset(shift, [&] { r.element.prepaint(window, app); }); });
        s.painted.emplace_back(r.item, Bounds{origin, {width, r.height}});
    }
    // Inserted for an empty list too, as `paint` dereferences it unconditionally.
    hitbox_ = window.insert_hitbox(bounds);
}

void List::paint(Bounds bounds, Window& window, App& app) {
    ListState state = state_;
    HitboxId hitbox = *hitbox_;
    // Captures the shared state handle and the hitbox by value, so the listener does not depend on
    // this element. It is registered before the rows paint, so listeners inside a row see the
    // wheel first when bubbling.
    window.on_mouse_event<ScrollWheelEvent>(
        [state, hitbox](const ScrollWheelEvent& wheel, DispatchPhase phase, Window& w, App& a) mutable {
            if (phase != DispatchPhase::bubble || !w.is_hovered(hitbox)) {
                return;
            }
            // Wheel down (negative delta) shows later rows; at either end the event goes on.
            if (!state.scroll_by(-wheel_scroll_delta(wheel, w, false, true).y)) {
                return;
            }
            w.refresh();
            w.stop_propagation();
            ListState::State& s = state.state();
            if (s.scroll_handler) {
                // Copied so that a handler which replaces the state's handler does not destroy
                // itself while running.
                auto handler = s.scroll_handler;
                auto [first, end] = state.rendered_range();
                handler(ListScrollEvent{first, end, state.item_count(), s.pixel_top() > 0}, w, a);
            }
        });
    // Clips the overdraw rows and the parts of edge rows that lie outside the list.
    window.with_content_mask(bounds, [&] {
        for (Row& r : rows_) {
            window.with_element_id(ElementId("item", r.item), [&] { r.element.paint(window, app); });
        }
    });
}

}  // namespace ui
