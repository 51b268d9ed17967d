#pragma once
// The authentication shell's routes and the choice of the first one.
//
// The shell is built each time the application enters the authentication route (start-up, locking everything,
// adding an account). It opens the unlock screen for the stored active account only when this device can still
// unlock it offline: the account's device token, the device signing key, the token's issue time and the account row
// must all be there. Anything else, failures included, opens the sign-in screen without a word: the user can always
// sign in again, and a start-up message about a half-forgotten account would only confuse.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quorvane_core/lib/uuid.hpp"
#include "ui_framework/entity.hpp"
#include "ui_primitives/router/router.hpp"

namespace quorvane::screens::auth {

using quorvane_core::Uuid;

// The route of the authentication shell's router. Two routes are equal when they are the same screen and, for the
// unlock screen, name the same account, so navigating to the current route does nothing.
struct AuthRoute {
    struct SigninScreen {
        bool operator==(const SigninScreen&) const = default;
    };
    struct SignupScreen {
        bool operator==(const SignupScreen&) const = default;
    };
    struct UnlockScreen {
        Uuid account_id;
        bool operator==(const UnlockScreen&) const = default;
    };

    std::variant<SigninScreen, SignupScreen, UnlockScreen> value;

    static AuthRoute signin() { return {SigninScreen{}}; }
    static AuthRoute signup() { return {SignupScreen{}}; }
    static AuthRoute unlock(const Uuid& account_id) { return {UnlockScreen{account_id}}; }

    // The one-byte tag: 0 sign-in, 1 sign-up, 2 unlock.
    std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }
    // The account of an unlock route; none for the other two.
    std::optional<Uuid> unlock_account() const;

    bool operator==(const AuthRoute&) const = default;
};

}  // namespace quorvane::screens::auth

template <>
struct ui_primitives::router::RouteTraits<quorvane::screens::auth::AuthRoute> {
    static constexpr std::string_view full_name = "quorvane::screens::auth::AuthRoute";
};

namespace quorvane::screens::auth {

// The shell's first route, decided under one hold of the database lock (the key-chain reads and the signing-key
// lookup included, so nothing else uses the database meanwhile). Writes only in three cases: a missing device token
// forgets the stored active account; a missing signing key or an unreadable token issue time marks the account as
// needing a full sign-in and, once that is stored, forgets the active account. Never fails, never logs, never waits
// on a key-chain prompt (a locked key chain is reported by the store as an error, which leads to sign-in).
AuthRoute decide_start_route(ui::App& app);

// Builds the shell's router on `start` with empty history and a 200 ms default transition, and installs it as the
// application's router of `AuthRoute`, replacing the router of any earlier shell, so navigations always reach the
// shell built last. The views register their factories on the returned entity.
ui::Entity<ui_primitives::router::Router<AuthRoute>> install_auth_router(ui::App& app, AuthRoute start);

// A navigation between the authentication screens, through the installed router with its default transition:
// "Create one" and "Sign in" push, a locked remembered account and "Use a different account" replace.
void navigate_auth(ui::App& app, const AuthRoute& route, ui_primitives::router::NavigationKind kind);

// The account "Back to vault" returns to: the registry's active account while it is still unlocked, else the first
// unlocked one; none when nothing is unlocked (the registry is created empty when missing).
std::optional<Uuid> back_to_vault_target(ui::App& app);

// "Back to vault": switches to `back_to_vault_target`, logging a failure ("failed to return to unlocked account: ")
// under this module's target; nothing happens without an unlocked account.
void back_to_vault(ui::App& app);

// The legal footer's pages: the product site's base address followed by "/terms" and "/privacy".
std::string terms_of_service_url();
std::string privacy_policy_url();

}  // namespace quorvane::screens::auth
