#pragma once
// Unlocking a remembered account on this device, shared by the unlock screen and the unlock-account dialog: the
// password form with its check, and the biometric attempt. Both prove the owner locally and then complete the
// offline unlock, which makes the account the live one; nothing goes over the network.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/screens/auth/inputs.hpp"
#include "quorvane/screens/auth/route.hpp"
#include "quorvane/screens/auth/secret_text.hpp"
#include "quorvane/services/session/accounts.hpp"
#include "ui_framework/entity.hpp"
#include "ui_framework/task.hpp"
#include "ui_primitives/form/form_controller.hpp"

namespace quorvane::screens::auth {

enum class UnlockField : std::uint8_t { Password };
std::string_view name_of(UnlockField field);

struct UnlockFormValues {
    SecretText password;
};
using UnlockForm = ui_primitives::form::FormController<UnlockField, UnlockFormValues>;

inline constexpr std::string_view kIncorrectPassword = "Incorrect password. Try again.";

using OnUnlocked = std::function<void(ui::App&)>;

// The password form: one masked field (required, then the password-length rule) whose submit checks the password
// against the account's stored verifier (key derivation and verifier opening on the background executor) and
// completes the offline unlock. Unlocked: the form completes and `on_unlocked` runs; a wrong password: "Incorrect
// password. Try again." under the field, the text kept; any other failure: the form-level error.
ui::Entity<UnlockForm> build_unlock_password_form(ui::App& app, const Uuid& account_id, OnUnlocked on_unlocked,
                                                  InputFactory input_factory = {});

// The biometric label ("Touch ID" or "Face ID") when biometric unlock is offered for the account: the device can
// evaluate it now and the account's privacy settings turn it on. None otherwise (always on Linux).
std::optional<std::string> biometric_offer(ui::App& app, const Uuid& account_id);

struct BiometricAttemptResult {
    bool unlocked = false;
    // The outermost message of a failure to show; none for an unlock or a prompt that ended without one.
    std::optional<std::string> error;
};
ui::Task<BiometricAttemptResult> biometric_unlock_attempt(ui::App& app, Uuid account_id, std::string label);

// The state the unlock screen and the unlock-account dialog draw: the account, the password form, the biometric
// offer and attempt, and the error line of their own (filled only by a failed biometric attempt).
class OfflineUnlock {
public:
    // None when the account's row cannot be read (it was removed meanwhile): the screen then goes back to sign-in,
    // the dialog builds no content.
    static std::optional<ui::Entity<OfflineUnlock>> create(ui::App& app, const Uuid& account_id, OnUnlocked on_unlocked,
                                                           InputFactory input_factory = {});

    // The "Unlock" and biometric buttons are disabled while busy; "Use a different account" and "Cancel" never are.
    bool busy(ui::App& app) const;
    // Starts a biometric attempt unless busy or none is offered.
    void start_biometric_unlock(ui::Context<OfflineUnlock>& cx);

    services::session::Account account;
    std::optional<ui::Entity<UnlockForm>> form;
    std::optional<std::string> biometric_label;
    std::optional<std::string> own_error;
    bool biometric_running = false;
    OnUnlocked on_unlocked;
};

// The unlock screen's "Use a different account": forgets the stored active account (a failure is ignored) and gives
// the route that replaces the current one.
AuthRoute use_different_account(ui::App& app);

}  // namespace quorvane::screens::auth
