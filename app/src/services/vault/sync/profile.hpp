#pragma once
// Bringing the active account's profile (user name, avatar colour, avatar URL) up to what the server reports, from a
// pull page or a profile event.

#include <functional>
#include <optional>
#include <string>

#include "quorvane_core/lib/error.hpp"

namespace ui {
class App;
}

namespace quorvane::services::vault::sync {

// Global: the start-up installs this with the avatar cache's handler; it deletes the cached file of `previous` and
// starts the download of `next` (each when present).
struct AvatarCacheHook {
    std::function<void(ui::App&, const std::optional<std::string>& previous, const std::optional<std::string>& next)>
        changed;
};

// Does nothing when both URLs are present and equal; otherwise hands them to the installed avatar cache.
void handle_avatar_url_change(ui::App& app, const std::optional<std::string>& previous,
                              const std::optional<std::string>& next);

// "UPDATE accounts SET username = ?1, avatar_color = ?2, avatar_url = ?3 WHERE id = ?4" for the current account, then
// the in-memory account (its observers notified), the avatar cache and the registry entry. A database error is
// returned and the account in memory stays as it was. Requires `AuthState`.
quorvane_core::Result<void> apply_account_profile(ui::App& app, const std::string& username,
                                                  const std::string& avatar_color,
                                                  const std::optional<std::string>& avatar_url);

}  // namespace quorvane::services::vault::sync
