#pragma once
// The accounts remembered on this device: one row of the `accounts` table per account that has signed in here, the
// `Account` record screens, menus and the registry carry, whether the account may be unlocked offline, and the
// `AuthState` global of the live account.
//
// Rows are created and updated by a completed sign-in (login_success.hpp). Their `created_at` and `last_used_at` hold
// date-time text ("2025-03-01 09:30:15.250+00:00"), although the columns are declared as integers, so that ordering
// the columns as text orders them by time.
//
// Everything here runs on the UI thread; the `_with_conn` forms run on a connection whose lock the caller holds.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/shared/db/connection.hpp"
#include "quorvane_core/lib/date_time.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace ui {
class App;
}

namespace quorvane::services::session {

using quorvane_core::Result;
using quorvane_core::UtcDateTime;
using quorvane_core::Uuid;

enum class RememberedAccessState { Unlockable, FullLoginRequired };

// "unlockable" and "full_login_required", the texts of the column.
std::string_view to_string(RememberedAccessState state);
// The exact column text (case-sensitive, nothing trimmed); anything else is an error.
Result<RememberedAccessState> remembered_access_state_from_text(std::string_view text);

struct Account {
    Uuid id;
    std::string username;
    std::string avatar_color;
    std::optional<std::string> avatar_url;
    UtcDateTime created_at;
    RememberedAccessState remembered_access_state = RememberedAccessState::Unlockable;

    bool operator==(const Account&) const = default;
};

// Global: the live account. Installed when an account is made live, removed when all accounts are locked.
struct AuthState {
    Account account;
};

// `AuthExt`: the live account of `AuthState`, which must be installed.
const Account& account(ui::App& app);
// Calls f(Account&) on the live account; observers of `AuthState` run after the current update.
template <typename F>
void account_mut(ui::App& app, F&& f);

// The text an account time is stored as: "2025-03-01 09:30:15+00:00", with ".250" (3, 6 or 9 digits, the shortest
// exact fraction) before the offset when the seconds are not whole.
std::string account_time_text(const UtcDateTime& time);
// Reads that text back; a "T" between date and time is accepted too, and a text without an offset is taken as UTC.
Result<UtcDateTime> parse_account_time(std::string_view text);

// The columns of a row read as an `Account`, in this order.
inline constexpr std::string_view kAccountColumns =
    "id, username, avatar_color, avatar_url, created_at, remembered_access_state";

// Maps one row of `kAccountColumns`; the first column that does not read is the row's error, and a state text that
// is neither value is the database layer's invalid-column-type error for column 5, "remembered_access_state".
Result<Account> account_from_row(const shared::db::Statement& row);

// One account by id; no row is the database layer's no-rows error.
Result<Account> load_account(ui::App& app, const Uuid& account_id);
Result<Account> load_account_with_conn(shared::db::Connection& connection, const Uuid& account_id);

// Every remembered account, last used first (then the later created first). Never fails: an unreadable table gives
// an empty list and a warning. When the device has no signing key any more, every account is marked as needing an
// online sign-in first (the accounts are still listed).
std::vector<Account> list_remembered_accounts(ui::App& app);

// Sets the account's state to "full_login_required"; an id without a row changes nothing and is no error.
Result<void> mark_account_full_login_with_conn(shared::db::Connection& connection, const Uuid& account_id);

// Removes what the device holds for the account besides its row: the "device_token_issued_at" entry and the
// key-chain entries "account_enc_key:" and "device_token:" of the account, stopping at the first failure. Callers
// that forget an account delete its row themselves; its vaults and per-account entries go with it.
Result<void> delete_account_auth_material(shared::db::Connection& connection, const Uuid& account_id);

// ---- implementation of the template above

namespace detail {
void update_auth_state(ui::App& app, void (*apply)(Account&, void*), void* f);
}

template <typename F>
void account_mut(ui::App& app, F&& f) {
    detail::update_auth_state(
        app, [](Account& a, void* fn) { (*static_cast<std::remove_reference_t<F>*>(fn))(a); }, &f);
}

}  // namespace quorvane::services::session
