/*
 * Draws the unlock screen and the unlock-account dialog from the same kind of state, an
 * `OfflineUnlock` entity that holds the account, the password form and the biometric offer. Each
 * view is built by creating that entity and observing it together with its form; rendering then
 * reads both afresh and wires the buttons back to them. The password goes through the form's own
 * submit handler, the biometric click through `start_biometric_unlock`. On success the screen's
 * callback does nothing, while the dialog's hides it. The host hands the picked account from
 * `open` to the content builder through a shared slot, so the slot has to be filled before the
 * dialog is shown.
 */
#include <fmt/format.h>

#include "quorvane/components/avatar/avatar.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/screens/auth/view_parts.hpp"
#include "quorvane/screens/auth/views.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::screens::auth {
namespace {

namespace kit = quorvane::components::ui;
namespace router = ui_primitives::router;
using ui_primitives::button::Button;

// The form is an entity of its own with its own notifications, so observing the unlock state alone
// would miss a change of `submitting` or of the form's error. The form is dereferenced unchecked:
// call this only with an `OfflineUnlock` whose `form` is set.
template <typename V>
void redraw_with(const ui::Entity<OfflineUnlock>& unlock, ui::Context<V>& cx) {
    cx.observe(unlock, [](V&, auto, ui::Context<V>& c) { c.notify(); }).detach();
    cx.observe(*unlock.read(cx.app()).form, [](V&, auto, ui::Context<V>& c) { c.notify(); }).detach();
}

// Call only while `biometric_label` is set, since it is dereferenced here. The click holds a weak
// handle, so a drawn button does not keep the unlock state alive. `busy` disables and
// `biometric_running` spins, so the button can be disabled without a spinner while something else
// is under way.
Button biometric_button(const ui::Entity<OfflineUnlock>& unlock, const OfflineUnlock& state, bool busy, ui::App& app) {
    return std::move(
        detail::action_button("unlock-biometric", "Unlock with " + *state.biometric_label, 2, busy,
                              state.biometric_running, app)
            .on_click([weak = unlock.downgrade()](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                weak.update(a, [](OfflineUnlock& s, ui::Context<OfflineUnlock>& c) { s.start_biometric_unlock(c); });
            }));
}

}  // namespace

UnlockView UnlockView::create(const Uuid& account_id, ui::Context<UnlockView>& cx) {
    UnlockView view;
    view.unlock_ = OfflineUnlock::create(
        cx.app(), account_id, [](ui::App&) {}, themed_input);
    if (!view.unlock_) {
        // The row went away since the route was chosen: only a new sign-in can help.
        QLOG_ERROR("quorvane::screens::auth", "cannot unlock account {}: its record is unreadable", account_id);
        // Deferred because the view is still being built at this point and navigating replaces the
        // route it belongs to. `Replace` leaves no entry for the unusable unlock route to go back
        // to. The view returned meanwhile has an empty `unlock_`.
        cx.defer([](ui::App& app) { navigate_auth(app, AuthRoute::signin(), router::NavigationKind::Replace); });
        return view;
    }
    redraw_with(*view.unlock_, cx);
    return view;
}

ui::AnyElement UnlockView::render(ui::Window&, ui::Context<UnlockView>& cx) {
    // A view whose account could not be read stays empty until the deferred navigation takes it
    // away; the dereferences of `unlock_` below rely on this check.
    if (!unlock_) return ui::AnyElement(ui::div());
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    const OfflineUnlock& state = unlock_->read(app);
    const UnlockForm& form = state.form->read(app);
    const bool busy = state.busy(app);
    auto column = detail::screen_column();
    column.id("unlock-screen").items_center();
    column.child(ui::AnyElement(std::move(
        components::avatar::Avatar::of(state.account).w(ui::rems(3)).h(ui::rems(3)).text_size(ui::rems(1.25f)))));
    column.child(detail::screen_title("Unlock your account"));
    column.child(ui::AnyElement(ui::div()
                                    .text_size(ui::rems(0.875f))
                                    .text_color(theme.text_muted.to_hsla())
                                    .child(ui::text("Welcome back, " + state.account.username))));
    auto body = ui::div().flex().flex_col().w_full().gap(ui::rems(0.5f));
    // The two errors have separate sources, the password submit and the biometric attempt, so both
    // lines can show at once, the form's first.
    if (form.form_error) body.child(kit::form_error(app, std::string(form.form_error->view())));
    if (state.own_error) body.child(kit::form_error(app, *state.own_error));
    body.child(kit::form_field(app, form.fields, UnlockField::Password, "Password"));
    body.child(ui::AnyElement(std::move(detail::action_button("unlock-submit", "Unlock", 0, busy, form.submitting, app)
                                            .on_click(UnlockForm::submit_button_handler(*state.form)))));
    if (state.biometric_label) body.child(ui::AnyElement(biometric_button(*unlock_, state, busy, app)));
    // Passed as never disabled, so it still works while an unlock is running.
    // `use_different_account` is evaluated as an argument, so the stored active account is
    // forgotten before the navigation starts.
    body.child(ui::AnyElement(
        std::move(detail::action_button("unlock-different-account", "Use a different account", 1, false, false, app)
                      .on_click([](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                          navigate_auth(a, use_different_account(a), router::NavigationKind::Replace);
                      }))));
    column.child(ui::AnyElement(std::move(body)));
    return ui::AnyElement(std::move(column));
}

// Draws the same state as the screen, split into header, body and footer for the dialog frame.
// `unlock_` is no optional here: the host builds this content only once the account has been read,
// so there is no empty case to draw.
ui::AnyElement UnlockAccountDialog::render(ui::Window& window, ui::Context<UnlockAccountDialog>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    const OfflineUnlock& state = unlock_.read(app);
    const UnlockForm& form = state.form->read(app);
    const bool busy = state.busy(app);

    auto header =
        ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(ui::rems(0.75f))
            .padding_x(ui::rems(1))
            .padding_top(ui::rems(1))
            .child(ui::AnyElement(components::avatar::Avatar::of(state.account)))
            .child(ui::AnyElement(
                ui::div()
                    .flex()
                    .flex_col()
                    .child(ui::AnyElement(
                        ui::div().font_weight(ui::FontWeight::medium()).child(ui::text(state.account.username))))
                    .child(ui::AnyElement(ui::div()
                                              .text_size(ui::rems(0.875f))
                                              .text_color(theme.text_muted.to_hsla())
                                              .child(ui::text("Enter your password to unlock"))))));
    auto body = ui::div().flex().flex_col().gap(ui::rems(0.5f));
    if (form.form_error) body.child(kit::form_error(app, std::string(form.form_error->view())));
    if (state.own_error) body.child(kit::form_error(app, *state.own_error));
    body.child(kit::form_field(app, form.fields, UnlockField::Password, "Password"));

    auto footer = kit::dialog_footer(app);
    // Cancel only hides the dialog and sends nothing to the unlock state. The click owns a copy of
    // the handle, so it does not depend on this object's address.
    footer.child(ui::AnyElement(std::move(
        detail::footer_button("unlock-dialog-cancel", "Cancel", 2, false, false, app)
            .on_click([handle = handle_](const ui::ClickEvent&, ui::Window&, ui::App& a) { handle.hide(a); }))));
    if (state.biometric_label) {
        footer.child(ui::AnyElement(
            std::move(detail::footer_button("unlock-biometric", "Unlock with " + *state.biometric_label, 2, busy,
                                            state.biometric_running, app)
                          .on_click([weak = unlock_.downgrade()](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                              weak.update(a, [](OfflineUnlock& s, ui::Context<OfflineUnlock>& c) {
                                  s.start_biometric_unlock(c);
                              });
                          }))));
    }
    footer.child(
        ui::AnyElement(std::move(detail::footer_button("unlock-dialog-submit", "Unlock", 0, busy, form.submitting, app)
                                     .on_click(UnlockForm::submit_button_handler(*state.form)))));

    // The frame tracks the same `focus_` that `focus_handle` gives out; with another handle,
    // focusing the dialog would not land on this element.
    return detail::dialog_frame("unlock-account-dialog", focus_, ui::AnyElement(std::move(header)), std::move(body),
                                ui::AnyElement(std::move(footer)), window, app);
}

// The account is stored before the dialog is shown because the content builder reads it from
// there. `pending_` is a shared pointer, which lets this const method write the slot and lets
// copies of the host, and the closure made below, see the new pick.
void UnlockAccountDialogHost::open(const Uuid& account_id, ui::Window& window, ui::App& app) const {
    *pending_ = account_id;
    handle_.show_internal(window, app, true);
}

UnlockAccountDialogHost::operator ui::AnyElement() const {
    // Copied into locals so that the content closure captures them and not the host itself. Both
    // copies still refer to the shared dialog and slot, so a later `open` reaches a closure that
    // was made earlier.
    auto handle = handle_;
    auto pending = pending_;
    return ui::AnyElement(
        kit::app_dialog(handle)
            .content([handle, pending](ui::Window&, ui::App& app) -> std::optional<ui::Entity<UnlockAccountDialog>> {
                // Empty until the first `open`. The slot is not cleared after use, so it keeps the
                // last picked account until another pick overwrites it.
                if (!*pending) return std::nullopt;
                const Uuid account_id = **pending;
                // A new unlock state for each content build, so neither typed text nor an error
                // carries over from an earlier opening.
                auto unlock = OfflineUnlock::create(
                    app, account_id, [handle](ui::App& a) { handle.hide(a); }, themed_input);
                if (!unlock) {
                    QLOG_ERROR("quorvane::screens::auth", "cannot unlock account {}: its record is unreadable",
                               account_id);
                    return std::nullopt;
                }
                // The observations must be registered with the dialog's own context, which is
                // available only inside this builder.
                return app.make_entity<UnlockAccountDialog>([&](ui::Context<UnlockAccountDialog>& cx) {
                    redraw_with(*unlock, cx);
                    return UnlockAccountDialog(*unlock, handle);
                });
            })
            .panel_style(kit::panel_width(400.0f)));
}

}  // namespace quorvane::screens::auth
