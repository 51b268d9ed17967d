#pragma once
// The live account's device token and device signer, held process-wide for the request signer on network threads,
// and the stored issue time of each account's device token.
//
// `DEVICE_TOKEN()` and `DEVICE_SIGNER()` hold a value while an account is live and nothing otherwise. They are read
// without locking from any thread and replaced only as a whole (an atomic swap of a reference-counted value), so a
// reader always sees a complete old or new value. Writers run on the UI thread: binding, adding an account and
// locking, and the device-token refresh.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "quorvane/services/session/device_signer.hpp"
#include "quorvane/shared/db/connection.hpp"
#include "quorvane_core/lib/date_time.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace quorvane::services::session {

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

// The live account's device token, or nothing.
AtomicHolder<DeviceToken>& DEVICE_TOKEN();
// The live device signer, or nothing; filled and emptied together with `DEVICE_TOKEN`.
AtomicHolder<DeviceSigner>& DEVICE_SIGNER();

// The account's "device_token_issued_at" entry, a JSON string of an RFC 3339 time with a "T" or a blank between date
// and time and any offset, as UTC. No entry: "Sign in again to restore access to this account."; a NULL value, a
// value that is no JSON string or no date-time: that error.
quorvane_core::Result<quorvane_core::UtcDateTime> load_device_token_issued_at(shared::db::Connection& connection,
                                                                              const quorvane_core::Uuid& account_id);
// Stores the issue time as "2025-03-01T09:30:15Z" (".250" before the "Z" when the seconds are not whole), in JSON
// quotes: update of the account's row, else insert.
quorvane_core::Result<void> write_device_token_issued_at(shared::db::Connection& connection,
                                                         const quorvane_core::Uuid& account_id,
                                                         const quorvane_core::UtcDateTime& issued_at);

// The message of every check that finds the device's material for an account unusable.
inline constexpr std::string_view kSignInAgain = "Sign in again to restore access to this account.";

}  // namespace quorvane::services::session
