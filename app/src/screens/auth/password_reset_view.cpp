/*
 * Draws the password reset dialog and creates its state when the dialog's content is built. The
 * host's content builder makes a `PasswordResetDialog`, then a view that observes both the dialog
 * and its form, so a change in either makes the view draw again. `render` reads the form error,
 * the submitting state and the success flag each time and derives the notices, labels and buttons
 * from them.
 */
#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/screens/auth/view_parts.hpp"
#include "quorvane/screens/auth/views.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::screens::auth {
namespace {

namespace kit = quorvane::components::ui;
using ui_primitives::button::Button;

}  // namespace

ui::AnyElement PasswordResetDialogView::render(ui::Window& window, ui::Context<PasswordResetDialogView>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    const PasswordResetDialog& dialog = dialog_.read(app);
    // `form` is an optional that `create` fills before the dialog is handed out, so it is
    // dereferenced without a check.
    const PasswordResetForm& form = dialog.form->read(app);
    const bool succeeded = dialog.succeeded();

    // The tile is the icon's own blue at 15% opacity, so both follow the theme.
    ui::Hsla tile = theme.palette.blue.to_hsla();
    tile.a = 0.15f;
    auto header =
        kit::dialog_header("lock", {.background = tile, .foreground = theme.palette.blue.to_hsla()}, "Reset password",
                           "Use a reset token while this trusted device is unlocked to keep vault access.", app)
            .items_start()
            .padding_x(ui::rems(1))
            .padding_top(ui::rems(1));

    auto body = ui::div().flex().flex_col().gap(ui::rems(0.5f));
    if (form.form_error) body.child(kit::form_error(app, std::string(form.form_error->view())));
    // The success notice is added above the fields, which stay in place.
    if (succeeded) {
        ui::Hsla green = theme.palette.green.to_hsla();
        ui::Hsla green_tint = green;
        green_tint.a = 0.12f;
        body.child(ui::AnyElement(ui::div()
                                      .id("password-reset-done")
                                      .padding(ui::rems(0.5f))
                                      .rounded(ui::rems(0.375f))
                                      .border(1)
                                      .border_color(green)
                                      .bg(green_tint)
                                      .text_size(ui::rems(0.875f))
                                      .child(ui::text(std::string(kPasswordResetDone)))));
    }
    // A line is kept under each field for its error, as in the host and key dialogs: an error that appears on a
    // submit moves neither the dialog's height nor its buttons.
    body.child(kit::form_field(app, form.fields, PasswordResetField::Token, "Reset token", kit::ErrorRoom::kept));
    body.child(kit::form_field(app, form.fields, PasswordResetField::Password, "New password", kit::ErrorRoom::kept));
    body.child(kit::form_field(app, form.fields, PasswordResetField::ConfirmPassword, "Confirm password",
                               kit::ErrorRoom::kept));

    // After a success there is nothing left to cancel, so the button reads Close; its action is
    // the same.
    Button cancel =
        detail::footer_button("password-reset-cancel", succeeded ? "Close" : "Cancel", 2, false, false, app);
    // The handle is captured by copy because the click comes after `render` has returned.
    cancel.on_click([handle = handle_](const ui::ClickEvent&, ui::Window&, ui::App& a) { handle.hide(a); });
    // The first flag holds during a submit and after a success, the second only during a submit.
    // `reset_submit` checks the success flag again, so a submit that does not come from this
    // button is refused too.
    Button submit = detail::footer_button("password-reset-submit", "Reset password", 0, form.submitting || succeeded,
                                          form.submitting, app);
    // Submits through the form controller, which runs the task set in
    // `PasswordResetDialog::create`.
    submit.on_click(PasswordResetForm::submit_button_handler(*dialog.form));

    auto footer = kit::dialog_footer(app);
    footer.child(ui::AnyElement(std::move(cancel)));
    footer.child(ui::AnyElement(std::move(submit)));
    return detail::dialog_frame("password-reset-dialog", focus_, ui::AnyElement(std::move(header)), std::move(body),
                                ui::AnyElement(std::move(footer)), window, app);
}

void PasswordResetDialogHost::open(ui::Window& window, ui::App& app) const { handle_.show_internal(window, app, true); }

PasswordResetDialogHost::operator ui::AnyElement() const {
    // The closure below copies this local handle and not `this`, so it can outlive the host
    // object.
    auto handle = handle_;
    return ui::AnyElement(
        kit::app_dialog(handle)
            .content([handle](ui::Window&, ui::App& app) -> std::optional<ui::Entity<PasswordResetDialogView>> {
                // Each run of this builder makes a new dialog, with empty form values and a
                // success flag that starts false.
                auto dialog = PasswordResetDialog::create(app, themed_input);
                return app.make_entity<PasswordResetDialogView>([&](ui::Context<PasswordResetDialogView>& cx) {
                    // Carries the notification that `reset_submit` sends on success to this view,
                    // which then reads the flag again.
                    cx.observe(dialog, [](PasswordResetDialogView&, auto, auto& c) { c.notify(); }).detach();
                    // The form is an entity of its own, so its error and submitting state need a
                    // second observer; the dialog's notification covers only a success.
                    cx.observe(*dialog.read(app).form, [](PasswordResetDialogView&, auto, auto& c) {
                          c.notify();
                      }).detach();
                    return PasswordResetDialogView(dialog, handle);
                });
            })
            .panel_style(kit::panel_width(420.0f)));
}

}  // namespace quorvane::screens::auth
