#pragma once
// Drawing pieces the authentication views share (not for other folders).

#include <string>
#include <string_view>

#include "ui_framework/elements/div.hpp"
#include "ui_primitives/button/button.hpp"

namespace quorvane::screens::auth::detail {

// A column centred in the content area, at most 20 rem wide, children 0.5 rem apart.
ui::Div screen_column();
// The icon on a small rounded tinted tile.
ui::AnyElement icon_tile(std::string_view icon, ui::App& app);
// A screen title: 1.25 rem, weight 600.
ui::AnyElement screen_title(std::string text);
// A full-width action button of `variant` (0 primary, 1 ghost, 2 secondary): 1.75 rem high, 0.875 rem text, a
// spinner before the label while `spinning`, disabled while `disabled`.
ui_primitives::button::Button action_button(std::string id, std::string label, int variant, bool disabled,
                                            bool spinning, ui::App& app);
// A dialog footer's button (`components::ui::dialog_button`: the input's height, as wide as its label) with the
// same label, spinner and disabled state.
ui_primitives::button::Button footer_button(std::string id, std::string label, int variant, bool disabled,
                                            bool spinning, ui::App& app);
// An account dialog's frame (the unlock-account and password-reset dialogs): `id` tracking `focus`, the header, the
// body scrolling within the window's height, and the footer, 1 rem apart.
ui::AnyElement dialog_frame(std::string id, const ui::FocusHandle& focus, ui::AnyElement header, ui::Div body,
                            ui::AnyElement footer, ui::Window& window, ui::App& app);
// The "Advanced" disclosure of the sign-in and sign-up screens: a small muted link-like button, a chevron pointing
// right while closed and down while open. The caller wires its click and draws what it discloses under it.
ui_primitives::button::Button disclosure_button(std::string id, std::string label, bool open, ui::App& app);
// "No account? Create one" and its sign-up twin: small text with an inline link.
ui::AnyElement prompt_with_link(std::string prompt, ui_primitives::button::Button link, std::string label,
                                ui::App& app);

}  // namespace quorvane::screens::auth::detail
