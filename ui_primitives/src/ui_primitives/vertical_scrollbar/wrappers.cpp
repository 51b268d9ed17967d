/*
 * Layers a scrollbar over scrolled content without taking part in its layout: the content, an
 * invisible measuring canvas and a strip with the scrollbar become children of one clipped box.
 * Sizes and position flow from the scroll handle or list state into a shared metrics cell, from
 * there to the scrollbar and the edge fades, and a drag flows back through the scrollbar's offset
 * callback. The cell is rebuilt on each call, while the gutter flag and the automatic handle live
 * in element state, so they outlast the elements built around them.
 */
#include "ui_primitives/vertical_scrollbar/wrappers.hpp"

#include <algorithm>

#include "ui_framework/elements/canvas.hpp"

namespace ui_primitives::vertical_scrollbar {

namespace {

// The strip over the right edge that holds the scrollbar.
ui::Div strip(VerticalScrollbar scrollbar, const VerticalScrollbarStyle& style) {
    // Pinning top, right and bottom gives the strip the full height of the wrapping box, which the
    // scrollbar takes as its viewport height.
    return ui::div()
        .absolute()
        .top(ui::px(0))
        .right(ui::px(0))
        .bottom(ui::px(0))
        .w(ui::px(style.strip_width()))
        .child(std::move(scrollbar));
}

// A zero-size canvas whose prepaint runs `write`.
template <typename F>
ui::AnyElement metrics_writer(F write) {
    // The canvas hands the prepaint result to its paint callback, hence the dummy 0 and the
    // `int&`. Absolute placement keeps it out of the content's layout.
    return ui::canvas(
               [write = std::move(write)](ui::Bounds, ui::Window&, ui::App&) {
                   write();
                   return 0;
               },
               [](ui::Bounds, int&, ui::Window&, ui::App&) {})
        .absolute()
        .w(ui::px(0))
        .h(ui::px(0));
}

ui::Div wrap(ui::AnyElement content, ui::AnyElement writer, VerticalScrollbar scrollbar,
             const VerticalScrollbarStyle& style, VerticalScrollbarMetricsCell metrics) {
    // The order of the children matters: the writer comes after the content, whose layout it
    // reads, and before the strip, whose scrollbar reads the cell in its own prepaint.
    return attach_edge_fades(ui::div()
                                 .relative()
                                 .overflow_hidden()
                                 .child(std::move(content))
                                 .child(std::move(writer))
                                 .child(strip(std::move(scrollbar), style)),
                             style, std::move(metrics));
}

}  // namespace

GutterCell gutter_state(const ui::ElementId& id, ui::Window& window, ui::App&) {
    return window.with_element_id(id, [&] {
        return window.with_element_state<GutterCell>(
            ui::ElementId("vertical-scrollbar-show-gutter"), [](std::optional<GutterCell> existing) {
                // One half of the pair is returned and the other stored. Both point at the same
                // bool, so what the scrollbar's prepaint writes is there for the next render.
                GutterCell cell = existing ? *existing : std::make_shared<bool>(false);
                return std::pair{cell, cell};
            });
    });
}

ui::ScrollHandle auto_vertical_scrollbar_handle(const ui::ElementId& id, ui::Window& window, ui::App&) {
    return window.with_element_id(id, [&] {
        return window.with_element_state<ui::ScrollHandle>(
            ui::ElementId("auto-vertical-scrollbar-handle"), [](std::optional<ui::ScrollHandle> existing) {
                ui::ScrollHandle handle = existing ? *existing : ui::ScrollHandle();
                return std::pair{handle, handle};
            });
    });
}

ui::AnyElement vertical_metrics_updater(VerticalScrollbarMetricsCell metrics, ui::ScrollHandle handle) {
    return metrics_writer([metrics = std::move(metrics), handle = std::move(handle)] {
        const float viewport = std::max(handle.bounds().size.height, 0.0f);
        metrics->viewport_height = viewport;
        // `max_offset` is the overflow beyond the viewport, and the offset turns negative on
        // scrolling down: viewport 300, max offset 500 and offset -120 give content 800 and
        // position 120.
        metrics->content_height = std::max(std::max(handle.max_offset().height, 0.0f) + viewport, 0.0f);
        metrics->scroll_position = std::max(-handle.offset().y, 0.0f);
    });
}

ui::Div VerticalScrollbarExt::with_vertical_scrollbar_style_and_gutter(ui::Div container, ui::ElementId id,
                                                                       ui::ScrollHandle handle,
                                                                       const VerticalScrollbarStyle& style,
                                                                       ui::Window& window, ui::App& app) {
    // Read while building, before this frame's prepaint can update it, so the padding follows a
    // change in overflow one render later. The id is needed here before it is moved into the
    // scrollbar.
    GutterCell gutter = gutter_state(id, window, app);
    container.padding_right(ui::px(*gutter ? style.strip_width() : 0));
    VerticalScrollbarMetricsCell metrics = make_metrics_cell();
    VerticalScrollbar scrollbar =
        VerticalScrollbar::for_scroll_handle(std::move(id), handle).metrics(metrics).style(style).gutter(gutter);
    return wrap(std::move(container), vertical_metrics_updater(metrics, handle), std::move(scrollbar), style, metrics);
}

ui::Div overflow_y_scrollbar_stateful(ui::Div box, ui::ElementId id, const VerticalScrollbarStyle& style,
                                      ui::Window& window, ui::App& app) {
    ui::ScrollHandle handle = auto_vertical_scrollbar_handle(id, window, app);
    // Gives the box the same handle that the scrollbar and the writer get; all three must refer to
    // one scroll position.
    box.id(id).overflow_y_scroll().track_scroll(handle);
    VerticalScrollbarMetricsCell metrics = make_metrics_cell();
    VerticalScrollbar scrollbar =
        VerticalScrollbar::for_scroll_handle(std::move(id), handle).metrics(metrics).style(style);
    return wrap(std::move(box), vertical_metrics_updater(metrics, handle), std::move(scrollbar), style, metrics);
}

VerticalScrollbarMetrics list_metrics(const ui::ListState& state) {
    VerticalScrollbarMetrics m;
    m.viewport_height = state.viewport_bounds().size.height;
    // Equals the larger of the two heights: 900 px of rows in a 300 px viewport give 600 + 300 =
    // 900, and 120 px of rows give 0 + 300 = 300.
    m.content_height = std::max(state.total_height() - m.viewport_height, 0.0f) + m.viewport_height;
    m.scroll_position = std::max(-state.scroll_px_offset_for_scrollbar().y, 0.0f);
    return m;
}

ui::Div list_with_vertical_scrollbar(ui::List list, ui::ListState state, std::string id,
                                     const VerticalScrollbarStyle& style) {
    VerticalScrollbarMetricsCell metrics = make_metrics_cell();
    ui::AnyElement writer = metrics_writer([metrics, state] { *metrics = list_metrics(state); });
    SetScrollOffset scroll = [state](float position, ui::Window& window, ui::App&) mutable {
        // Positions grow downwards from 0 while list offsets are negative, so position 120 becomes
        // an offset of -120.
        state.set_offset_from_scrollbar({0, -position});
        window.refresh();
    };
    // There is no scroll handle to fall back on, so the metrics cell is the source of the list's
    // numbers.
    VerticalScrollbar scrollbar(ui::ElementId(std::move(id)), std::move(scroll), metrics, std::nullopt, {}, style);
    return wrap(std::move(list), std::move(writer), std::move(scrollbar), style, std::move(metrics)).w_full();
}

}  // namespace ui_primitives::vertical_scrollbar
