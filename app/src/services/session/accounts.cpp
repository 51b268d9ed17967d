/*
 * Maps rows of the accounts table to Account records and back to their stored texts, and removes
 * an account's stored secrets. Queries select kAccountColumns and pass each row through
 * account_from_row, which in turn parses the time and the access state. Listing the accounts can
 * also change them: a missing device signing key is written to the rows before they are read.
 */
#include "quorvane/services/session/accounts.hpp"

#include "quorvane/services/session/device_signer.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::session {

namespace db = quorvane::shared::db;
namespace kv = quorvane::shared::kv;
using quorvane_core::fail;
using quorvane_core::failf;

namespace {

// These texts are stored in the database, so changing one makes the rows already written with it
// unreadable.
constexpr std::string_view kUnlockableText = "unlockable";
constexpr std::string_view kFullLoginRequiredText = "full_login_required";

}  // namespace

std::string_view to_string(RememberedAccessState state) {
    return state == RememberedAccessState::Unlockable ? kUnlockableText : kFullLoginRequiredText;
}

Result<RememberedAccessState> remembered_access_state_from_text(std::string_view text) {
    if (text == kUnlockableText) return RememberedAccessState::Unlockable;
    if (text == kFullLoginRequiredText) return RememberedAccessState::FullLoginRequired;
    return failf("unknown remembered access state \"{}\"", text);
}

const Account& account(ui::App& app) { return app.global<AuthState>().account; }

namespace detail {
// A plain function pointer and a void pointer let the header's template work with ui::App only
// declared. The callable behind f may be a temporary of account_mut's caller, so f must not be
// kept after this call.
void update_auth_state(ui::App& app, void (*apply)(Account&, void*), void* f) {
    app.update_global<AuthState>([&](AuthState& state) { apply(state.account, f); });
}
}  // namespace detail

std::string account_time_text(const UtcDateTime& time) { return time.to_database_text(); }

Result<UtcDateTime> parse_account_time(std::string_view text) {
    std::string normalised(text);
    if (normalised.size() > 10 && normalised[10] == 'T') normalised[10] = ' ';
    // Without an offset the time is UTC: the date (10), a separator and hh:mm:ss (9), then at most a fraction.
    const auto offset = normalised.find_first_of("Zz+-", 19);
    // The search starts at index 19 to pass over the hyphens of the date. "2025-03-01T09:30:15.25"
    // has no offset after that and becomes "2025-03-01 09:30:15.25+00:00", while a text ending in
    // "Z" or "+02:00" is left alone. A text shorter than 19 characters gets no offset and goes to
    // the parser as it is.
    if (normalised.size() >= 19 && offset == std::string::npos) normalised += "+00:00";
    return UtcDateTime::parse_database_text(normalised);
}

// The column numbers are positions in kAccountColumns, so the two must change together.
Result<Account> account_from_row(const db::Statement& row) {
    Account account;
    auto id = row.column_uuid(0);
    if (!id) return fail(id.error());
    account.id = *id;
    auto username = row.column_text(1);
    if (!username) return fail(username.error());
    account.username = std::move(*username);
    auto avatar_color = row.column_text(2);
    if (!avatar_color) return fail(avatar_color.error());
    account.avatar_color = std::move(*avatar_color);
    auto avatar_url = row.column_optional_text(3);
    if (!avatar_url) return fail(avatar_url.error());
    account.avatar_url = std::move(*avatar_url);
    auto created_text = row.column_text(4);
    if (!created_text) return fail(created_text.error());
    auto created_at = parse_account_time(*created_text);
    if (!created_at) return fail(created_at.error());
    account.created_at = *created_at;
    auto state_text = row.column_text(5);
    if (!state_text) return fail(state_text.error());
    auto state = remembered_access_state_from_text(*state_text);
    // The parser's own error, which quotes the unknown text, is replaced here by one that names
    // the column.
    if (!state) return fail(db::invalid_column_type_error(5, "remembered_access_state", "Text"));
    account.remembered_access_state = *state;
    return account;
}

Result<Account> load_account_with_conn(db::Connection& connection, const Uuid& account_id) {
    return connection.query_row(
        fmt::format("SELECT {} FROM accounts WHERE id = ?1", kAccountColumns),
        [](const db::Statement& row) { return account_from_row(row); }, account_id);
}

Result<Account> load_account(ui::App& app, const Uuid& account_id) {
    auto connection = db::db_conn(app);
    return load_account_with_conn(*connection, account_id);
}

std::vector<Account> list_remembered_accounts(ui::App& app) {
    auto connection = db::db_conn(app);
    // A lookup that fails is no proof that the key is gone: only a missing key marks the accounts.
    if (auto signer = load_device_signer(); signer && !*signer) {
        // There is no WHERE clause, so every row is marked. It runs before the query below so that
        // the returned list already shows the new state; if it fails, the accounts are still
        // listed with the state they had.
        auto marked = connection->execute("UPDATE accounts SET remembered_access_state = ?1",
                                          to_string(RememberedAccessState::FullLoginRequired));
        if (!marked) {
            QLOG_WARN("quorvane::services::session", "failed to mark remembered accounts full-login required: {}",
                      marked.error());
        }
    }
    auto accounts = connection->query_rows(
        fmt::format("SELECT {} FROM accounts ORDER BY last_used_at DESC, created_at DESC", kAccountColumns),
        [](const db::Statement& row) { return account_from_row(row); });
    if (!accounts) {
        QLOG_WARN("quorvane::services::session", "failed to load remembered accounts: {}", accounts.error());
        return {};
    }
    return std::move(*accounts);
}

Result<void> mark_account_full_login_with_conn(db::Connection& connection, const Uuid& account_id) {
    auto done = connection.execute("UPDATE accounts SET remembered_access_state = ?1 WHERE id = ?2",
                                   to_string(RememberedAccessState::FullLoginRequired), account_id);
    if (!done) return fail(done.error());
    return {};
}

// The order decides what a failure leaves behind: if the account key cannot be deleted, the device
// token is still there. The two key-chain deletions do not go through the connection, so rolling
// back a transaction of the caller's would not bring them back.
Result<void> delete_account_auth_material(db::Connection& connection, const Uuid& account_id) {
    if (auto deleted = kv::delete_with_conn_scoped(connection, kv::kDeviceTokenIssuedAtKey, account_id); !deleted) {
        return deleted;
    }
    if (auto deleted = kv::delete_secure(kv::account_enc_key_entry(account_id)); !deleted) return deleted;
    return kv::delete_secure(kv::device_token_entry(account_id));
}

}  // namespace quorvane::services::session
