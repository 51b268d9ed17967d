#pragma once
// Secrets outside the database file: generic passwords addressed by the service "com.brackmoor.quorvane" and an
// entry name, each holding the JSON text of its value.
//
// `SecureStore` is the platform edge. The Secret Service (through libsecret) serves when a session bus offers one;
// otherwise a JSON file in the data directory, mode 0600 in a 0700 directory, stands in, and a warning says so once.
// Tests install a file store in a temporary directory.
//
// The operations below may be called from the UI thread and from background authentication tasks; the installed
// store is shared and each implementation serialises its own use. No value is ever logged.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_core/lib/json.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace quorvane::shared::kv {

using quorvane_core::Error;
using quorvane_core::Result;

inline constexpr std::string_view kSecureStoreService = "com.brackmoor.quorvane";
inline constexpr std::string_view kSecureStoreFileName = "secure-store.json";

// Entry names.
inline constexpr std::string_view kDeviceFingerprintEntry = "device_fingerprint";
std::string device_token_entry(const quorvane_core::Uuid& account_id);     // "device_token:" + id
std::string account_enc_key_entry(const quorvane_core::Uuid& account_id);  // "account_enc_key:" + id

class SecureStore {
public:
    virtual ~SecureStore() = default;
    // The password text of `entry`, or none when the entry does not exist.
    virtual Result<std::optional<std::string>> get_password(std::string_view entry) = 0;
    // Creates or replaces the entry.
    virtual Result<void> set_password(std::string_view entry, std::string_view password) = 0;
    // Deletes the entry; a missing entry is success.
    virtual Result<void> delete_password(std::string_view entry) = 0;
};

// The Secret Service store, or null when no session bus or no secret service answers.
std::shared_ptr<SecureStore> open_secret_service_store();
// The file store at `file` (created on the first write, in a 0700 directory, mode 0600).
std::shared_ptr<SecureStore> open_file_secure_store(std::filesystem::path file);
// The Secret Service when available, else the file store in `data_dir` with a warning logged once per process.
std::shared_ptr<SecureStore> open_default_secure_store(const std::filesystem::path& data_dir);

// The process-wide store used by the operations below. Without an installed one, the default store of the
// application-data directory is opened on first use.
void install_secure_store(std::shared_ptr<SecureStore> store);
Result<std::shared_ptr<SecureStore>> secure_store();

// "Quorvane couldn't access secure storage: {}" with the failure's text.
Error secure_storage_error(const Error& failure);

namespace detail {
Result<std::optional<std::string>> read_secure_text(std::string_view entry);
Result<void> write_secure_text(std::string_view entry, std::string_view text);
// Overwrites the text's bytes before it is released: it may hold key material.
void wipe(std::string& text);
}  // namespace detail

// The entry's JSON text read as T (an array of 32 numbers for a key, a JSON string for text); none when the entry
// does not exist. A text that does not read as T is the JSON error, without the secure-storage wording.
template <typename T>
Result<std::optional<T>> read_secure(std::string_view entry) {
    auto text = detail::read_secure_text(entry);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::optional<T>();
    auto value = quorvane_core::json::read<T>(**text);
    detail::wipe(**text);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(std::move(*value));
}

// A 32-byte key: exactly 32 numbers 0 to 255.
Result<std::optional<quorvane_core::SecureBytes>> read_secure_key(std::string_view entry);

// Creates or replaces the entry with the value's compact JSON text.
template <typename T>
Result<void> write_secure(std::string_view entry, const T& value) {
    auto text = quorvane_core::json::write(value);
    if (!text) return std::unexpected(text.error());
    auto written = detail::write_secure_text(entry, *text);
    detail::wipe(*text);
    return written;
}

// Deletes the entry; a missing entry is success.
Result<void> delete_secure(std::string_view entry);

}  // namespace quorvane::shared::kv
