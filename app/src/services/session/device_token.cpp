/*
 * Keeps the process-wide holders for the live token and signer, and reads and writes each
 * account's token issue time through the connection the caller passes in. Each holder is a
 * function-local static, built empty on first use, so it is ready whichever thread or initializer
 * asks first.
 */
#include "quorvane/services/session/device_token.hpp"

#include "quorvane/shared/kv/kv_store.hpp"

namespace quorvane::services::session {

namespace kv = quorvane::shared::kv;
using quorvane_core::fail;
using quorvane_core::Result;
using quorvane_core::UtcDateTime;

AtomicHolder<DeviceToken>& DEVICE_TOKEN() {
    static AtomicHolder<DeviceToken> holder;
    return holder;
}

AtomicHolder<DeviceSigner>& DEVICE_SIGNER() {
    static AtomicHolder<DeviceSigner> holder;
    return holder;
}

Result<UtcDateTime> load_device_token_issued_at(shared::db::Connection& connection,
                                                const quorvane_core::Uuid& account_id) {
    // A failed read passes its own error on; only a missing entry turns into the request to sign
    // in again. For example, "2025-03-01 09:30:15Z" has its blank at index 10.
    auto stored = kv::read_with_conn_scoped<std::string>(connection, kv::kDeviceTokenIssuedAtKey, account_id);
    if (!stored) return fail(stored.error());
    if (!*stored) return fail(std::string(kSignInAgain));
    std::string text = std::move(**stored);
    // Written with a "T"; a blank in its place is read as well.
    if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
    return UtcDateTime::parse_rfc3339(text);
}

Result<void> write_device_token_issued_at(shared::db::Connection& connection, const quorvane_core::Uuid& account_id,
                                          const UtcDateTime& issued_at) {
    return kv::write_with_conn_scoped(connection, kv::kDeviceTokenIssuedAtKey, account_id, issued_at.to_rfc3339());
}

}  // namespace quorvane::services::session
