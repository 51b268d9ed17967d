/*
 * Brings the stored account, the account in memory and the avatar handler into line with a
 * received profile. The accounts row is written first, and a database error ends the work before
 * memory changes. The old avatar URL is swapped out during the in-memory change, so the handler
 * gets both values, and the session's profile sync runs last.
 */
#include "quorvane/services/vault/sync/profile.hpp"

#include "quorvane/services/session/session.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::vault::sync {

namespace session = quorvane::services::session;
using quorvane_core::fail;

void handle_avatar_url_change(ui::App& app, const std::optional<std::string>& previous,
                              const std::optional<std::string>& next) {
    // Two absent URLs do not count as equal here and still reach the hook.
    if (previous && next && *previous == *next) return;
    if (const auto* hook = app.try_global<AvatarCacheHook>(); hook != nullptr && hook->changed) {
        // Called through a copy, so the function outlives the call even if the hook global is
        // replaced.
        auto changed = hook->changed;
        changed(app, previous, next);
    }
}

quorvane_core::Result<void> apply_account_profile(ui::App& app, const std::string& username,
                                                  const std::string& avatar_color,
                                                  const std::optional<std::string>& avatar_url) {
    const session::Account& current = session::account(app);
    {
        auto connection = shared::db::db_conn(app);
        auto updated =
            connection->execute("UPDATE accounts SET username = ?1, avatar_color = ?2, avatar_url = ?3 WHERE id = ?4",
                                username, avatar_color, avatar_url, current.id);
        if (!updated) return fail(updated.error());
    }
    std::optional<std::string> previous;
    session::account_mut(app, [&](session::Account& account) {
        account.username = username;
        account.avatar_color = avatar_color;
        previous = std::exchange(account.avatar_url, avatar_url);
    });
    handle_avatar_url_change(app, previous, avatar_url);
    session::sync_active_account_profile(app);
    return {};
}

}  // namespace quorvane::services::vault::sync
