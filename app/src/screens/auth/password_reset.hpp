#pragma once
// The password reset dialog's state and its work, drawing nothing: the form (reset token, new password, its
// confirmation), the reset on the account server and the local commit of the new key material.
//
// What the reset is for (the account, its vault and the vault key) is taken once, when the form is submitted, and
// every later step uses that: the live account may be switched or everything locked while the server answers, and
// the new key material belongs to the account it was made for, whose password the server has already changed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/screens/auth/inputs.hpp"
#include "quorvane/screens/auth/secret_text.hpp"
#include "quorvane/services/auth/signin.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "ui_framework/entity.hpp"
#include "ui_framework/task.hpp"
#include "ui_primitives/form/form_controller.hpp"

namespace quorvane::screens::auth {

enum class PasswordResetField : std::uint8_t { Token, Password, ConfirmPassword };
std::string_view name_of(PasswordResetField field);

struct PasswordResetFormValues {
    std::string token;
    SecretText password;
    SecretText confirm_password;
};
using PasswordResetForm = ui_primitives::form::FormController<PasswordResetField, PasswordResetFormValues>;

inline constexpr std::string_view kPasswordResetDone = "Password reset. Your vault remains accessible.";

// The account, vault and vault key a reset is for, taken from the live session when the form is submitted.
struct ResetTarget {
    quorvane_core::Uuid account_id;
    quorvane_core::Uuid vault_id;
    quorvane_core::SecureBytes vault_key;
};
// An error when no account and vault are live (the dialog exists only while one is).
quorvane_core::Result<ResetTarget> capture_reset_target(ui::App& app);

// The reset for `target`: the service (on the background executor; it writes nothing), then, on the UI thread and
// under the database lock, the account row, the vault's sealed key and the key-chain account key in one unit (the
// key-chain entry restored when the commit fails). Reads nothing of the live session.
ui::Task<quorvane_core::Result<void>> run_password_reset(ui::App& app, ResetTarget target,
                                                         PasswordResetFormValues values,
                                                         services::auth::signin::HttpClientPtr client);

class PasswordResetDialog {
public:
    static ui::Entity<PasswordResetDialog> create(ui::App& app, InputFactory input_factory = {});

    bool succeeded() const { return *succeeded_; }

    std::optional<ui::Entity<PasswordResetForm>> form;

private:
    // Shared with the form's submit, which refuses to run again once a reset is committed: a second run would
    // change the password again with the same token.
    std::shared_ptr<bool> succeeded_ = std::make_shared<bool>(false);
};

}  // namespace quorvane::screens::auth
