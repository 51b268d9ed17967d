/*
 * Holds the placement of the window buttons as one app-wide value and builds the title bar as a
 * strip around a content row. A screen writes the placement and the reader gets it back, or the
 * default before the first write. For the strip, layout builds the element tree and stores it;
 * prepaint and paint only forward to that tree, so layout must come first.
 */
#include "quorvane/components/ui/titlebar.hpp"

#include <cmath>

#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/window_controls.hpp"

namespace quorvane::components::ui {

namespace {

// The placement a screen set last.
struct WindowButtonsGlobal {
    WindowButtonsPlacement placement;
};

}  // namespace

WindowButtonsPlacement default_window_buttons() {
    // A third of the 85 px gap is 28.33, floored to 28: three buttons take 84 px and stay inside
    // it.
    return WindowButtonsPlacement{
        .left = 0, .band = ::ui::rems(1.75f), .button_width = std::floor(kWindowButtonsWidth / 3), .button_height = 28};
}

WindowButtonsPlacement main_shell_window_buttons() {
    // 8 + 3 x 22 = 74 px: 11 px short of the gap's end, more than the strip's own 8 px between two tabs.
    return WindowButtonsPlacement{.left = 8, .band = ::ui::rems(2.5f), .button_width = 22, .button_height = 22};
}

void place_window_buttons(::ui::App& app, const WindowButtonsPlacement& placement) {
    // An equal placement is not written again, so repeated calls with the same values leave the
    // global untouched.
    if (const auto* current = app.try_global<WindowButtonsGlobal>(); current && current->placement == placement) return;
    app.set_global(WindowButtonsGlobal{placement});
}

WindowButtonsPlacement window_buttons_placement(const ::ui::App& app) {
    if (const auto* current = app.try_global<WindowButtonsGlobal>()) return current->placement;
    return default_window_buttons();
}

::ui::LayoutId Titlebar::request_layout(::ui::Window& window, ::ui::App& app) {
    ::ui::Div content = ::ui::div()
                            .flex()
                            .flex_row()
                            .items_center()
                            .h_full()
                            .flex_grow(1)
                            .flex_shrink(1)
                            .flex_basis(::ui::relative(0))
                            .min_w(::ui::px(0))
                            .children(std::move(children_));
    // Refined after the row's own layout, so the caller's value wins where both set a property.
    content.style().refine(content_style_);
    // The elements were moved into the row above; what is left must not be laid out again.
    children_.clear();

    ::ui::Div strip = ::ui::div()
                          .id(id_)
                          .relative()
                          .flex_shrink_0()
                          .flex()
                          .flex_row()
                          .items_center()
                          .on_mouse_down(::ui::MouseButton::left, ::ui::move_window_on_press())
                          .child(::ui::AnyElement(std::move(content)));
    strip.style().refine(style_);
    built_ = ::ui::AnyElement(std::move(strip));
    return built_.request_layout(window, app);
}

void Titlebar::prepaint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.prepaint(window, app); }

void Titlebar::paint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.paint(window, app); }

}  // namespace quorvane::components::ui
