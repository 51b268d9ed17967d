// Buttons as the screens use them: plain, one the gallery check hovers, one holding the focus, a disabled one, and
// a link.

#include <memory>

#include "gallery.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/button/button.hpp"

namespace ui_primitives::gallery {

namespace {

using button::Button;

// Builds a row of four styled buttons and one link and registers it as a gallery section. The four
// buttons share one set of style functions and differ in key, label and state. The section
// function creates the state, and the closure it returns captures that state and builds the
// elements anew on each call.
const ui::Hsla kAccentHover = ui::rgb(0x1f57b8);

ui::StyleRefinement solid(ui::StyleRefinement style, ui::App&) {
    return ui::style_refinement(std::move(style))
        .padding_x(ui::px(14))
        .padding_y(ui::px(7))
        .rounded(ui::px(6))
        .bg(kAccent)
        .text_color(ui::rgb(0xffffff))
        .cursor_pointer();
}
ui::StyleRefinement hovered(ui::StyleRefinement style, ui::App&) {
    return ui::style_refinement(std::move(style)).bg(kAccentHover);
}
ui::StyleRefinement ringed(ui::StyleRefinement style, ui::App&) {
    return ui::style_refinement(std::move(style)).outline(kRing);
}

Button accent_button(Button button, const char* label) {
    return std::move(button).style_fn(solid).hover_style_fn(hovered).focus_style_fn(ringed).child(ui::text(label));
}

RenderSection make_buttons_section(ui::App&) {
    struct State {
        ui::FocusHandle focused;
        bool focus_given = false;
    };
    // Held by shared pointer so that the focus handle and the flag outlive this function and stay
    // the same from one call of the closure to the next.
    auto state = std::make_shared<State>();
    state->focused.tab_stop(true);
    return [state](ui::Window& window, ui::App&) {
        // The flag lets only the first call move the focus. Without it, later renders would pull
        // the focus back here from wherever the user had taken it.
        if (!state->focus_given) {
            state->focus_given = true;
            window.focus(state->focused);
        }
        return ui::AnyElement(
            ui::div()
                .flex_row()
                .items_center()
                .gap(ui::px(12))
                .child(accent_button(Button::keyed("gallery-button-plain"), "Save"))
                .child(accent_button(Button::keyed("gallery-button-hovered"), "Hover me"))
                .child(accent_button(Button::with_focus_handle(state->focused), "Focused"))
                .child(accent_button(Button::keyed("gallery-button-disabled"), "Disabled").disabled(true))
                .child(button::link().text_color(kAccent).child(ui::text("Create one"))));
    };
}

// Initialising this constant is what performs the registration.
const bool buttons_section_registered = register_section({"gallery-buttons", "Buttons", 20, make_buttons_section});

}  // namespace

}  // namespace ui_primitives::gallery
