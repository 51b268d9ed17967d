#include "quorvane/screens/auth/signin.hpp"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "quorvane/screens/auth/validation.hpp"
#include "quorvane/services/http/api_client.hpp"
#include "quorvane/services/session/login_success.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::auth {

namespace db = quorvane::shared::db;
namespace kv = quorvane::shared::kv;
namespace session = quorvane::services::session;
namespace signin = quorvane::services::auth::signin;
using quorvane_core::fail;
using shared::http_client::ServerChoice;
using ui_primitives::form::FormField;
using ui_primitives::form::SharedText;

std::string_view name_of(SigninField field) {
    switch (field) {
        case SigninField::Identifier:
            return "Identifier";
        case SigninField::Password:
            return "Password";
        case SigninField::Server:
            return "Server";
        case SigninField::CaFile:
            return "CaFile";
    }
    return "?";
}
std::string_view name_of(TotpField) { return "Code"; }

namespace {

constexpr std::string_view kParamsPath = "/auth/params/";
constexpr std::string_view kMaskedIdentifier = "<identifier>";

// Every "/auth/params/<segment>" of a text with the segment replaced: for log lines quoting a whole error chain.
std::string mask_params_segments(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(kParamsPath, from);
        if (at == std::string_view::npos) break;
        const std::size_t start = at + kParamsPath.size();
        std::size_t end = start;
        while (end < text.size() && text.find_first_of(" \t\r\n?#\"'", end) != end) ++end;
        out.append(text.substr(from, start - from));
        out.append(kMaskedIdentifier);
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

// A request whose sending failed: the HTTP layer's error reads "{method} {url} failed" over the transport's cause.
struct FailedRequest {
    std::string method;
    std::string url;
    const Error* cause;
};

std::optional<FailedRequest> find_failed_request(const Error& error) {
    constexpr std::string_view kFailed = " failed";
    for (const Error* link = &error; link != nullptr; link = link->cause()) {
        if (link->cause() == nullptr) break;
        const std::string_view message = link->message();
        if (!message.ends_with(kFailed)) continue;
        for (const auto method : {services::http::HttpRequestMethod::Get, services::http::HttpRequestMethod::Post}) {
            const std::string name(services::http::to_string(method));
            if (message.starts_with(name + " ") && message.size() > name.size() + 1 + kFailed.size()) {
                std::string url(message.substr(name.size() + 1, message.size() - name.size() - 1 - kFailed.size()));
                if (url.find(' ') != std::string::npos) continue;
                return FailedRequest{name, std::move(url), &link->root_cause()};
            }
        }
    }
    return std::nullopt;
}

// The server recorded for the remembered account named `identifier` (its username), none for the default or for no
// such account; a failed read is logged and counts as the default.
std::optional<ServerChoice> server_of_remembered(ui::App& app, const std::vector<Account>& accounts,
                                                 std::string_view identifier) {
    const auto account = std::ranges::find_if(accounts, [&](const Account& a) { return a.username == identifier; });
    if (account == accounts.end()) return std::nullopt;
    auto server = session::recorded_account_server(app, account->id);
    if (!server) {
        QLOG_ERROR("quorvane::screens::auth::signin", "failed to read the account's server: {}", server.error());
        return std::nullopt;
    }
    return std::move(*server);
}

template <typename V>
FormField<V> text_field(std::string V::*member) {
    return FormField<V>([member](const V& v) { return v.*member; },
                        [member](V& v, std::string text) { v.*member = std::move(text); });
}

// Both submits end the same way: the screen (when still there) reloads its accounts after a login-success answer,
// and the form (when still there) completes with the mapped error.
template <typename Form>
void complete(ui::App& app, const ui::WeakEntity<Form>& form, Result<void> outcome) {
    form.update(app, [&](Form& f, ui::Context<Form>& cx) { f.complete_submit(std::move(outcome), cx); });
}

Result<void> store_login(ui::App& app, const ui::WeakEntity<SigninScreen>& screen, signin::LoginSuccess login,
                         const std::optional<ServerChoice>& server) {
    Result<void> outcome;
    if (auto stored = session::handle_login_success(app, login.response, login.crypto_params, server); !stored) {
        outcome = fail(map_signin_submit_error(stored.error()));
    }
    screen.update(app, [](SigninScreen& s, ui::Context<SigninScreen>& cx) { s.reload_remembered_accounts(cx); });
    return outcome;
}

ui::Task<void> credentials_submit(SigninFormValues values, ui::WeakEntity<SigninForm> form, ui::App& app,
                                  ui::WeakEntity<SigninScreen> screen) {
    // The field's rule has passed, so the address is one the check takes.
    auto chosen = chosen_server(values.server, values.ca_file);
    if (!chosen) {
        complete(app, form, fail(chosen.error()));
        co_return;
    }
    const std::optional<ServerChoice> server = std::move(*chosen);
    auto client = services::http::client_for_server(app, server);
    auto running = signin::signin(std::move(values.identifier), std::move(values.password).take(), std::move(client),
                                  app.background_executor());
    auto answer = co_await std::move(running);
    Result<void> outcome;
    if (!answer) {
        outcome = fail(map_signin_submit_error(answer.error()));
    } else if (auto* login = std::get_if<signin::LoginSuccess>(&answer->value)) {
        outcome = store_login(app, screen, std::move(*login), server);
    } else {
        auto& totp = std::get<signin::SigninOutcome::TotpRequired>(answer->value);
        screen.update(app, [&](SigninScreen& s, ui::Context<SigninScreen>& cx) {
            s.awaiting_totp = true;
            s.pending_server = server;
            s.pending_mfa_state_id = std::move(totp.mfa_state_id);
            s.pending_crypto = std::move(totp.crypto_params);
            cx.notify();
        });
    }
    complete(app, form, std::move(outcome));
}

ui::Task<void> code_submit(TotpFormValues values, ui::WeakEntity<TotpForm> form, ui::App& app,
                           ui::WeakEntity<SigninScreen> screen) {
    std::optional<std::pair<std::string, signin::CryptoParams>> pending;
    std::optional<ServerChoice> server;
    screen.update(app, [&](SigninScreen& s, ui::Context<SigninScreen>&) {
        server = s.pending_server;
        if (s.pending_mfa_state_id && s.pending_crypto) {
            pending.emplace(*s.pending_mfa_state_id,
                            signin::CryptoParams{s.pending_crypto->kdf, s.pending_crypto->verification_blob,
                                                 s.pending_crypto->enc_key.clone()});
        }
    });
    if (!pending) {
        complete(app, form, fail(std::string(kMfaSessionExpired)));
        co_return;
    }
    auto sending =
        signin::complete_totp_login(std::move(pending->first), std::move(values.code), std::move(pending->second),
                                    services::http::client_for_server(app, server));
    auto answer = co_await std::move(sending);
    Result<void> outcome;
    if (!answer) {
        outcome = fail(map_signin_submit_error(answer.error()));
    } else {
        outcome = store_login(app, screen, std::move(*answer), server);
    }
    complete(app, form, std::move(outcome));
}

}  // namespace

std::string mask_request_url(std::string_view url) {
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return std::string(url);
    if (!parsed.path(QUrl::FullyEncoded).startsWith(QString::fromUtf8(kParamsPath))) return std::string(url);
    std::string host = parsed.host(QUrl::FullyEncoded).toStdString();
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    std::string masked = parsed.scheme().toStdString() + "://" + host;
    if (parsed.port() != -1) masked += ":" + std::to_string(parsed.port());
    masked += kParamsPath;
    masked += kMaskedIdentifier;
    return masked;
}

Error map_signin_submit_error(const Error& error) {
    if (auto request = find_failed_request(error)) {
        QLOG_ERROR("quorvane::screens::auth::signin", "Sign in request failed: {} {} failed: {}", request->method,
                   mask_request_url(request->url), mask_params_segments(request->cause->message()));
        if (auto refusal = certificate_refusal_text(error)) return Error(std::move(*refusal));
        return Error(std::string(kOfflineSigninMessage));
    }
    QLOG_ERROR("quorvane::screens::auth::signin", "Sign in failed: {}", mask_params_segments(error.chain_text()));
    return error;
}

ui::Entity<SigninScreen> SigninScreen::create(ui::App& app, InputFactory input_factory) {
    return app.make_entity<SigninScreen>([&](ui::Context<SigninScreen>& cx) {
        SigninScreen screen;
        auto identifier = make_input(app, input_factory, {"you@example.com", false, true});
        auto password = make_input(app, input_factory, {kPasswordPlaceholder, true, false});
        auto code = make_input(app, input_factory, {"000000", false, true});
        auto server = make_input(app, input_factory, {kDefaultServerPlaceholder, false, false});
        auto ca_file = make_input(app, input_factory, {kNoCaFilePlaceholder, false, false});
        const auto weak_screen = cx.weak_entity();

        screen.signin_form = app.make_entity<SigninForm>([&](ui::Context<SigninForm>& form_cx) {
            return SigninForm(SigninFormValues{})
                .field(SigninField::Identifier, text_field(&SigninFormValues::identifier)
                                                    .required("Email or username is required")
                                                    .input(identifier))
                .field(SigninField::Password, secret_field(&SigninFormValues::password)
                                                  .required("Password is required")
                                                  .validate([](std::string_view text, const SigninFormValues&) {
                                                      return as_message(password_length_error(text));
                                                  })
                                                  .input(password))
                .field(SigninField::Server, text_field(&SigninFormValues::server)
                                                .validate([](std::string_view text, const SigninFormValues&) {
                                                    return server_field_message(text);
                                                })
                                                .input(server))
                .field(SigninField::CaFile, text_field(&SigninFormValues::ca_file)
                                                .validate([](std::string_view text, const SigninFormValues& values) {
                                                    return ca_file_field_message(text, values.server);
                                                })
                                                .input(ca_file))
                .on_submit_task([weak_screen](SigninFormValues values, ui::WeakEntity<SigninForm> form, ui::App& a) {
                    return credentials_submit(std::move(values), std::move(form), a, weak_screen);
                })
                .finish(form_cx);
        });
        screen.totp_form = app.make_entity<TotpForm>([&](ui::Context<TotpForm>& form_cx) {
            return TotpForm(TotpFormValues{})
                .field(TotpField::Code, text_field(&TotpFormValues::code)
                                            .required("Code is required")
                                            .len(6, "Enter a 6-digit code")
                                            .input(code))
                .on_submit_task([weak_screen](TotpFormValues values, ui::WeakEntity<TotpForm> form, ui::App& a) {
                    return code_submit(std::move(values), std::move(form), a, weak_screen);
                })
                .finish(form_cx);
        });

        screen.remembered_accounts = session::list_remembered_accounts(app);
        if (auto* pending = app.try_global<session::PendingSigninIdentifier>()) {
            auto identifier_text = std::move(pending->identifier);
            app.remove_global<session::PendingSigninIdentifier>();
            if (identifier_text) {
                const std::optional<ServerChoice> remembered_server =
                    server_of_remembered(app, screen.remembered_accounts, *identifier_text);
                screen.signin_form->update(app, [&](SigninForm& form, ui::Context<SigninForm>& form_cx) {
                    (void)form.set_value(SigninField::Identifier, *identifier_text, form_cx);
                    if (remembered_server) {
                        (void)form.set_value(SigninField::Server, remembered_server->base_url, form_cx);
                        if (remembered_server->ca_file)
                            (void)form.set_value(SigninField::CaFile, *remembered_server->ca_file, form_cx);
                    }
                });
                screen.advanced_open = remembered_server.has_value();
            }
        }
        return screen;
    });
}

void SigninScreen::use_different_account(ui::Context<SigninScreen>& cx) {
    awaiting_totp = false;
    pending_mfa_state_id.reset();
    signin_form->update(cx.app(), [](SigninForm& form, ui::Context<SigninForm>& form_cx) { form.reset(form_cx); });
    totp_form->update(cx.app(), [](TotpForm& form, ui::Context<TotpForm>& form_cx) { form.reset(form_cx); });
    cx.notify();
}

void SigninScreen::toggle_advanced(ui::Context<SigninScreen>& cx) {
    advanced_open = !advanced_open;
    cx.notify();
}

void SigninScreen::reload_remembered_accounts(ui::Context<SigninScreen>& cx) {
    remembered_accounts = session::list_remembered_accounts(cx.app());
    cx.notify();
}

void SigninScreen::forget_account(const Uuid& account_id, ui::Context<SigninScreen>& cx) {
    std::erase_if(remembered_accounts, [&](const Account& account) { return account.id == account_id; });
    cx.notify();
}

std::optional<AuthRoute> open_remembered_account(ui::App& app, const Account& account) {
    if (!session::is_account_unlocked(app, account.id)) return AuthRoute::unlock(account.id);
    if (auto switched = session::switch_account(app, account.id); !switched) {
        QLOG_ERROR("quorvane::screens::auth::signin", "failed to return to unlocked account: {}", switched.error());
    }
    return std::nullopt;
}

bool has_unsynced_changes(ui::App& app, const Uuid& account_id) {
    auto connection = db::db_conn(app);
    auto count = connection->query_row(
        "SELECT COUNT(*) FROM sync_outbox WHERE vault_id IN (SELECT id FROM vaults WHERE account_id = ?1)",
        [](const db::Statement& row) { return row.column_int64(0); }, account_id);
    return count && *count > 0;
}

std::string removal_confirmation_message(std::string_view display_name, bool unsynced_changes) {
    std::string message = fmt::format("{} will be removed from your remembered accounts.", display_name);
    if (unsynced_changes) message += " Its unsynced changes will be lost.";
    return message;
}

bool remove_remembered_account(ui::App& app, const Uuid& account_id) {
    {
        auto connection = db::db_conn(app);
        auto removed = [&]() -> Result<void> {
            auto transaction = db::Transaction::begin(*connection);
            if (!transaction) return fail(transaction.error());
            auto active = kv::read_with_conn<Uuid>(*connection, kv::kActiveAccountKey);
            if (!active) return fail(active.error());
            if (*active && **active == account_id) {
                if (auto deleted = kv::delete_with_conn(*connection, kv::kActiveAccountKey); !deleted) return deleted;
            }
            auto deleted = connection->execute("DELETE FROM accounts WHERE id = ?1", account_id);
            if (!deleted) return fail(deleted.error());
            return transaction->commit();
        }();
        if (!removed) {
            QLOG_ERROR("quorvane::screens::auth::signin", "Failed to remove remembered account: {}", removed.error());
            return false;
        }
        // The row is gone, so the account cannot be unlocked any more whatever the key chain keeps; a leftover entry
        // is only clutter, logged for the record.
        if (auto material = session::delete_account_auth_material(*connection, account_id); !material) {
            QLOG_ERROR("quorvane::screens::auth::signin", "failed to delete removed account's key-chain entries: {}",
                       material.error());
        }
    }
    if (session::is_account_unlocked(app, account_id)) session::lock_account(app, account_id);
    return true;
}

}  // namespace quorvane::screens::auth
