/*
 * Draws the window's own border, margin and rounded corners around the content, and turns the
 * outer pixels into places to resize from. One hit test, `resize_edge`, serves both the press
 * handler that starts a resize and the cursor layer that shows the matching cursor, so the two
 * agree on where a zone lies. Both call it with the current viewport size and the tiled sides
 * captured when the frame was built. With system decorations the frame function returns early,
 * before corners, border or resize handlers are added.
 */
#include "quorvane/screens/app/window_frame.hpp"

#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/canvas.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/window/window.hpp"

namespace quorvane::screens::app {

// Tests run from the most specific to the least: interior, corner squares, then side bands. In an
// 800 by 600 window with free sides, (12, 12) gives top_left, (5, 300) gives left, and (400, 12)
// gives none, as it lies past the 10 pixel band and in neither corner column.
std::optional<ui::ResizeEdge> resize_edge(ui::Point<float> p, ui::Size<float> size, ui::Edges<bool> tiled) {
    const float w = size.width;
    const float h = size.height;
    if (p.x >= kResizeCorner && p.x < w - kResizeCorner && p.y >= kResizeCorner && p.y < h - kResizeCorner) {
        return std::nullopt;
    }
    // In a window narrower than 30 pixels both columns can hold at once, and the left one wins
    // because it is tested first. At width 20, x = 10 is in both.
    const bool left_column = p.x >= 0 && p.x < kResizeCorner;
    const bool right_column = p.x >= w - kResizeCorner && p.x < w;
    // A tiled top drops its corners but not the side bands, so with only the top tiled (5, 5)
    // falls through to left.
    if (!tiled.top && p.y >= 0 && p.y < kResizeCorner) {
        if (left_column) return ui::ResizeEdge::top_left;
        if (right_column) return ui::ResizeEdge::top_right;
    }
    if (!tiled.bottom && p.y >= h - kResizeCorner && p.y < h) {
        if (left_column) return ui::ResizeEdge::bottom_left;
        if (right_column) return ui::ResizeEdge::bottom_right;
    }
    // The corners must be tried first: (5, 5) is also inside the top band and would otherwise give
    // top. The bands have no outer limit, so a point at y = -1 still counts as top.
    if (!tiled.top && p.y < kResizeEdgeBand) return ui::ResizeEdge::top;
    if (!tiled.bottom && p.y > h - kResizeEdgeBand) return ui::ResizeEdge::bottom;
    if (!tiled.left && p.x < kResizeEdgeBand) return ui::ResizeEdge::left;
    if (!tiled.right && p.x > w - kResizeEdgeBand) return ui::ResizeEdge::right;
    return std::nullopt;
}

namespace {

ui::Cursor resize_cursor(ui::ResizeEdge edge) {
    switch (edge) {
        case ui::ResizeEdge::top:
        case ui::ResizeEdge::bottom:
            return ui::Cursor::resize_up_down;
        case ui::ResizeEdge::left:
        case ui::ResizeEdge::right:
            return ui::Cursor::resize_left_right;
        case ui::ResizeEdge::top_left:
        case ui::ResizeEdge::bottom_right:
            return ui::Cursor::resize_top_left_bottom_right;
        case ui::ResizeEdge::top_right:
        case ui::ResizeEdge::bottom_left:
            return ui::Cursor::resize_top_right_bottom_left;
    }
    // Reached only by a value not listed above.
    return ui::Cursor::arrow;
}

// Rounds the corners whose two sides are both free.
template <class E>
E&& round_free_corners(E&& element, ui::Edges<bool> tiled) {
    // Callers pass named elements, so the corners are set in place and the returned reference can
    // be ignored.
    const ui::Length radius = ui::px(kFrameCornerRadius);
    if (!tiled.top && !tiled.left) element.rounded_top_left(radius);
    if (!tiled.top && !tiled.right) element.rounded_top_right(radius);
    if (!tiled.bottom && !tiled.left) element.rounded_bottom_left(radius);
    if (!tiled.bottom && !tiled.right) element.rounded_bottom_right(radius);
    return std::forward<E>(element);
}

}  // namespace

ui::AnyElement client_side_window_frame(ui::AnyElement content, ui::Window& window, ui::App& app) {
    const ui::WindowDecorations decorations = window.window_decorations();
    // The shadow margin needs a compositor to blend it; without one the frame keeps its border and resize zones.
    const bool margin = decorations.client_side && window.is_translucent();
    // Set on every call, system decorations included, so an earlier inset is cleared when the
    // margin goes away.
    window.set_client_inset(margin ? kDecorationInset : 0);

    ui::Div inner = ui::div();
    inner.cursor(ui::Cursor::arrow).size_full().child(std::move(content));
    // Moves over the content stop here, so only moves over the frame margin redraw the window.
    inner.on_mouse_move([](const ui::MouseMoveEvent&, ui::Window& w, ui::App&) { w.stop_propagation(); });

    ui::Div outer = ui::div();
    outer.id(ui::ElementId("window-backdrop")).size_full();
    if (!decorations.client_side) {
        return ui::AnyElement(std::move(outer).child(ui::AnyElement(std::move(inner))));
    }

    const ui::Edges<bool> tiled = decorations.tiled;
    round_free_corners(outer, tiled);
    // Only free sides are padded, so a tiled side runs up to the window's edge.
    if (margin) {
        if (!tiled.top) outer.padding_top(ui::px(kDecorationInset));
        if (!tiled.right) outer.padding_right(ui::px(kDecorationInset));
        if (!tiled.bottom) outer.padding_bottom(ui::px(kDecorationInset));
        if (!tiled.left) outer.padding_left(ui::px(kDecorationInset));
    }
    // The cursor is chosen while painting, so a move over the margin has to ask for a redraw
    // before the cursor can change.
    outer.on_mouse_move([](const ui::MouseMoveEvent&, ui::Window& w, ui::App&) { w.refresh(); });
    // `tiled` is captured by value because the handler runs after this function has returned; the
    // size is read at the press.
    outer.on_mouse_down(ui::MouseButton::left, [tiled](const ui::MouseDownEvent& event, ui::Window& w, ui::App&) {
        if (auto edge = resize_edge(event.position, w.viewport_size(), tiled)) w.start_window_resize(*edge);
    });

    round_free_corners(inner, tiled);
    inner.border_color(theme::app_theme(app).border_strong.to_hsla());
    if (!tiled.top) inner.border_top(1);
    if (!tiled.right) inner.border_right(1);
    if (!tiled.bottom) inner.border_bottom(1);
    if (!tiled.left) inner.border_left(1);
    // A single tiled side removes the whole shadow, while the padding of the remaining free sides
    // stays.
    if (margin && !tiled.top && !tiled.right && !tiled.bottom && !tiled.left) {
        inner.shadow({{ui::Hsla{0, 0, 0, 0.4f}, {0, 0}, 5, 0}});
    }

    // The resize cursor over the frame: a hit area over the whole window, with the cursor of the edge under the
    // pointer.
    auto cursor_layer = ui::canvas(
        [](ui::Bounds, ui::Window& w, ui::App&) {
            return w.insert_hitbox(ui::Bounds{{0, 0}, w.viewport_size()});
        },
        [tiled](ui::Bounds, ui::HitboxId&, ui::Window& w, ui::App&) {
            // Nothing is set outside the zones, which leaves the cursor to the elements below.
            if (auto edge = resize_edge(w.mouse_position(), w.viewport_size(), tiled))
                w.set_cursor(resize_cursor(*edge));
        });
    // Absolute placement keeps the layer from taking layout space from `inner`.
    cursor_layer.absolute().size_full();

    return ui::AnyElement(
        std::move(outer).child(ui::AnyElement(std::move(inner))).child(ui::AnyElement(std::move(cursor_layer))));
}

}  // namespace quorvane::screens::app
