#pragma once
// The live session and the registry of unlocked accounts.
//
// Several accounts can be unlocked at once; one of them is live: bound to the window, its vault loaded, its device
// token and signer in use for server requests. The registry (`UnlockedSessions`) keeps, for every unlocked account,
// what is needed to make it live again without its password. It lives in memory only.
//
// Where the live account's material is while it is live (its registry entry is a snapshot of it): the account
// record in `AuthState`, the vault in the vault service's `Vault` global, the device token and signer in
// `DEVICE_TOKEN()` and `DEVICE_SIGNER()`.
//
// `SESSION_GENERATION` grows by one whenever the live account is replaced or given up (a rebind, adding an account,
// locking all); background work remembers it when it starts and applies nothing once it has changed.
//
// Every function taking a `ui::App&` runs on the UI thread, outside any update of the main shell's view.

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "quorvane/services/session/accounts.hpp"
#include "quorvane/services/session/device_token.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace ui {
class App;
}

namespace quorvane::services::session {

extern std::atomic<std::uint64_t> SESSION_GENERATION;

// What one unlocked account keeps in memory. Owned by the registry; callers take copies (`clone`).
struct UnlockedSession {
    Account account;
    Uuid vault_id;
    std::string vault_name;
    quorvane_core::SecureBytes vault_key;  // 32 bytes
    DeviceToken device_token{};

    UnlockedSession clone() const {
        return UnlockedSession{account, vault_id, vault_name, vault_key.clone(), device_token};
    }
};

// Global: every unlocked account, and the one that is live (or was, until `begin_add_account` left it). When
// `active` is set, `sessions` holds its entry.
struct UnlockedSessions {
    std::map<Uuid, UnlockedSession> sessions;
    std::optional<Uuid> active;
};

// Global: the identifier the sign-in screen prefills (and takes) when it is created.
struct PendingSigninIdentifier {
    std::optional<std::string> identifier;
};

// ---- The registry.

// The registry for update, installed empty first when there is none.
UnlockedSessions& ensure_sessions(ui::App& app);
// The registry's `active`, else the account of `AuthState`, else none. Never creates the registry.
std::optional<Uuid> active_account_id(ui::App& app);
// Whether the registry holds an entry for the account. Never creates the registry.
bool is_account_unlocked(ui::App& app, const Uuid& account_id);
// Saves the live account into the registry and makes it `active`, but only when `AuthState`, the `Vault` global and
// a live device token are all there: never a partial entry.
void capture_active_into_registry(ui::App& app);
// After the record in `AuthState` changed (a pulled profile, a profile event): the registry entry of that account
// takes a copy of it.
void sync_active_account_profile(ui::App& app);
// Leaves the live account unlocked in the registry, gives it up (generation bumped, event stream stopped, token and
// signer emptied, "active_account" forgotten), sets the identifier to prefill and routes to the sign-in screens.
// The account globals and `active` stay as they were: the sign-in screen's way back calls `switch_account`.
void begin_add_account(ui::App& app, std::optional<std::string> identifier);

// ---- Making an account live.

// The account's active vault opened from the local store: its id ("active_vault_id"), the vault row, the account key
// from the key chain ("account_enc_key:" + id, 64 hexadecimal digits) and with it the vault key and name. Errors:
// "missing active vault id", the database's no-rows error for a vault id without a row, "missing account encryption
// key", "failed to read account encryption key" (caused by the hexadecimal error or "invalid account encryption key
// length"), the envelope's errors, and invalid UTF-8 in the name. Changes nothing.
struct VaultMaterial {
    Uuid vault_id;
    std::string vault_name;
    quorvane_core::SecureBytes vault_key;
};
Result<VaultMaterial> load_vault_material(ui::App& app, const Uuid& account_id);

// After a sign-in or an offline unlock: opens the account's vault (`load_vault_material`) and makes the account live
// (`rebind_live_session`). A failure before the rebind changes nothing outside the call.
Result<void> activate_unlocked_session(ui::App& app, Account account, const DeviceToken& device_token,
                                       SharedDeviceSigner signer, bool route_to_syncing_if_empty);

// Points the application at the session: bumps the generation, stops the event stream, saves the account live until
// now into the registry, wraps the HTTP client in `AuthHttpClient` once, installs the token, signer, `AuthState`,
// registry entry and `active`, stores "active_account", installs the vault, loads its items, conflicts and
// preferences (failures are logged; the account is live regardless), starts a sync pass, routes (to the syncing
// screen when asked and the vault has no items, else to the main shell), starts the event stream, applies the
// account's privacy settings and resets the main shell. The only error is that of storing "active_account"; the
// steps before it stay done then.
Result<void> rebind_live_session(ui::App& app, UnlockedSession session, SharedDeviceSigner signer,
                                 bool route_to_syncing_if_empty);

// Makes another unlocked account live without its password. The live account itself (with a live token) only routes
// to the main shell. Errors: "account is not unlocked", "No device signing key found", the database's; nothing has
// changed then.
Result<void> switch_account(ui::App& app, const Uuid& account_id);

// ---- Locking.

// Locks one account. The live one hands over to another unlocked account (the first the registry yields), or, when
// none is left or the switch fails (logged), everything is locked. Another account only leaves the registry. A copied
// secret still on the clipboard is cleared either way.
void lock_account(ui::App& app, const Uuid& account_id);

// Locks every account: clears a copied secret, bumps the generation, stops the event stream, empties the token,
// signer and registry, closes every terminal tab (their shells and sessions end), routes to the authentication
// shell at once, removes the main shell, vault and account
// globals, and restores the default preferences, fonts and theme. Stored data stays: the last live account is
// offered for unlock.
void lock_all(ui::App& app);

}  // namespace quorvane::services::session
