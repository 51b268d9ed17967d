#pragma once
// The error of every sync step and what a failed step does to the application: a locking error (the session
// expired, access was withdrawn) shows a persistent toast and locks the account; the others become the sync status.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <variant>

#include "quorvane_core/lib/error.hpp"

namespace ui {
class App;
}

namespace quorvane::services::vault::sync {

using quorvane_core::Error;

struct SyncError {
    enum class Kind { SessionExpired, AccessDenied, Unreachable, Other };
    Kind kind = Kind::Other;
    std::optional<Error> error;  // the carried error of `Unreachable` and `Other`

    static SyncError session_expired() { return {Kind::SessionExpired, std::nullopt}; }
    static SyncError access_denied() { return {Kind::AccessDenied, std::nullopt}; }
    static SyncError unreachable(Error e) { return {Kind::Unreachable, std::move(e)}; }
    static SyncError other(Error e) { return {Kind::Other, std::move(e)}; }
    static SyncError other(std::string message) { return {Kind::Other, Error(std::move(message))}; }

    // "Session expired.", "Access denied.", or the carried error's own message (without its causes).
    std::string display() const;
};

template <typename T = void>
using SyncResult = std::expected<T, SyncError>;

inline constexpr std::string_view kSessionExpiredToastId = "vault-session-expired";
inline constexpr std::string_view kAccessRevokedToastId = "vault-access-revoked";

// Whether `DEVICE_TOKEN` holds a token: the test every sync step makes for a live unlocked session.
bool live_device_token_present();

// Applies a failed step's error; true for the two locking errors (also when nothing was live to lock).
bool apply_sync_error(ui::App& app, const SyncError& error);

// Shows a persistent error toast with the id, title and message on the active window (when there is one) and locks
// the active account; nothing at all without a live device token.
void lock_with_reason(ui::App& app, std::string_view toast_id, std::string_view title, std::string_view message);

}  // namespace quorvane::services::vault::sync

template <>
struct fmt::formatter<quorvane::services::vault::sync::SyncError> : fmt::formatter<std::string_view> {
    auto format(const quorvane::services::vault::sync::SyncError& error, format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(error.display(), ctx);
    }
};
