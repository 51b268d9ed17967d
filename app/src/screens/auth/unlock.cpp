/*
 * Unlocks an account already stored on this device, by password or by biometrics. The password
 * form reports its result on itself, while OfflineUnlock holds the account, that form and the
 * biometric label and runs the biometric attempt. The two ways share the on_unlocked callback,
 * which runs only after a success, and busy() keeps a biometric attempt from starting while either
 * is under way. Leaving for another account clears the active-account key and returns the sign-in
 * route.
 */
#include "quorvane/screens/auth/unlock.hpp"

#include <utility>

#include "quorvane/screens/auth/validation.hpp"
#include "quorvane/services/device_privacy/biometrics.hpp"
#include "quorvane/services/device_privacy/settings.hpp"
#include "quorvane/services/session/offline_unlock.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::auth {

namespace db = quorvane::shared::db;
namespace kv = quorvane::shared::kv;
namespace session = quorvane::services::session;
namespace privacy = quorvane::services::device_privacy;
using quorvane_core::fail;
using quorvane_core::Result;
using ui_primitives::form::FormField;
using ui_primitives::form::SharedText;

// The argument is ignored, so a second field would be given this same name until it is told apart
// here.
std::string_view name_of(UnlockField) { return "Password"; }

namespace {

// Sorts the check into three results: an error goes to the form as a whole, a wrong password to
// its field, and a success completes the form and then calls on_unlocked. The parameters other
// than app are values, so they last across the wait.
ui::Task<void> password_unlock(UnlockFormValues values, ui::WeakEntity<UnlockForm> form, ui::App& app, Uuid account_id,
                               OnUnlocked on_unlocked) {
    auto checking = session::verify_password_and_unlock(app, account_id, std::move(values.password).take());
    auto outcome = co_await std::move(checking);
    if (!outcome) {
        Result<void> failed = fail(outcome.error());
        form.update(app, [&](UnlockForm& f, ui::Context<UnlockForm>& cx) { f.complete_submit(std::move(failed), cx); });
    } else if (*outcome == session::PasswordUnlock::IncorrectPassword) {
        // A wrong password is an ordinary result of the check and not an error, hence the message
        // beside the field.
        form.update(app, [](UnlockForm& f, ui::Context<UnlockForm>& cx) {
            (void)f.complete_submit_with_field_error(UnlockField::Password, SharedText(kIncorrectPassword), cx);
        });
    } else {
        form.update(app, [](UnlockForm& f, ui::Context<UnlockForm>& cx) { f.complete_submit({}, cx); });
        // Called after the form's update has ended, and from the task's own copy, so it does not
        // depend on the form still existing.
        if (on_unlocked) on_unlocked(app);
    }
}

}  // namespace

ui::Entity<UnlockForm> build_unlock_password_form(ui::App& app, const Uuid& account_id, OnUnlocked on_unlocked,
                                                  InputFactory input_factory) {
    auto password = make_input(app, input_factory, {kPasswordPlaceholder, true, true});
    return app.make_entity<UnlockForm>([&](ui::Context<UnlockForm>& cx) {
        return UnlockForm(UnlockFormValues{})
            .field(UnlockField::Password,
                   secret_field(&UnlockFormValues::password)
                       .required("Password is required")
                       .validate([](std::string_view text, const UnlockFormValues&) -> std::optional<SharedText> {
                           if (auto message = password_length_error(text)) return SharedText(*message);
                           return std::nullopt;
                       })
                       .input(password))
            .on_submit_task([account_id, on_unlocked = std::move(on_unlocked)](
                                UnlockFormValues values, ui::WeakEntity<UnlockForm> form, ui::App& a) {
                // The callback is copied and not moved, because the handler runs again for each
                // new submit, as after a wrong password.
                return password_unlock(std::move(values), std::move(form), a, account_id, on_unlocked);
            })
            .finish(cx);
    });
}

// An offer needs both a capable device and the account's own setting; the device is asked first,
// so the setting is not loaded in vain. An empty result means no offer.
std::optional<std::string> biometric_offer(ui::App& app, const Uuid& account_id) {
    if (!privacy::biometric_available()) return std::nullopt;
    if (!privacy::load_account_privacy(app, account_id).biometric_unlock) return std::nullopt;
    return std::string(privacy::biometric_label());
}

// Flattens the outcome into a flag and an optional message. An attempt that ends without unlocking
// and without an error gives {false, nullopt}, so no message is shown for it.
ui::Task<BiometricAttemptResult> biometric_unlock_attempt(ui::App& app, Uuid account_id, std::string label) {
    auto asking = session::unlock_with_biometrics(app, account_id, std::move(label));
    auto outcome = co_await std::move(asking);
    if (!outcome) co_return BiometricAttemptResult{false, outcome.error().message()};
    co_return BiometricAttemptResult{*outcome, std::nullopt};
}

std::optional<ui::Entity<OfflineUnlock>> OfflineUnlock::create(ui::App& app, const Uuid& account_id,
                                                               OnUnlocked on_unlocked, InputFactory input_factory) {
    auto account = session::load_account(app, account_id);
    // Any failure to load the account ends here as an empty result; the reason is not passed on.
    if (!account) return std::nullopt;
    // The callback is copied into the form here, since the state below takes the original for the
    // biometric way.
    auto form = build_unlock_password_form(app, account_id, on_unlocked, std::move(input_factory));
    auto label = biometric_offer(app, account_id);
    return app.make_entity<OfflineUnlock>([&](ui::Context<OfflineUnlock>&) {
        OfflineUnlock state;
        state.account = std::move(*account);
        state.form = std::move(form);
        state.biometric_label = std::move(label);
        state.on_unlocked = std::move(on_unlocked);
        return state;
    });
}

bool OfflineUnlock::busy(ui::App& app) const { return biometric_running || form->read(app).submitting; }

void OfflineUnlock::start_biometric_unlock(ui::Context<OfflineUnlock>& cx) {
    // An empty label means biometrics were not offered. The busy test also covers a password
    // submit in progress, so the two ways do not overlap from this side.
    if (!biometric_label || busy(cx.app())) return;
    // Set before the task is spawned, so a second call finds the state busy and returns.
    biometric_running = true;
    own_error.reset();
    cx.notify();
    cx.spawn([account_id = account.id, label = *biometric_label](ui::WeakEntity<OfflineUnlock> self,
                                                                 ui::App& app) -> ui::Task<void> {
          auto attempt = biometric_unlock_attempt(app, account_id, label);
          auto result = co_await std::move(attempt);
          // Filled inside the update and called after it, so the callback does not run in the
          // middle of changing this state. If the state is gone, it stays empty and nothing is
          // called.
          OnUnlocked on_unlocked;
          self.update(app, [&](OfflineUnlock& state, ui::Context<OfflineUnlock>& state_cx) {
              // Cleared whatever the result was; otherwise busy() would stay true and no further
              // attempt could start.
              state.biometric_running = false;
              if (result.error) state.own_error = std::move(result.error);
              if (result.unlocked) on_unlocked = state.on_unlocked;
              state_cx.notify();
          });
          if (on_unlocked) on_unlocked(app);
      }).detach();
}

AuthRoute use_different_account(ui::App& app) {
    {
        // The inner block ends the connection's lifetime before the function returns. The result
        // of the delete is ignored, so the sign-in route is returned even if the key could not be
        // removed.
        auto connection = db::db_conn(app);
        (void)kv::delete_with_conn(*connection, kv::kActiveAccountKey);
    }
    return AuthRoute::signin();
}

}  // namespace quorvane::screens::auth
