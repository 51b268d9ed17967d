#include "quorvane/services/session/session.hpp"

#include "quorvane/services/events/events.hpp"
#include "quorvane/services/session/session_view.hpp"
#include "quorvane/services/vault/state.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::session {

namespace kv = quorvane::shared::kv;

std::atomic<std::uint64_t> SESSION_GENERATION{0};

UnlockedSessions& ensure_sessions(ui::App& app) {
    if (!app.has_global<UnlockedSessions>()) app.set_global(UnlockedSessions{});
    return app.global<UnlockedSessions>();
}

std::optional<Uuid> active_account_id(ui::App& app) {
    if (const auto* registry = app.try_global<UnlockedSessions>(); registry != nullptr && registry->active) {
        return registry->active;
    }
    if (const auto* state = app.try_global<AuthState>()) return state->account.id;
    return std::nullopt;
}

bool is_account_unlocked(ui::App& app, const Uuid& account_id) {
    const auto* registry = app.try_global<UnlockedSessions>();
    return registry != nullptr && registry->sessions.contains(account_id);
}

void capture_active_into_registry(ui::App& app) {
    const auto* state = app.try_global<AuthState>();
    if (state == nullptr) return;
    Account account = state->account;
    const auto* open = app.try_global<vault::Vault>();
    if (open == nullptr) return;
    const auto token = DEVICE_TOKEN().load();
    if (!token) return;
    UnlockedSession session{std::move(account), open->id, open->name, open->key.clone(), *token};
    ensure_sessions(app);
    app.update_global<UnlockedSessions>([&](UnlockedSessions& registry) {
        const Uuid id = session.account.id;
        registry.sessions.insert_or_assign(id, std::move(session));
        registry.active = id;
    });
}

void sync_active_account_profile(ui::App& app) {
    const auto* state = app.try_global<AuthState>();
    if (state == nullptr) return;
    Account profile = state->account;
    ensure_sessions(app);
    if (!app.global<UnlockedSessions>().sessions.contains(profile.id)) return;
    app.update_global<UnlockedSessions>(
        [&](UnlockedSessions& registry) { registry.sessions.at(profile.id).account = std::move(profile); });
}

void begin_add_account(ui::App& app, std::optional<std::string> identifier) {
    capture_active_into_registry(app);
    SESSION_GENERATION.fetch_add(1);
    events::unsubscribe(app);
    DEVICE_TOKEN().clear();
    DEVICE_SIGNER().clear();
    {
        // Forgetting it only decides the first screen of the next start; the next rebind writes it again anyway.
        auto connection = shared::db::db_conn(app);
        (void)kv::delete_with_conn(*connection, kv::kActiveAccountKey);
    }
    app.set_global(PendingSigninIdentifier{std::move(identifier)});
    navigate(app, SessionRoute::AuthenticationShell);
}

}  // namespace quorvane::services::session
