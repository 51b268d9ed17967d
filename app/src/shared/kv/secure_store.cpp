/*
 * Stores and fetches secrets as text entries in one process-wide store, which is opened on first
 * use unless one was installed before. Reads, writes and deletes all fetch that store through
 * `secure_store` and wrap its failures in the same user-facing wording. The mutex covers only the
 * shared pointer, not the store calls made through it, so a store has to cope with concurrent use
 * itself.
 */
#include "quorvane/shared/kv/secure_store.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <array>
#include <mutex>

#include "quorvane/shared/app_data_dir.hpp"

namespace quorvane::shared::kv {

using quorvane_core::fail;

namespace {

std::mutex installed_mutex;  // guards `installed`
std::shared_ptr<SecureStore> installed;

}  // namespace

std::string device_token_entry(const quorvane_core::Uuid& account_id) {
    return "device_token:" + account_id.to_string();
}

std::string account_enc_key_entry(const quorvane_core::Uuid& account_id) {
    return "account_enc_key:" + account_id.to_string();
}

Error secure_storage_error(const Error& failure) {
    return Error::format("Quorvane couldn't access secure storage: {}", failure.chain_text());
}

void install_secure_store(std::shared_ptr<SecureStore> store) {
    // Callers that already fetched the previous store keep it alive through their own shared
    // pointer; only later calls see the new one.
    std::lock_guard lock(installed_mutex);
    installed = std::move(store);
}

Result<std::shared_ptr<SecureStore>> secure_store() {
    std::lock_guard lock(installed_mutex);
    // The lock is held across the opening, so two threads arriving first open one store between
    // them. When the data directory cannot be found, `installed` stays empty and the next call
    // tries again.
    if (!installed) {
        auto directory = app_data_dir();
        if (!directory) {
            return fail(directory.error());
        }
        installed = open_default_secure_store(*directory);
    }
    return installed;
}

namespace detail {

void wipe(std::string& text) {
    // `clear` alone would only reset the length and leave the bytes in memory. OPENSSL_cleanse is
    // used because a plain memset before it could be optimised away.
    if (!text.empty()) {
        OPENSSL_cleanse(text.data(), text.size());
    }
    text.clear();
}

Result<std::optional<std::string>> read_secure_text(std::string_view entry) {
    auto store = secure_store();
    if (!store) {
        return fail(secure_storage_error(store.error()));
    }
    auto text = (*store)->get_password(entry);
    if (!text) {
        // The context names the entry, never its text, so a secret cannot reach a message from
        // here.
        return fail(secure_storage_error(text.error().context(fmt::format("get password from entry {}", entry))));
    }
    return text;
}

Result<void> write_secure_text(std::string_view entry, std::string_view text) {
    auto store = secure_store();
    if (!store) {
        return fail(secure_storage_error(store.error()));
    }
    if (auto written = (*store)->set_password(entry, text); !written) {
        return fail(secure_storage_error(written.error().context(fmt::format("set password for entry {}", entry))));
    }
    return {};
}

}  // namespace detail

Result<std::optional<quorvane_core::SecureBytes>> read_secure_key(std::string_view entry) {
    auto key = read_secure<std::array<std::uint8_t, 32>>(entry);
    if (!key) {
        // Passed on as it is: a storage failure already got its wording in `read_secure_text`, and
        // a JSON error is meant to go without it.
        return fail(key.error());
    }
    // A missing entry is a success holding an empty optional, so callers must check both levels.
    if (!*key) {
        return std::optional<quorvane_core::SecureBytes>();
    }
    quorvane_core::SecureBytes secure{std::span<const std::uint8_t>(**key)};
    // The plain array is a second copy of the key, so it is overwritten once `secure` has been
    // built from it, not before.
    OPENSSL_cleanse((*key)->data(), (*key)->size());
    return std::optional<quorvane_core::SecureBytes>(std::move(secure));
}

Result<void> delete_secure(std::string_view entry) {
    auto store = secure_store();
    if (!store) {
        return fail(secure_storage_error(store.error()));
    }
    if (auto deleted = (*store)->delete_password(entry); !deleted) {
        return fail(secure_storage_error(deleted.error().context(fmt::format("delete entry {}", entry))));
    }
    return {};
}

}  // namespace quorvane::shared::kv
