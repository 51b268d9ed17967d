/*
 * Runs a password reset from form submit to local commit. `create` builds the dialog and its form;
 * a submit captures the account, vault and key, then `reset_submit` awaits `run_password_reset`,
 * which calls the service and stores the result. The outcome goes back to the form, and a success
 * also sets a flag shared by the dialog and the submit handler. Since the live account can change
 * during the wait, the steps after the capture work from the captured target.
 */
#include "quorvane/screens/auth/password_reset.hpp"

#include <utility>

#include "quorvane/screens/auth/validation.hpp"
#include "quorvane/services/auth/reset.hpp"
#include "quorvane/services/http/api_client.hpp"
#include "quorvane/services/session/accounts.hpp"
#include "quorvane/services/vault/state.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::auth {

namespace db = quorvane::shared::db;
namespace reset = quorvane::services::auth::reset;
namespace session = quorvane::services::session;
using quorvane_core::fail;
using quorvane_core::Result;
using ui_primitives::form::FormField;
using ui_primitives::form::SharedText;

std::string_view name_of(PasswordResetField field) {
    switch (field) {
        case PasswordResetField::Token:
            return "Token";
        case PasswordResetField::Password:
            return "Password";
        case PasswordResetField::ConfirmPassword:
            return "ConfirmPassword";
    }
    // Reached only by a value outside the enum.
    return "?";
}

// Both globals must exist, since the later write needs the account and its vault. The key is
// cloned, so the target owns its copy and stays usable after the session's own key is gone.
Result<ResetTarget> capture_reset_target(ui::App& app) {
    const auto* auth = app.try_global<session::AuthState>();
    const auto* vault = app.try_global<services::vault::Vault>();
    if (auth == nullptr || vault == nullptr) return fail("no account is unlocked");
    return ResetTarget{auth->account.id, vault->id, vault->key.clone()};
}

// A coroutine: `target` and `values` are taken by value so that they live in its frame across the
// wait, while `app` is a reference and must outlive the task.
ui::Task<Result<void>> run_password_reset(ui::App& app, ResetTarget target, PasswordResetFormValues values,
                                          services::auth::signin::HttpClientPtr client) {
    // The confirmation is not passed on; it serves the form's validation. The key is cloned and
    // `target` kept, because its ids are needed again after the wait.
    auto resetting = reset::trusted_password_reset({std::move(values.token), std::move(values.password).take(), {}},
                                                   std::move(client), target.account_id, target.vault_key.clone(),
                                                   app.background_executor());
    auto result = co_await std::move(resetting);
    // A failed reset returns before the database is opened, so nothing local changes.
    if (!result) co_return fail(result.error());
    // The connection is taken after the wait. Taking it earlier would hold the database lock for
    // as long as the server needs to answer.
    auto connection = db::db_conn(app);
    co_return reset::persist_trusted_password_reset(*connection, target.account_id, target.vault_id, *result);
}

namespace {

using ResetFormField = FormField<PasswordResetFormValues>;

// Each path ends in `complete_submit`, whether the submit was refused, failed or done, so the form
// learns its outcome. The form and dialog are held weakly, because either may be gone after the
// wait.
ui::Task<void> reset_submit(Result<ResetTarget> target, PasswordResetFormValues values,
                            ui::WeakEntity<PasswordResetForm> form, ui::App& app,
                            services::auth::signin::HttpClientPtr client, std::shared_ptr<bool> succeeded,
                            ui::WeakEntity<PasswordResetDialog> dialog) {
    if (*succeeded) {
        // Refused after a committed reset: the submit ends at once and nothing is sent.
        form.update(app, [](PasswordResetForm& f, ui::Context<PasswordResetForm>& cx) { f.complete_submit({}, cx); });
        co_return;
    }
    Result<void> outcome;
    // A failed capture becomes the form's error, and no request is made.
    if (!target) {
        outcome = fail(target.error());
    } else {
        auto resetting = run_password_reset(app, std::move(*target), std::move(values), std::move(client));
        outcome = co_await std::move(resetting);
    }
    // The flag is set before the dialog is notified, so the redraw already reads it as true, and
    // before the form completes, so a later submit meets the check above. This task shares
    // ownership of the flag, so the write is valid even if the dialog is gone.
    if (outcome) {
        *succeeded = true;
        dialog.update(app, [](PasswordResetDialog&, ui::Context<PasswordResetDialog>& cx) { cx.notify(); });
    }
    form.update(app, [&](PasswordResetForm& f, ui::Context<PasswordResetForm>& cx) {
        f.complete_submit(std::move(outcome), cx);
    });
}

}  // namespace

ui::Entity<PasswordResetDialog> PasswordResetDialog::create(ui::App& app, InputFactory input_factory) {
    // Only the token is shown as typed and takes the focus; the two passwords are masked.
    auto token = make_input(app, input_factory, {"", false, true});
    auto password = make_input(app, input_factory, {kPasswordPlaceholder, true, false});
    auto confirmation = make_input(app, input_factory, {kPasswordPlaceholder, true, false});
    // One client is fetched here and shared by the submits of this dialog.
    auto client = services::http::app_http_client(app);
    return app.make_entity<PasswordResetDialog>([&](ui::Context<PasswordResetDialog>& cx) {
        PasswordResetDialog dialog;
        // Copying the pointer, not the bool, keeps the handler and the dialog on one flag, also
        // after `dialog` is returned by value below.
        auto succeeded = dialog.succeeded_;
        // The dialog owns the form and the form owns the submit handler, so a strong handle here
        // would close a cycle and keep all of them alive.
        auto weak_dialog = cx.weak_entity();
        dialog.form = app.make_entity<PasswordResetForm>([&](ui::Context<PasswordResetForm>& form_cx) {
            return PasswordResetForm(PasswordResetFormValues{})
                .field(PasswordResetField::Token,
                       ResetFormField([](const PasswordResetFormValues& v) { return v.token; },
                                      [](PasswordResetFormValues& v, std::string text) { v.token = std::move(text); })
                           .required("Reset token is required")
                           .input(token))
                .field(PasswordResetField::Password,
                       secret_field(&PasswordResetFormValues::password)
                           .required("New password is required")
                           .validate(
                               [](std::string_view text, const PasswordResetFormValues&) -> std::optional<SharedText> {
                                   if (auto message = password_length_error(text)) return SharedText(*message);
                                   return std::nullopt;
                               })
                           .input(password))
                .field(PasswordResetField::ConfirmPassword,
                       secret_field(&PasswordResetFormValues::confirm_password)
                           .required("Confirm your new password")
                           .validate([](std::string_view text,
                                        const PasswordResetFormValues& values) -> std::optional<SharedText> {
                               // The confirmation is checked against the password in the form's
                               // values, so its result depends on both fields.
                               if (auto message = confirmation_error(text, values.password.view())) {
                                   return SharedText(*message);
                               }
                               return std::nullopt;
                           })
                           .input(confirmation))
                .on_submit_task([client, succeeded, weak_dialog](PasswordResetFormValues values,
                                                                 ui::WeakEntity<PasswordResetForm> form,
                                                                 ui::App& a) -> ui::Task<void> {
                    // Taken here, when the submit starts, and never again.
                    auto target = capture_reset_target(a);
                    // This lambda is not a coroutine itself: it hands its captures to
                    // `reset_submit` as arguments, so they live in that coroutine's frame and do
                    // not depend on the lambda. `client` and `succeeded` are copied, not moved, so
                    // that a failed reset can be submitted again.
                    return reset_submit(std::move(target), std::move(values), std::move(form), a, client, succeeded,
                                        weak_dialog);
                })
                .finish(form_cx);
        });
        return dialog;
    });
}

}  // namespace quorvane::screens::auth
