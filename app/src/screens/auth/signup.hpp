#pragma once
// The sign-up form: username, e-mail address and the password typed twice, checked on the device, then the account
// created by the sign-up service and made live by the login-success handling, which moves the application on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quorvane/screens/auth/inputs.hpp"
#include "quorvane/screens/auth/secret_text.hpp"
#include "quorvane/services/auth/signup.hpp"
#include "ui_framework/entity.hpp"
#include "ui_primitives/form/form_controller.hpp"

namespace quorvane::screens::auth {

enum class SignupField : std::uint8_t { Username, Email, Password, ConfirmPassword, Server, CaFile, InviteCode };
std::string_view name_of(SignupField field);

struct SignupFormValues {
    std::string username;
    std::string email;
    SecretText password;
    SecretText confirm_password;
    // The "Server" field under "Advanced": empty for the build's default server.
    std::string server;
    // The "CA file" field beside it: a private CA's certificates trusted for that server; empty for none.
    std::string ca_file;
    // Shown and sent only while the server takes new accounts by invitation.
    std::string invite_code;
};
using SignupForm = ui_primitives::form::FormController<SignupField, SignupFormValues>;

// The inputs (the username one takes the focus first) bound to a form that validates after the first submit. Its
// submit runs the sign-up service against the server the "Server" field names (the build's default when empty),
// trusting the "CA file" field's certificates for it, with the values as typed (the service trims them), then the
// login-success handling, which records that server and CA file for the account; either failure's outermost message
// is the form-level error, but for a refused certificate, which is said with its reason.
ui::Entity<SignupForm> build_signup_form(ui::App& app, InputFactory input_factory = {});

// The sign-up screen's state: the form, the "Advanced" disclosure and how the chosen server takes new accounts
// (read from it when the screen opens and again whenever the "Server" field names another valid server).
class SignupScreen {
public:
    static ui::Entity<SignupScreen> create(ui::App& app, InputFactory input_factory = {});

    void toggle_advanced(ui::Context<SignupScreen>& cx);

    // Reads the registration mode of the server the field names, unless it is the one already read (or being
    // read); an answer for a server the field no longer names is dropped. A failed read, or an address the check
    // refuses, leaves the mode unknown (the server itself refuses a sign-up it does not take).
    void refresh_registration(ui::Context<SignupScreen>& cx);

    // What the screen shows: the invite field for an invitation-only server, the notice and a disabled submit for
    // a closed one.
    bool invite_needed() const { return registration == services::auth::signup::RegistrationMode::Invite; }
    bool registration_closed() const { return registration == services::auth::signup::RegistrationMode::Closed; }

    std::optional<ui::Entity<SignupForm>> form;
    bool advanced_open = false;
    std::optional<services::auth::signup::RegistrationMode> registration;
    // The normalised address the mode is for ("" for the default server) and the CA file it was read with; none while
    // the field names no server.
    std::optional<std::pair<std::string, std::string>> registration_server;
};

inline constexpr std::string_view kRegistrationClosedNotice =
    "Registration is closed on this server: it does not take new accounts.";

}  // namespace quorvane::screens::auth
