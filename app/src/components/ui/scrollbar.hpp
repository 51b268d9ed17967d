#pragma once
// The application's look for the overlay scrollbar, and the places that scroll with it: a scroll container, the
// virtual list every long list of the program uses, and the edge fades of a sideways-scrolled strip. Everything
// reads the active theme when it is built, so a theme switch shows at the next render. UI thread only.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <source_location>
#include <type_traits>
#include <utility>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/list.hpp"
#include "ui_framework/elements/scroll_handle.hpp"
#include "ui_primitives/vertical_scrollbar/geometry.hpp"

namespace quorvane::components::ui {

using ui_primitives::vertical_scrollbar::VerticalScrollbarStyle;

// The scrollbar for a surface of colour `base`: edge fades in `base` itself, and thumbs mixed from `base` towards
// the theme's text colour (idle 18 %, hovered 30 %, dragged 42 %), so they darken a light surface and lighten a
// dark one. Width, inset, minimum thumb and radius stay the primitives' defaults.
VerticalScrollbarStyle themed_style_on(::ui::Rgba base, ::ui::App& app);
// `themed_style_on` the theme's page background.
VerticalScrollbarStyle themed_style(::ui::App& app);

struct ThemedScrollbarExt {
    // `element` made a vertical scroll container with the themed scrollbar and edge fades. Its scroll position is
    // kept per call site: two containers made at different places keep their own positions, in one view too.
    static ::ui::Div overflow_y_scrollbar(::ui::Div element, ::ui::Window& window, ::ui::App& app,
                                          std::source_location where = std::source_location::current());
};

using OnListScroll = std::function<void(::ui::Window&, ::ui::App&)>;
// Builds the element of item `index` (the row value is looked up by the typed front end below).
using ListRowBuilder = std::function<::ui::AnyElement(std::size_t index, ::ui::Window&, ::ui::App&)>;

// The untyped core of `virtual_list_with_vertical_scrollbar`: `count` rows made by `row`.
::ui::Div virtual_list_with_vertical_scrollbar_indexed(::ui::ListState list_state, std::size_t count,
                                                       ListRowBuilder row, OnListScroll on_scroll, ::ui::Window& window,
                                                       ::ui::App& app);

// A virtualised list of `rows` (any random-access range: row descriptors, or `std::views::iota` for callers that
// work by position) with the themed scrollbar over its right edge and edge fades in the page background. Only the
// rows the list lays out (the visible ones plus the state's overdraw) go through `render_row(row, window, app)`.
// A container passed as an lvalue is viewed, not copied (it must stay unchanged until the frame is drawn); a
// temporary is moved in. `list_state` is the caller's and survives renders; its item count follows `rows` on every
// render. `on_scroll` runs after a scroll moved the list (a wheel event, after the event; a thumb drag, at once).
template <std::ranges::viewable_range Rows, typename RenderRow>
requires(std::ranges::random_access_range<std::views::all_t<Rows>>&& std::ranges::sized_range<std::views::all_t<Rows>>&&
             std::invocable<RenderRow&, std::ranges::range_reference_t<const std::views::all_t<Rows>>, ::ui::Window&,
                            ::ui::App&>)::ui::Div
    virtual_list_with_vertical_scrollbar(::ui::ListState list_state, Rows&& rows, RenderRow render_row,
                                         OnListScroll on_scroll, ::ui::Window& window, ::ui::App& app) {
    using View = std::views::all_t<Rows>;
    auto shared = std::make_shared<const View>(std::views::all(std::forward<Rows>(rows)));
    const auto count = static_cast<std::size_t>(std::ranges::size(*shared));
    ListRowBuilder row = [shared, render_row = std::move(render_row)](std::size_t index, ::ui::Window& w,
                                                                      ::ui::App& a) mutable -> ::ui::AnyElement {
        auto it = std::ranges::begin(*shared) + static_cast<std::ranges::range_difference_t<const View>>(index);
        return ::ui::AnyElement(render_row(*it, w, a));
    };
    return virtual_list_with_vertical_scrollbar_indexed(std::move(list_state), count, std::move(row),
                                                        std::move(on_scroll), window, app);
}

// ---- Sideways strips (the terminal tab strip): fades at the left and right edges while content lies beyond.

// A strip's horizontal scroll: its offset (0 or negative, px) and how far it can scroll (px).
struct HorizontalScrollMetrics {
    float offset = 0;
    float max_offset = 0;
    friend bool operator==(const HorizontalScrollMetrics&, const HorizontalScrollMetrics&) = default;
};
using HorizontalScrollMetricsCell = std::shared_ptr<HorizontalScrollMetrics>;

// Whether the left (`right` false) or right fade shows for `metrics`: only when the strip can scroll, and then
// where content is hidden beyond that edge.
bool horizontal_fade_visible(bool right, const HorizontalScrollMetrics& metrics);

// A zero-size element that draws nothing and, before each paint, copies `handle`'s horizontal offset and maximum
// offset into `metrics`. Placed inside the strip's container, before the fades.
::ui::AnyElement horizontal_metrics_updater(::ui::ScrollHandle handle, HorizontalScrollMetricsCell metrics);

// A 24 px fade at the strip's left (or right) edge: `colour` at the outer edge, transparent at 65 % of the way in,
// drawn only while `horizontal_fade_visible` holds for the metrics of this frame.
::ui::AnyElement horizontal_scroll_fade(bool right, ::ui::Hsla colour, HorizontalScrollMetricsCell metrics);

}  // namespace quorvane::components::ui
