#pragma once
// The sign-in screen's state and everything behind it that draws nothing: the credentials form and the second-factor
// form with their rules, the prefill of the identifier, both submits, the mapping of their failures, the switch
// between the two steps, and the remembered accounts with their removal.
//
// The screen's view owns one `SigninScreen` entity and reads its fields; the forms hold the screen weakly, so a
// screen that is left is never kept alive by a running submit and a late result is dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/screens/auth/inputs.hpp"
#include "quorvane/screens/auth/route.hpp"
#include "quorvane/screens/auth/secret_text.hpp"
#include "quorvane/services/auth/signin.hpp"
#include "quorvane/services/session/accounts.hpp"
#include "quorvane/shared/http_client/server_address.hpp"
#include "quorvane_core/lib/error.hpp"
#include "ui_framework/entity.hpp"
#include "ui_primitives/form/form_controller.hpp"

namespace quorvane::screens::auth {

using quorvane_core::Error;
using quorvane_core::Result;
using services::session::Account;

enum class SigninField : std::uint8_t { Identifier, Password, Server, CaFile };
enum class TotpField : std::uint8_t { Code };
std::string_view name_of(SigninField field);
std::string_view name_of(TotpField field);

struct SigninFormValues {
    std::string identifier;
    SecretText password;
    // The "Server" field under "Advanced": empty for the build's default server.
    std::string server;
    // The "CA file" field beside it: a private CA's certificates trusted for that server; empty for none.
    std::string ca_file;
};
struct TotpFormValues {
    std::string code;
};

using SigninForm = ui_primitives::form::FormController<SigninField, SigninFormValues>;
using TotpForm = ui_primitives::form::FormController<TotpField, TotpFormValues>;

inline constexpr std::string_view kOfflineSigninMessage =
    "We couldn't sign you in because we couldn't reach the server. Check that you're online and try again. If this "
    "keeps happening, contact support.";
inline constexpr std::string_view kMfaSessionExpired = "MFA session expired";

// A request URL as the logs may show it: a key-derivation parameter lookup ("/auth/params/<segment>") names the
// identifier, so it is written "{scheme}://{host}[:{port}]/auth/params/<identifier>"; any other URL, or one that
// does not parse or has no host, is returned unchanged.
std::string mask_request_url(std::string_view url);

// Every failure of either sign-in submit passes through here before a form shows it. A request whose sending failed
// (no reply arrived) is logged as "Sign in request failed: {method} {url} failed: {innermost cause}" with the URL
// masked, and becomes the offline message, unless the server's certificate was refused, which is said with its
// reason (`certificate_refusal_text`); any other error is logged with its whole chain ("Sign in failed: "),
// parameter lookups masked there too, and returned unchanged.
Error map_signin_submit_error(const Error& error);

class SigninScreen {
public:
    // Builds the inputs and both forms, loads the remembered accounts and takes the pending identifier to prefill
    // (once: the next screen starts empty); when it names a remembered account whose server is not the default,
    // the "Server" and "CA file" fields are prefilled with that server's and "Advanced" starts open.
    static ui::Entity<SigninScreen> create(ui::App& app, InputFactory input_factory = {});

    // "Use a different account" in the code step: back to empty credentials, no errors in either form.
    void use_different_account(ui::Context<SigninScreen>& cx);

    // The reload after a sign-in answer.
    void reload_remembered_accounts(ui::Context<SigninScreen>& cx);

    // "Advanced" opened or closed.
    void toggle_advanced(ui::Context<SigninScreen>& cx);

    // A removed account leaves the list.
    void forget_account(const Uuid& account_id, ui::Context<SigninScreen>& cx);

    std::vector<Account> remembered_accounts;
    std::optional<std::string> pending_mfa_state_id;
    // The key material of the credential step, kept for the code step; never looked into here.
    std::optional<services::auth::signin::CryptoParams> pending_crypto;
    // The server the credential step went to, kept for the code step (none: the build's default).
    std::optional<shared::http_client::ServerChoice> pending_server;
    std::optional<ui::Entity<SigninForm>> signin_form;
    std::optional<ui::Entity<TotpForm>> totp_form;
    bool awaiting_totp = false;
    bool advanced_open = false;
};

// A remembered account's row was clicked: an unlocked account becomes the live one (a failure is logged, "failed to
// return to unlocked account: ", and nothing changes); for a locked one the route the shell's router replaces the
// current one with is returned.
std::optional<AuthRoute> open_remembered_account(ui::App& app, const Account& account);

// Whether the account's vaults hold operations not yet pushed to the server (a failed read counts as none).
bool has_unsynced_changes(ui::App& app, const Uuid& account_id);

// The removal confirmation's message, with the name as it is to be shown (already shortened).
std::string removal_confirmation_message(std::string_view display_name, bool unsynced_changes);

// Forgets a remembered account on this device: under the database lock, the active-account entry (when it names the
// account), its token issue time and its row (the rows tied to it go with it) in one transaction; after the commit
// its key-chain entries, a failure of which is logged only. An unlocked account is locked afterwards. A database
// failure is logged ("Failed to remove remembered account: ") and changes nothing; the result says whether the
// account was removed.
bool remove_remembered_account(ui::App& app, const Uuid& account_id);

}  // namespace quorvane::screens::auth
