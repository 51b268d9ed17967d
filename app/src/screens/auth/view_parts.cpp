/*
 * Builds the visual pieces that the authentication screens and dialogs share. The functions keep
 * no state: text, flags and focus come in as arguments, and the element goes back to the caller to
 * fill or place. `action_button`, `footer_button` and `disclosure_button` return without a click
 * handler, which the caller adds. The first two differ only in shape and share `labelled` for the
 * disabled flag, spinner and label. Theme colours are read on each call, so an element shows the
 * theme of the moment it was built.
 */
#include "quorvane/screens/auth/view_parts.hpp"

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/loading_spinner.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::auth::detail {

namespace kit = quorvane::components::ui;
using ui_primitives::button::Button;

ui::Div screen_column() {
    // Takes the full width up to the cap, so it shrinks with a narrow parent; at 16 px per rem the
    // cap is 320 px.
    return std::move(ui::div().flex().flex_col().w_full().max_w(ui::rems(20)).gap(ui::rems(0.5f)));
}

ui::AnyElement icon_tile(std::string_view icon, ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    // The outer row keeps the tile at its own size: placed straight into a flex column, the tinted
    // background would stretch across it. The 2 rem icon with 0.5 rem of padding on each side
    // makes a 3 rem tile.
    return ui::AnyElement(ui::div().flex().flex_row().child(ui::AnyElement(
        ui::div()
            .padding(ui::rems(0.5f))
            .rounded(ui::rems(0.5f))
            .bg(theme.surface.to_hsla())
            .text_color(theme.palette.foreground.to_hsla())
            .child(ui::AnyElement(std::move(ui_primitives::icon::Icon::named(icon).size(ui::rems(2))))))));
}

ui::AnyElement screen_title(std::string text) {
    return ui::AnyElement(
        ui::div().text_size(ui::rems(1.25f)).font_weight(ui::FontWeight::semibold()).child(ui::text(std::move(text))));
}

// Only the body is wrapped for scrolling, so a long form leaves the header and the footer's
// buttons in place. That is why the body comes as a `Div` while the other two are finished
// elements.
ui::AnyElement dialog_frame(std::string id, const ui::FocusHandle& focus, ui::AnyElement header, ui::Div body,
                            ui::AnyElement footer, ui::Window& window, ui::App& app) {
    return ui::AnyElement(ui::div()
                              .id(std::move(id))
                              .track_focus(focus)
                              .flex()
                              .flex_col()
                              .gap(ui::rems(1))
                              .child(std::move(header))
                              .child(ui::AnyElement(kit::scrollable_dialog_content_key(
                                  std::move(body), kit::kDialogScrollKey, window, app)))
                              .child(std::move(footer)));
}

namespace {

// The label after the spinner while one runs, and the disabled flag.
Button labelled(Button button, std::string label, bool disabled, bool spinning, ui::App& app) {
    // Disabling and spinning are independent: a spinner alone does not block clicks, so a caller
    // that wants both passes both. Children are drawn in the order they are added, hence the
    // spinner before the label.
    button.disabled(disabled);
    if (spinning) button.child(ui::AnyElement(kit::loading_spinner(ui::rems(0.875f), app)));
    button.child(ui::text(std::move(label)));
    return button;
}

}  // namespace

Button footer_button(std::string id, std::string label, int variant, bool disabled, bool spinning, ui::App& app) {
    // The number is cast to the kit's `ButtonVariant` unchecked, here and in `action_button`, so
    // it must match that enum's order. Changing the order there would silently restyle these
    // buttons.
    return labelled(kit::dialog_button(ui::ElementId(std::move(id)), static_cast<kit::ButtonVariant>(variant)),
                    std::move(label), disabled, spinning, app);
}

Button action_button(std::string id, std::string label, int variant, bool disabled, bool spinning, ui::App& app) {
    Button button = kit::ButtonExt::btn_variant(kit::button_cursor_style(Button::keyed(ui::ElementId(std::move(id)))),
                                                static_cast<kit::ButtonVariant>(variant));
    // The gap shows only while a spinner runs, as the label is otherwise the sole child added
    // here.
    button.w_full().h(ui::rems(1.75f)).padding_x(ui::rems(0.75f)).text_size(ui::rems(0.875f)).gap(ui::rems(0.375f));
    return labelled(std::move(button), std::move(label), disabled, spinning, app);
}

// Does not remember whether it is open: the caller passes `open` on each render, and it only picks
// the chevron. It skips `labelled`, having neither a spinner nor a disabled state.
Button disclosure_button(std::string id, std::string label, bool open, ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    Button button = kit::button_cursor_style(Button::keyed(ui::ElementId(std::move(id))));
    button.flex()
        .flex_row()
        .items_center()
        .gap(ui::rems(0.25f))
        .text_size(ui::rems(0.875f))
        .text_color(theme.text_muted.to_hsla())
        .child(ui::AnyElement(std::move(
            ui_primitives::icon::Icon::named(open ? "chevron-down" : "chevron-right").size(ui::rems(0.875f)))))
        .child(ui::text(std::move(label)));
    return button;
}

// `link` should arrive with its click already wired but without text: the label is appended here,
// so a button that had one would show both. Only the prompt is muted, which sets the link apart.
ui::AnyElement prompt_with_link(std::string prompt, Button link, std::string label, ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    return ui::AnyElement(
        ui::div()
            .flex()
            .flex_row()
            .text_size(ui::rems(0.875f))
            .child(ui::AnyElement(ui::div().text_color(theme.text_muted.to_hsla()).child(ui::text(std::move(prompt)))))
            .child(ui::AnyElement(
                std::move(kit::button_cursor_style(std::move(link)).child(ui::text(std::move(label)))))));
}

}  // namespace quorvane::screens::auth::detail
