#pragma once
// The live session as the sync and event services see it: which account is active, its device token and device
// signer, the registry of unlocked accounts and the generation counter that tells a waiting step whether the
// session changed under it. The sign-in and unlock screens bind sessions through `rebind_live_session`; locks go
// through `lock_account` and `lock_all`.
//
// `SESSION_GENERATION`, `DEVICE_TOKEN()` and `DEVICE_SIGNER()` are process-wide and may be read from any thread
// without locking; everything taking a `ui::App&` runs on the UI thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "quorvane/services/session/device_signer.hpp"
#include "quorvane/shared/db/connection.hpp"
#include "quorvane_core/lib/date_time.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace ui {
class App;
}

namespace quorvane::services::session {

using quorvane_core::Result;
using quorvane_core::Uuid;

// Increased by one whenever the live session ends or changes (lock of all accounts, rebinding, adding an account).
extern std::atomic<std::uint64_t> SESSION_GENERATION;

using DeviceToken = std::array<std::uint8_t, 32>;

// A holder read without locking and replaced as a whole.
template <typename T>
class AtomicHolder {
public:
    std::shared_ptr<const T> load() const { return value_.load(std::memory_order_acquire); }
    void store(std::shared_ptr<const T> value) { value_.store(std::move(value), std::memory_order_release); }
    void clear() { store(nullptr); }

private:
    std::atomic<std::shared_ptr<const T>> value_;
};

// The active account's device token, or nothing.
AtomicHolder<DeviceToken>& DEVICE_TOKEN();
// The device signer of the live session, or nothing; filled and emptied together with `DEVICE_TOKEN`.
AtomicHolder<DeviceSigner>& DEVICE_SIGNER();

enum class RememberedAccessState { Unlockable, FullLoginRequired };
std::string_view to_string(RememberedAccessState state);

struct Account {
    Uuid id;
    std::string username;
    std::string avatar_color;
    std::optional<std::string> avatar_url;
    std::int64_t created_at = 0;
    RememberedAccessState remembered_access_state = RememberedAccessState::Unlockable;
};

// Global: the active account while one is signed in or unlocked.
struct AuthState {
    Account account;
};

struct UnlockedSession {
    Account account;
    DeviceToken device_token{};
};

// Global: the unlocked accounts and which of them is active.
struct UnlockedSessions {
    std::map<Uuid, UnlockedSession> sessions;
    std::optional<Uuid> active_account_id;
};

// The current account of `AuthState` (which must exist).
const Account& account(ui::App& app);
// Calls f(Account&) on the current account and marks `AuthState` changed.
template <typename F>
void account_mut(ui::App& app, F&& f);

// Copies the current account's profile into its registry entry; nothing without `AuthState` or such an entry.
void sync_active_account_profile(ui::App& app);
std::optional<Uuid> active_account_id(ui::App& app);
// The registry for update, installed empty first when there is none.
UnlockedSessions& ensure_sessions(ui::App& app);

// "UPDATE accounts SET remembered_access_state = ?1 WHERE id = ?2" with "full_login_required".
Result<void> mark_account_full_login_with_conn(shared::db::Connection& connection, const Uuid& account_id);
// The account's scoped entry "device_token_issued_at" (a JSON date-time string); missing or unreadable: an error.
Result<quorvane_core::UtcDateTime> load_device_token_issued_at(shared::db::Connection& connection,
                                                               const Uuid& account_id);
Result<void> write_device_token_issued_at(shared::db::Connection& connection, const Uuid& account_id,
                                          const quorvane_core::UtcDateTime& issued_at);

// What binding an unlocked account needs.
struct LiveSessionMaterial {
    Account account;
    std::string vault_name;
    Uuid vault_id;
    quorvane_core::SecureBytes vault_key;
    DeviceToken device_token{};
    std::shared_ptr<const DeviceSigner> signer;
};

// Makes the account the live session: ends the event stream, increases `SESSION_GENERATION`, wraps the
// application's HTTP client in `AuthHttpClient` once, installs the token and signer, opens the vault (items,
// conflicts and preferences loaded; a failure is logged and binding goes on), records the active account, starts a
// sync pass and the event stream.
void rebind_live_session(ui::App& app, LiveSessionMaterial material);

// Removes the account from the registry; for the active account also empties the token and signer and switches to
// another unlocked account, or locks all when none is left.
void lock_account(ui::App& app, const Uuid& account_id);
// Locks every account: increases `SESSION_GENERATION`, ends the event stream, empties the token, signer and registry
// and removes the account and vault globals, so that no vault is open afterwards; then restores the default
// preferences, theme and fonts.
void lock_all(ui::App& app);

// ---- implementation of the template above

namespace detail {
void mark_auth_state_changed(ui::App& app, void (*apply)(Account&, void*), void* f);
}

template <typename F>
void account_mut(ui::App& app, F&& f) {
    detail::mark_auth_state_changed(
        app, [](Account& a, void* fn) { (*static_cast<std::remove_reference_t<F>*>(fn))(a); }, &f);
}

}  // namespace quorvane::services::session
