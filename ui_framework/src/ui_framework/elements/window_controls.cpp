/*
 * Builds the title-bar buttons of a window as ordinary elements and supplies the press handler for
 * the bar itself. Each button pairs a callback on the window with a canvas that strokes its glyph
 * as a path, so no font or image is involved. The row keeps no state of its own: whether the
 * window is maximized is read when the row is built, and clicks act on the window passed to the
 * handler.
 */
#include "ui_framework/elements/window_controls.hpp"

#include "ui_framework/elements/canvas.hpp"

namespace ui {

namespace {

enum class Glyph { minimize, maximize, restore, close };

// The first callback hands the bounds and the text colour in force there to the second, which
// strokes the glyph around the centre of those bounds.
AnyElement icon(Glyph glyph) {
    return canvas(
               [](Bounds b, Window& w, App&) {
                   return std::pair{b, w.text_style().color};
               },
               [glyph](Bounds, std::pair<Bounds, Hsla>& state, Window& w, App&) {
                   auto [b, color] = state;
                   Point<float> c = b.center();
                   // Half the glyph's extent: a centre of (18, 14) gives a minimize line from (13,
                   // 14) to (23, 14).
                   const float r = 5;
                   Path path;
                   switch (glyph) {
                       case Glyph::minimize:
                           path.move_to({c.x - r, c.y}).line_to({c.x + r, c.y});
                           break;
                       case Glyph::maximize:
                           path.move_to({c.x - r, c.y - r})
                               .line_to({c.x + r, c.y - r})
                               .line_to({c.x + r, c.y + r})
                               .line_to({c.x - r, c.y + r})
                               .close();
                           break;
                       case Glyph::restore:
                           // With the centre at (0, 0), the front square spans (-5, -3) to (3, 5).
                           // The second outline stays open, running from (-3, -3) to (3, 3), so
                           // the back square's hidden edges don't cross the front one.
                           path.move_to({c.x - r, c.y - r + 2})
                               .line_to({c.x + r - 2, c.y - r + 2})
                               .line_to({c.x + r - 2, c.y + r})
                               .line_to({c.x - r, c.y + r})
                               .close()
                               .move_to({c.x - r + 2, c.y - r + 2})
                               .line_to({c.x - r + 2, c.y - r})
                               .line_to({c.x + r, c.y - r})
                               .line_to({c.x + r, c.y + r - 2})
                               .line_to({c.x + r - 2, c.y + r - 2});
                           break;
                       case Glyph::close:
                           path.move_to({c.x - r, c.y - r})
                               .line_to({c.x + r, c.y + r})
                               .move_to({c.x + r, c.y - r})
                               .line_to({c.x - r, c.y + r});
                           break;
                   }
                   w.paint_path(path.stroked(1), color);
               })
        .size_full();
}

// `style` is read only during this call and the click handler holds its own copy of `action`, so a
// temporary style is enough.
Div button(const char* id, Glyph glyph, Hsla hover, const WindowControlsStyle& style,
           std::function<void(Window&)> action) {
    StyleRefinement hovered;
    hovered.background = Background::color(hover);
    return div()
        .id(id)
        .w(px(style.button_width))
        .h(px(style.button_height))
        .hover(hovered)
        .on_click([action](const ClickEvent&, Window& w, App&) { action(w); })
        .child(icon(glyph));
}

}  // namespace

Div window_controls(const Window& window, const WindowControlsStyle& style) {
    return div()
        .flex_row()
        .flex_shrink_0()
        .child(
            button("window-minimize", Glyph::minimize, style.hover_background, style, [](Window& w) { w.minimize(); }))
        .child(button("window-maximize", window.is_maximized() ? Glyph::restore : Glyph::maximize,
                      style.hover_background, style, [](Window& w) { w.toggle_maximized(); }))
        .child(button("window-close", Glyph::close, style.close_hover_background, style,
                      [](Window& w) { w.close_window(); }));
}

// The first press of a double click has a count of 1, so it already starts a move before the
// second toggles; a count of 3 starts a move again.
Div::MouseDownHandler move_window_on_press() {
    return [](const MouseDownEvent& e, Window& w, App&) {
        if (e.click_count == 2) {
            w.toggle_maximized();
        } else {
            w.start_window_move();
        }
    };
}

}  // namespace ui
