#pragma once
// The application's look for the kit button: four variants, a delayed text tooltip, the preference-dependent
// pointing-hand cursor and a bare clickable element. Every style function added here captures nothing and reads the
// active theme and the preferences when the button renders, so a theme switch restyles existing buttons at their
// next frame.
//
//     button_cursor_style(Button::keyed("save")).h(ui::rems(1.75f)).padding_x(ui::rems(0.625f));
//     ButtonExt::btn_variant(std::move(b), ButtonVariant::Primary).child(ui::text("Save"));

#include <cstdint>
#include <string>

#include "ui_framework/elements/style.hpp"
#include "ui_primitives/button/button.hpp"

namespace quorvane::components::ui {

using ui_primitives::button::Button;

// Callers may pass the numbers; the order is part of the interface.
enum class ButtonVariant : std::uint8_t { Primary = 0, Ghost = 1, Secondary = 2, Destructive = 3 };

struct ButtonExt {
    // Font weight 500, children centred, an invisible 1 px border (equal heights whatever the variant), the accent
    // focus ring, and the variant's colours and hover look. Sizes stay the caller's; the corners too, where it sets
    // them (otherwise the input's 0.5 rem).
    static Button btn_variant(Button button, ButtonVariant variant);
    // The `app_tooltip` bubble for `text`, shown after 700 ms over the button and hidden by a press on it.
    static Button with_tooltip(Button button, std::string text);
};

// The pointing hand over the button while `usePointerCursor` is on; the inherited cursor otherwise.
Button button_cursor_style(Button button);

// A button with the child id `name` under `parent`, the cursor rule and nothing else.
Button unstyled_button_keyed(const ::ui::ElementId& parent, std::string name);

}  // namespace quorvane::components::ui
