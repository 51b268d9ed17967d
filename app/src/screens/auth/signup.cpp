/*
 * Builds the sign-up form, carries out its submit and tracks how the chosen server takes new
 * accounts. A submit resolves the server, calls the sign-up service, hands the answer to the
 * login-success handling and reports one outcome back to the form. Separately, the screen observes
 * the form and runs refresh_registration on each change, which asks the server again only when the
 * address or CA file differs from the last pair. Both paths resolve the fields through
 * chosen_server, so they read the same text as the same server.
 */
#include "quorvane/screens/auth/signup.hpp"

#include <optional>
#include <utility>

#include "quorvane/screens/auth/validation.hpp"
#include "quorvane/services/auth/signup.hpp"
#include "quorvane/services/http/api_client.hpp"
#include "quorvane/services/session/login_success.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::auth {

namespace session = quorvane::services::session;
namespace signin = quorvane::services::auth::signin;
using quorvane_core::fail;
using quorvane_core::Result;
using ui_primitives::form::FormField;
using ui_primitives::form::SharedText;

// There is no default case, so a compiler that checks switches can point out a newly added field.
// The "?" is reached only by a value outside the enumerators.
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
        case SignupField::Server:
            return "Server";
        case SignupField::CaFile:
            return "CaFile";
        case SignupField::InviteCode:
            return "InviteCode";
    }
    return "?";
}

namespace {

using SignupFormField = FormField<SignupFormValues>;

// Turns a member pointer into the getter and setter a form field needs:
// plain(&SignupFormValues::email) reads v.email and moves typed text into it. It is for ordinary
// strings only; the two SecretText members go through secret_field.
SignupFormField plain(std::string SignupFormValues::*member) {
    return SignupFormField([member](const SignupFormValues& v) { return v.*member; },
                           [member](SignupFormValues& v, std::string text) { v.*member = std::move(text); });
}

// The values are taken by value because they must outlive the suspension, and the form weakly
// because the user may leave meanwhile. Both ways out hand exactly one outcome to complete_submit;
// a new early return has to do the same.
ui::Task<void> signup_submit(SignupFormValues values, ui::WeakEntity<SignupForm> form, ui::App& app) {
    // The field's rule has passed, so the address is one the check takes.
    auto chosen = chosen_server(values.server, values.ca_file);
    if (!chosen) {
        form.update(app,
                    [&](SignupForm& f, ui::Context<SignupForm>& cx) { f.complete_submit(fail(chosen.error()), cx); });
        co_return;
    }
    // There are two levels here: a failed result was an unusable address and has returned above,
    // while an empty optional means the default server. It is kept in a local because the client
    // and the login handling both need it.
    const std::optional<shared::http_client::ServerChoice> server = std::move(*chosen);
    // The confirmation is not sent.
    auto running =
        services::auth::signup::signup({std::move(values.username),
                                        std::move(values.email),
                                        std::move(values.password).take(),
                                        {},
                                        std::move(values.invite_code)},
                                       services::http::client_for_server(app, server), app.background_executor());
    // What follows the wait does not depend on the form still existing: the login handling works
    // on the app, and only the final report goes through the weak handle.
    auto created = co_await std::move(running);
    // Starts as success and is overwritten only by a failure, so an untouched outcome means that
    // the account was created and the login was handled.
    Result<void> outcome;
    if (!created) {
        // A refused certificate gets its own text; when there is none, the service's error is
        // passed on unchanged.
        auto refusal = certificate_refusal_text(created.error());
        outcome = refusal ? fail(std::move(*refusal)) : fail(created.error());
    } else if (auto stored = session::handle_login_success(app, created->response, created->crypto_params, server);
               !stored) {
        // The sign-up itself has succeeded by now, so this error concerns only the handling of the
        // login on this device.
        outcome = fail(stored.error());
    }
    form.update(app, [&](SignupForm& f, ui::Context<SignupForm>& cx) { f.complete_submit(std::move(outcome), cx); });
}

}  // namespace

ui::Entity<SignupForm> build_signup_form(ui::App& app, InputFactory input_factory) {
    // Of the two flags, the first is true for just the two password inputs and the second for just
    // the username, which takes the focus first.
    auto username = make_input(app, input_factory, {"you", false, true});
    auto email = make_input(app, input_factory, {"you@example.com", false, false});
    auto password = make_input(app, input_factory, {kPasswordPlaceholder, true, false});
    auto confirmation = make_input(app, input_factory, {kPasswordPlaceholder, true, false});
    auto server = make_input(app, input_factory, {kDefaultServerPlaceholder, false, false});
    auto ca_file = make_input(app, input_factory, {kNoCaFilePlaceholder, false, false});
    // This field gets no rule below, so an empty code does not hold up the submit.
    auto invite_code = make_input(app, input_factory, {"", false, false});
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
                           // The rule compares with the password held in the same set of values,
                           // so its result can change when the other field is edited.
                           return as_message(confirmation_error(text, values.password.view()));
                       })
                       .input(confirmation))
            .field(SignupField::Server, plain(&SignupFormValues::server)
                                            .validate([](std::string_view text, const SignupFormValues&) {
                                                // There is no required() here, unlike the fields
                                                // above: an empty address is valid and stands for
                                                // the default server.
                                                return server_field_message(text);
                                            })
                                            .input(server))
            .field(SignupField::CaFile, plain(&SignupFormValues::ca_file)
                                            .validate([](std::string_view text, const SignupFormValues& values) {
                                                // The server text is passed along because whether a
                                                // CA file is acceptable is judged together with the
                                                // server it is for.
                                                return ca_file_field_message(text, values.server);
                                            })
                                            .input(ca_file))
            .field(SignupField::InviteCode, plain(&SignupFormValues::invite_code).input(invite_code))
            .on_submit_task([](SignupFormValues values, ui::WeakEntity<SignupForm> form, ui::App& a) {
                return signup_submit(std::move(values), std::move(form), a);
            })
            .finish(cx);
    });
}

// The form is made first, because the screen stores it and observes it while being built.
ui::Entity<SignupScreen> SignupScreen::create(ui::App& app, InputFactory input_factory) {
    auto form = build_signup_form(app, std::move(input_factory));
    auto entity = app.make_entity<SignupScreen>([&](ui::Context<SignupScreen>& cx) {
        SignupScreen screen;
        screen.form = form;
        // Runs on every change the form reports, not just edits of the server fields, and relies
        // on refresh_registration returning early when the address is the same. The notify passes
        // form changes on to whoever observes the screen.
        cx.observe(form, [](SignupScreen& s, auto, ui::Context<SignupScreen>& c) {
              s.refresh_registration(c);
              c.notify();
          }).detach();
        return screen;
    });
    // The observer reacts only to later changes; without this first call the mode would stay
    // unknown until the form was touched.
    entity.update(app, [](SignupScreen& s, ui::Context<SignupScreen>& cx) { s.refresh_registration(cx); });
    return entity;
}

void SignupScreen::toggle_advanced(ui::Context<SignupScreen>& cx) {
    advanced_open = !advanced_open;
    cx.notify();
}

// registration_server serves as the key of both the request and the answer: it is set before the
// read starts and compared again when the answer arrives.
void SignupScreen::refresh_registration(ui::Context<SignupScreen>& cx) {
    const SignupFormValues& values = form->read(cx.app()).values;
    auto chosen = chosen_server(values.server, values.ca_file);
    if (!chosen) {
        // No server is named: the field says why at the submit, which nothing blocks meanwhile.
        if (registration_server) {
            // With the key cleared, an answer still on its way no longer matches and is dropped.
            // The surrounding test keeps an address that stays invalid from notifying again on
            // each change.
            registration_server.reset();
            registration.reset();
            cx.notify();
        }
        return;
    }
    std::optional<shared::http_client::ServerChoice> server = std::move(*chosen);
    std::pair<std::string, std::string> address;
    // The default server gives {"", ""} and a server without a CA file gives {base_url, ""}. An
    // empty pair still differs from no pair at all, so the first call on a new screen does go on
    // to read the mode.
    if (server) address = {server->base_url, server->ca_file.value_or(std::string())};
    if (registration_server == address) return;
    // Recorded before the request, so form changes during the read find the same pair and start no
    // second one. The old mode is cleared with it, as it belonged to another server.
    registration_server = address;
    registration.reset();
    cx.notify();
    auto client = services::http::client_for_server(cx.app(), std::move(server));
    // Without a client the mode stays unknown, and the recorded pair keeps this from being tried
    // again until the address changes.
    if (!client) return;
    cx.spawn([client = std::move(client), address = std::move(address)](ui::WeakEntity<SignupScreen> self,
                                                                        ui::App& app) -> ui::Task<void> {
          auto reading = services::auth::signup::registration_mode(client);
          auto mode = co_await std::move(reading);
          self.update(app, [&](SignupScreen& s, ui::Context<SignupScreen>& c) {
              // If the field goes from server A to server B while A is being read, the key is B by
              // now and A's answer is dropped; B has a read of its own.
              if (s.registration_server != address) return;
              // The mode was reset before the read, so after a failure invite_needed and
              // registration_closed are both false and the submit is not blocked.
              if (!mode) {
                  QLOG_ERROR("quorvane::screens::auth::signup", "failed to read how the server takes new accounts: {}",
                             mode.error());
                  return;
              }
              s.registration = *mode;
              c.notify();
          });
      }).detach();
}

}  // namespace quorvane::screens::auth
