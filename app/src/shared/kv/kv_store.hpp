#pragma once
// Small settings as JSON text in the database: the device-wide `kv_store` table and the per-account
// `scoped_kv_store` table, whose rows go with their account. Every operation takes a connection the caller holds (the
// guard of `db_conn`, or a transaction on it); nothing is logged here.

#include <optional>
#include <string>
#include <string_view>

#include "quorvane/shared/db/connection.hpp"
#include "quorvane_core/lib/json.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace quorvane::shared::kv {

using db::Connection;
using quorvane_core::Result;
using quorvane_core::Uuid;

// Entry names of the key-value tables.
inline constexpr std::string_view kActiveAccountKey = "active_account";                     // kv_store: UUID
inline constexpr std::string_view kDevicePrivacySettingsKey = "device_privacy_settings";    // kv_store: record
inline constexpr std::string_view kActiveVaultIdKey = "active_vault_id";                    // scoped: UUID
inline constexpr std::string_view kDeviceTokenIssuedAtKey = "device_token_issued_at";       // scoped: date-time
inline constexpr std::string_view kAccountPrivacySettingsKey = "account_privacy_settings";  // scoped: record
inline constexpr std::string_view kAccountServerKey = "account_server";                     // scoped: record

namespace detail {
// The stored JSON text of `key` (none without a row); a NULL value is an error.
Result<std::optional<std::string>> read_text(Connection& connection, std::string_view key);
Result<std::optional<std::string>> read_text_scoped(Connection& connection, std::string_view key,
                                                    const Uuid& account_id);
Result<void> write_text(Connection& connection, std::string_view key, std::string_view text);
Result<void> write_text_scoped(Connection& connection, std::string_view key, const Uuid& account_id,
                               std::string_view text);

template <typename T>
Result<std::optional<T>> parse_stored(Result<std::optional<std::string>> text) {
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::optional<T>();
    auto value = quorvane_core::json::read<T>(**text);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(std::move(*value));
}
}  // namespace detail

// "SELECT value FROM kv_store WHERE key = ?": none without a row; a value that is NULL or does not read as T is an
// error, never none, so a damaged setting is reported rather than silently replaced.
template <typename T>
Result<std::optional<T>> read_with_conn(Connection& connection, std::string_view key) {
    return detail::parse_stored<T>(detail::read_text(connection, key));
}

// Stores the value's compact JSON text: update of the existing row, else insert.
template <typename T>
Result<void> write_with_conn(Connection& connection, std::string_view key, const T& value) {
    auto text = quorvane_core::json::write(value);
    if (!text) return std::unexpected(text.error());
    return detail::write_text(connection, key, *text);
}

// Succeeds also when no row existed.
Result<void> delete_with_conn(Connection& connection, std::string_view key);

// The per-account forms; the account id is bound as its 16 bytes.
template <typename T>
Result<std::optional<T>> read_with_conn_scoped(Connection& connection, std::string_view key, const Uuid& account_id) {
    return detail::parse_stored<T>(detail::read_text_scoped(connection, key, account_id));
}

template <typename T>
Result<void> write_with_conn_scoped(Connection& connection, std::string_view key, const Uuid& account_id,
                                    const T& value) {
    auto text = quorvane_core::json::write(value);
    if (!text) return std::unexpected(text.error());
    return detail::write_text_scoped(connection, key, account_id, *text);
}

Result<void> delete_with_conn_scoped(Connection& connection, std::string_view key, const Uuid& account_id);

}  // namespace quorvane::shared::kv
