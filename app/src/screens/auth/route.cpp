/*
 * Chooses the first authentication screen, installs the router for these screens and leads back to
 * an unlocked vault. The start decision is a chain of checks on the stored account. For the device
 * token and the signing key, an error leaves the stored entries as they are, while a proven
 * absence changes them.
 */
#include "quorvane/screens/auth/route.hpp"

#include <string>

#include "quorvane/services/session/accounts.hpp"
#include "quorvane/services/session/device_signer.hpp"
#include "quorvane/services/session/device_token.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::auth {

namespace db = quorvane::shared::db;
namespace kv = quorvane::shared::kv;
namespace session = quorvane::services::session;

std::optional<Uuid> AuthRoute::unlock_account() const {
    if (const auto* unlock = std::get_if<UnlockScreen>(&value)) return unlock->account_id;
    return std::nullopt;
}

AuthRoute decide_start_route(ui::App& app) {
    auto connection = db::db_conn(app);
    // Two layers: the outer one is empty when the read failed, the inner one when no account is
    // stored. Either way the answer is sign-in and nothing is written.
    auto active = kv::read_with_conn<Uuid>(*connection, kv::kActiveAccountKey);
    if (!active || !*active) return AuthRoute::signin();
    const Uuid account_id = **active;

    auto token = kv::read_secure<session::DeviceToken>(kv::device_token_entry(account_id));
    // A failed read, such as one from a locked key chain, keeps the active account, so a later
    // start can still offer the unlock.
    if (!token) return AuthRoute::signin();
    if (!*token) {
        (void)kv::delete_with_conn(*connection, kv::kActiveAccountKey);
        return AuthRoute::signin();
    }

    // Only an online sign-in can bring back an account whose device material is gone; the active-account entry is
    // forgotten only once the account is marked, so a failed mark leaves the decision to the next start.
    auto needs_full_login = [&] {
        if (session::mark_account_full_login_with_conn(*connection, account_id)) {
            (void)kv::delete_with_conn(*connection, kv::kActiveAccountKey);
        }
        return AuthRoute::signin();
    };
    {
        // The signer proves the key is there and is released at once.
        auto signer = session::load_device_signer();
        // A failed lookup does not prove the key is gone, so the account is not marked; an empty
        // result does mark it.
        if (!signer) return AuthRoute::signin();
        if (!*signer) return needs_full_login();
    }
    if (!session::load_device_token_issued_at(*connection, account_id)) return needs_full_login();
    // Without an account row the answer is sign-in, and the active-account entry stays.
    if (!session::load_account_with_conn(*connection, account_id)) return AuthRoute::signin();
    return AuthRoute::unlock(account_id);
}

ui::Entity<ui_primitives::router::Router<AuthRoute>> install_auth_router(ui::App& app, AuthRoute start) {
    using AuthRouter = ui_primitives::router::Router<AuthRoute>;
    auto router = app.make_entity<AuthRouter>([&](ui::Context<AuthRouter>&) {
        AuthRouter built(std::move(start));
        built.set_default_transition(std::chrono::milliseconds(200));
        return built;
    });
    // Installed last, so the global router already has its start route and transition.
    ui_primitives::router::install_global_router(router, app);
    return router;
}

void navigate_auth(ui::App& app, const AuthRoute& route, ui_primitives::router::NavigationKind kind) {
    ui_primitives::router::RouterExt::router<AuthRoute>(app).navigate_with_transition(
        route, kind, ui_primitives::router::RouteTransition{}, app);
}

std::optional<Uuid> back_to_vault_target(ui::App& app) {
    const auto& registry = session::ensure_sessions(app);
    if (registry.sessions.empty()) return std::nullopt;
    // The active id may name an account that is no longer unlocked, so it counts only if its
    // session is present.
    if (registry.active && registry.sessions.contains(*registry.active)) return registry.active;
    // The empty case has returned above, so `begin()` can be read here.
    return registry.sessions.begin()->first;
}

void back_to_vault(ui::App& app) {
    const auto target = back_to_vault_target(app);
    if (!target) return;
    // A failure is logged and not passed on; the caller gets no result.
    if (auto switched = session::switch_account(app, *target); !switched) {
        QLOG_ERROR("quorvane::screens::auth", "failed to return to unlocked account: {}", switched.error());
    }
}

// The base address must not end in a slash, since each path brings its own.
std::string terms_of_service_url() { return std::string(QUORVANE_SITE_BASE_URL) + "/terms"; }
std::string privacy_policy_url() { return std::string(QUORVANE_SITE_BASE_URL) + "/privacy"; }

}  // namespace quorvane::screens::auth
