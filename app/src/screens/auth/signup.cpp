#include "quorvane/screens/auth/signup.hpp"

#include <optional>
#include <utility>

#include "quorvane/screens/auth/validation.hpp"
#include "quorvane/services/auth/signup.hpp"
#include "quorvane/services/http/api_client.hpp"
#include "quorvane/services/session/login_success.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::auth {

namespace session = quorvane::services::session;
namespace signin = quorvane::services::auth::signin;
using quorvane_core::fail;
using quorvane_core::Result;
using ui_primitives::form::FormField;
using ui_primitives::form::SharedText;

std::string_view name_of(SignupField field) {
    switch (field) {
        case SignupField::Username:
            return "Username";
        case SignupField::Email:
            return "Email";
        case SignupField::Password:
            return "Password";
        case SignupField::ConfirmPassword:
            return "ConfirmPassword";
    }
    return "?";
}

namespace {

using SignupFormField = FormField<SignupFormValues>;

SignupFormField plain(std::string SignupFormValues::*member) {
    return SignupFormField([member](const SignupFormValues& v) { return v.*member; },
                           [member](SignupFormValues& v, std::string text) { v.*member = std::move(text); });
}

ui::Task<void> signup_submit(SignupFormValues values, ui::WeakEntity<SignupForm> form, ui::App& app,
                             signin::HttpClientPtr client) {
    // The confirmation is not sent.
    auto running = services::auth::signup::signup(
        {std::move(values.username), std::move(values.email), std::move(values.password).take(), {}, {}},
        std::move(client), app.background_executor());
    auto created = co_await std::move(running);
    Result<void> outcome;
    if (!created) {
        outcome = fail(created.error());
    } else if (auto stored = session::handle_login_success(app, created->response, created->crypto_params); !stored) {
        outcome = fail(stored.error());
    }
    form.update(app, [&](SignupForm& f, ui::Context<SignupForm>& cx) { f.complete_submit(std::move(outcome), cx); });
}

}  // namespace

ui::Entity<SignupForm> build_signup_form(ui::App& app, InputFactory input_factory) {
    auto username = make_input(app, input_factory, {"you", false, true});
    auto email = make_input(app, input_factory, {"you@example.com", false, false});
    auto password = make_input(app, input_factory, {kPasswordPlaceholder, true, false});
    auto confirmation = make_input(app, input_factory, {kPasswordPlaceholder, true, false});
    // The build's server, whatever server an account live meanwhile uses.
    auto client = services::http::client_for_server(app);
    return app.make_entity<SignupForm>([&](ui::Context<SignupForm>& cx) {
        return SignupForm(SignupFormValues{})
            .field(SignupField::Username, plain(&SignupFormValues::username)
                                              .required("Username is required")
                                              .validate([](std::string_view text, const SignupFormValues&) {
                                                  return as_message(username_error(text));
                                              })
                                              .input(username))
            .field(SignupField::Email, plain(&SignupFormValues::email)
                                           .required("Email is required")
                                           .validate([](std::string_view text, const SignupFormValues&) {
                                               return as_message(email_error(text));
                                           })
                                           .input(email))
            .field(SignupField::Password, secret_field(&SignupFormValues::password)
                                              .required("Password is required")
                                              .validate([](std::string_view text, const SignupFormValues&) {
                                                  return as_message(password_length_error(text));
                                              })
                                              .input(password))
            .field(SignupField::ConfirmPassword,
                   secret_field(&SignupFormValues::confirm_password)
                       .required("Confirm your password")
                       .validate([](std::string_view text, const SignupFormValues& values) {
                           return as_message(confirmation_error(text, values.password.view()));
                       })
                       .input(confirmation))
            .on_submit_task([client](SignupFormValues values, ui::WeakEntity<SignupForm> form, ui::App& a) {
                return signup_submit(std::move(values), std::move(form), a, client);
            })
            .finish(cx);
    });
}

}  // namespace quorvane::screens::auth
