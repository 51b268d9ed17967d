#pragma once
// The description of this device that sign-up and sign-in send: its random fingerprint (key-chain entry
// "device_fingerprint", 16 bytes as a JSON array, made on first use), the public half of its permanent P-256
// signing key (made on first use), its name, operating system and the application version.
//
// Reads and may write the secure store: call it from a background job, not the UI thread.

#include <functional>
#include <string>

#include "quorvane/services/auth/messages.hpp"
#include "quorvane_core/lib/error.hpp"

namespace quorvane::services::session {

inline constexpr std::string_view kFallbackDeviceName = "Quorvane device";
// The operating system the description names.
inline constexpr std::string_view kDeviceOs = "Linux";

// Fails when the secure store cannot be read or written, when the stored fingerprint is not a JSON array of 16
// bytes (it is then left as it is), or when the signing key cannot be loaded, made or exported as a 65-byte
// uncompressed point.
quorvane_core::Result<auth::DeviceInfo> current_device_info();

// The device's name: the computer's name, else its host name, else "Quorvane device", with a warning for each
// source that failed ("failed to resolve device name: ...; falling back to hostname", "failed to resolve hostname:
// ...; using fallback device name").
using NameSource = std::function<quorvane_core::Result<std::string>()>;
std::string resolve_device_name(const NameSource& computer_name, const NameSource& host_name);

// The computer's name on Linux: the pretty host name a desktop lets the user set (PRETTY_HOSTNAME in the
// machine-information file, "/etc/machine-info"), unquoted and trimmed; an error when it is unset or empty.
quorvane_core::Result<std::string> computer_name(const std::string& machine_info_path = "/etc/machine-info");
// The kernel's host name; an error when it cannot be read or is empty.
quorvane_core::Result<std::string> host_name();

}  // namespace quorvane::services::session
