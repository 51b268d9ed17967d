/*
 * Shows a long list by building only the rows in view, taking the first row's height for all of
 * them. Prepaint measures that row, publishes the scroll limits, settles a pending jump to an
 * item, then builds, lays out and places the visible range. Paint draws the rows prepaint kept, so
 * it has to run after it.
 */
#include "ui_framework/elements/uniform_list.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

LayoutId UniformList::request_layout(Window& window, App&) {
    Style style;
    style.refine(style_);
    return window.request_layout(style);
}

void UniformList::prepaint(Bounds bounds, Window& window, App& app) {
    // A handle already present is kept; otherwise one is fetched from the window's element state,
    // and created only if none is stored.
    if (!scroll_) {
        scroll_ = window.with_element_state<ScrollHandle>(ElementId("scroll"), [](std::optional<ScrollHandle> s) {
            ScrollHandle handle = s ? *s : ScrollHandle();
            return std::pair{handle, handle};
        });
    }
    ScrollHandle::State& state = scroll_->state();
    const float width = bounds.size.width;
    auto lay_out = [&](std::size_t index, AnyElement& element) {
        float height = 0;
        window.with_element_id(ElementId("item", index), [&] {
            LayoutId id = element.request_layout(window, app);
            window.compute_layout(id, {AvailableSpace::definite(width), AvailableSpace::max_content()});
            height = window.layout_bounds(id).size.height;
        });
        return height;
    };
    // Every row is as high as the first.
    float item_height = 0;
    // Row 0 is built for measuring even when it is scrolled out of view, and built again if
    // visible. With no rows the height stays 0.
    if (count_ > 0) {
        std::vector<AnyElement> first = rows_(0, 1, window, app);
        if (!first.empty()) {
            item_height = lay_out(0, first.front());
        }
    }
    state.bounds = bounds;
    state.child_bounds.clear();
    state.uniform_item_height = item_height;
    state.uniform_item_count = count_;
    // 100 rows of 20 in a box of 300 give 2000 - 300 = 1700; a list shorter than its box gives 0.
    state.max_offset = {0, std::max(0.0f, item_height * static_cast<float>(count_) - bounds.size.height)};
    if (state.pending_item && *state.pending_item < count_) {
        // As little as needed: the row's top at the top when it is above, its bottom at the bottom when below.
        const float top = item_height * static_cast<float>(*state.pending_item);
        // The offset is negative when scrolled down. With those numbers and offset 0, item 30
        // spans 600 to 620, so the offset becomes 300 - 620 = -320.
        if (top + state.offset.y < 0) {
            state.offset.y = -top;
        } else if (top + item_height + state.offset.y > bounds.size.height) {
            state.offset.y = bounds.size.height - (top + item_height);
        }
    }
    // Cleared even when the index was out of range, so such a request is dropped.
    state.pending_item.reset();
    scroll_->set_offset(state.offset);

    items_.clear();
    // Also keeps the divisions below from dividing by zero.
    if (item_height > 0) {
        const float scrolled = -state.offset.y;
        auto first = static_cast<std::size_t>(std::floor(scrolled / item_height));
        // Partly visible rows count: scrolled 50 with rows of 20 in a box of 100 gives floor(2.5)
        // = 2 and ceil(7.5) = 8, so rows 2 to 7.
        auto end = std::min(count_, static_cast<std::size_t>(std::ceil((scrolled + bounds.size.height) / item_height)));
        if (first < end) {
            std::vector<AnyElement> built = rows_(first, end, window, app);
            for (std::size_t i = 0; i < built.size(); ++i) {
                const std::size_t index = first + i;
                lay_out(index, built[i]);
                Point<float> origin = {bounds.left(),
                                       bounds.top() + state.offset.y + item_height * static_cast<float>(index)};
                // As in `List`: the row is its own layout root and `origin` already holds the current offset.
                const Point<float> shift = origin - window.element_offset();
                // The same id is used in layout, prepaint and paint, and comes from the list
                // index, not the position in the built range.
                window.with_element_id(ElementId("item", index), [&] {
                    window.with_element_offset(shift, [&] { built[i].prepaint(window, app); });
                });
                items_.emplace_back(index, std::move(built[i]));
            }
        }
    }
    hitbox_ = window.insert_hitbox(bounds);
}

void UniformList::paint(Bounds bounds, Window& window, App& app) {
    scroll_on_wheel(window, *hitbox_, *scroll_, false, true);
    window.with_content_mask(bounds, [&] {
        for (auto& [index, element] : items_) {
            window.with_element_id(ElementId("item", index), [&] { element.paint(window, app); });
        }
    });
}

}  // namespace ui
