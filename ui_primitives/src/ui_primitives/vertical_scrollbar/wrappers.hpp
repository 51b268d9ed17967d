#pragma once
// The overlay scrollbar on the kinds of scrolled area the program has: a scroll container (with a gutter that
// reserves the strip only while there is something to scroll, or with the content running under the strip) and a
// virtual list. Each wrapper builds a fresh metrics cell per render, fills it from a zero-size writer during
// prepaint (so the scrollbar sees the current frame's numbers) and adds the edge fades the style asks for.

#include <string>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/list.hpp"
#include "ui_framework/elements/scroll_handle.hpp"
#include "ui_primitives/vertical_scrollbar/edge_fade.hpp"
#include "ui_primitives/vertical_scrollbar/vertical_scrollbar.hpp"

namespace ui_primitives::vertical_scrollbar {

// The gutter flag kept under (id, "vertical-scrollbar-show-gutter"), made false.
GutterCell gutter_state(const ui::ElementId& id, ui::Window& window, ui::App& app);
// The scroll handle kept under (id, "auto-vertical-scrollbar-handle"), made new.
ui::ScrollHandle auto_vertical_scrollbar_handle(const ui::ElementId& id, ui::Window& window, ui::App& app);

// A zero-size writer of `metrics` from `handle` at every prepaint; it draws nothing.
ui::AnyElement vertical_metrics_updater(VerticalScrollbarMetricsCell metrics, ui::ScrollHandle handle);

struct VerticalScrollbarExt {
    // `container` (a scroll container with an id that tracks `handle`) with the scrollbar over its right edge and a
    // right padding of the strip's width while it overflows (0 otherwise).
    static ui::Div with_vertical_scrollbar_style_and_gutter(ui::Div container, ui::ElementId id,
                                                            ui::ScrollHandle handle,
                                                            const VerticalScrollbarStyle& style, ui::Window& window,
                                                            ui::App& app);
};

// `box` made a vertical scroll container named `id` whose offset lives in element state, with the scrollbar over
// its right edge; the content runs under the strip (no gutter).
ui::Div overflow_y_scrollbar_stateful(ui::Div box, ui::ElementId id, const VerticalScrollbarStyle& style,
                                      ui::Window& window, ui::App& app);

// `list` (over `state`) with the scrollbar named `id`: the scrollbar scrolls the list state.
ui::Div list_with_vertical_scrollbar(ui::List list, ui::ListState state, std::string id,
                                     const VerticalScrollbarStyle& style);

// The metrics of a list: viewport = its last laid-out height, content = the rows' total height (at least the
// viewport), position = how far it is scrolled.
VerticalScrollbarMetrics list_metrics(const ui::ListState& state);

}  // namespace ui_primitives::vertical_scrollbar
