#pragma once
// The sign-up form: username, e-mail address and the password typed twice, checked on the device, then the account
// created by the sign-up service and made live by the login-success handling, which moves the application on.

#include <cstdint>
#include <string>
#include <string_view>

#include "quorvane/screens/auth/inputs.hpp"
#include "quorvane/screens/auth/secret_text.hpp"
#include "ui_framework/entity.hpp"
#include "ui_primitives/form/form_controller.hpp"

namespace quorvane::screens::auth {

enum class SignupField : std::uint8_t { Username, Email, Password, ConfirmPassword };
std::string_view name_of(SignupField field);

struct SignupFormValues {
    std::string username;
    std::string email;
    SecretText password;
    SecretText confirm_password;
};
using SignupForm = ui_primitives::form::FormController<SignupField, SignupFormValues>;

// The four inputs (the username one takes the focus first) bound to a form that validates after the first submit.
// Its submit runs the sign-up service with the values as typed (the service trims them), then the login-success
// handling; either failure's outermost message is the form-level error.
ui::Entity<SignupForm> build_signup_form(ui::App& app, InputFactory input_factory = {});

}  // namespace quorvane::screens::auth
