#pragma once
// The description of this device that sign-up and sign-in send: its random fingerprint (key-chain entry
// "device_fingerprint", 16 bytes as a JSON array, made on first use), the public half of its permanent P-256
// signing key (made on first use), its name, operating system and the application version.
//
// Reads and may write the secure store: call it from a background job, not the UI thread.

#include "quorvane/services/auth/messages.hpp"
#include "quorvane_core/lib/error.hpp"

namespace quorvane::services::session {

inline constexpr std::string_view kFallbackDeviceName = "Quorvane device";

// Fails when the secure store cannot be read or written, when the stored fingerprint is not a JSON array of 16
// bytes, or when the signing key cannot be loaded, made or exported as a 65-byte uncompressed point.
quorvane_core::Result<auth::DeviceInfo> current_device_info();

}  // namespace quorvane::services::session
