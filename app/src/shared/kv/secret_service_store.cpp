// The Secret Service (GNOME Keyring, KWallet and the like) through libsecret: generic passwords with the attributes
// "service" and "account", as the platform key chains address them.

#include <libsecret/secret.h>

#include <cstdlib>
#include <mutex>

#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/session_bus.hpp"

namespace quorvane::shared::kv {

using quorvane_core::fail;

namespace {

const SecretSchema* password_schema() {
    static const SecretSchema schema = {"com.brackmoor.quorvane.GenericPassword",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

Error take_error(GError* error) {
    Error result(error != nullptr && error->message != nullptr ? error->message : "unknown Secret Service error");
    if (error != nullptr) {
        g_error_free(error);
    }
    return result;
}

// Whether an item of `account` sits in a locked collection. libsecret answers a lookup whose item it could not unlock
// (a locked keyring, a dismissed or impossible unlock prompt) as if nothing matched: that is a failure to reach the
// entry, not a missing entry.
Result<bool> locked_item_exists(const std::string& account) {
    GHashTable* attributes = secret_attributes_build(
        password_schema(), "service", std::string(kSecureStoreService).c_str(), "account", account.c_str(), nullptr);
    GError* error = nullptr;
    GList* items =
        secret_service_search_sync(nullptr, password_schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) {
        g_list_free_full(items, g_object_unref);
        return fail(take_error(error));
    }
    bool locked = false;
    for (GList* at = items; at != nullptr; at = at->next) {
        locked = locked || secret_item_get_locked(SECRET_ITEM(at->data));
    }
    g_list_free_full(items, g_object_unref);
    return locked;
}

// Success when nothing of `account` is out of reach; called after libsecret found nothing to read or delete.
Result<void> refuse_locked_item(const std::string& account) {
    auto locked = locked_item_exists(account);
    if (!locked) {
        return fail(locked.error());
    }
    if (*locked) {
        return fail("the keyring holding the entry is locked");
    }
    return {};
}

class SecretServiceStore final : public SecureStore {
public:
    Result<std::optional<std::string>> get_password(std::string_view entry) override {
        const std::string account(entry);
        GError* error = nullptr;
        gchar* password =
            secret_password_lookup_sync(password_schema(), nullptr, &error, "service",
                                        std::string(kSecureStoreService).c_str(), "account", account.c_str(), nullptr);
        if (error != nullptr) {
            return fail(take_error(error));
        }
        if (password == nullptr) {
            if (auto reachable = refuse_locked_item(account); !reachable) {
                return fail(reachable.error());
            }
            return std::optional<std::string>();
        }
        std::optional<std::string> text(password);
        secret_password_free(password);  // wipes the returned copy
        return text;
    }

    Result<void> set_password(std::string_view entry, std::string_view password) override {
        const std::string account(entry);
        const std::string label = "Quorvane: " + account;
        // libsecret takes the password as a C string: a NUL inside would silently store a shortened value.
        if (password.find('\0') != std::string_view::npos) {
            return fail("the value for " + account + " contains a NUL byte");
        }
        std::string text(password);
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(
            password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr, &error, "service",
            std::string(kSecureStoreService).c_str(), "account", account.c_str(), nullptr);
        detail::wipe(text);
        if (!stored || error != nullptr) {
            return fail(take_error(error));
        }
        return {};
    }

    Result<void> delete_password(std::string_view entry) override {
        const std::string account(entry);
        GError* error = nullptr;
        // FALSE without an error means nothing was deleted: a missing entry is success, one it could not unlock is not.
        const gboolean deleted =
            secret_password_clear_sync(password_schema(), nullptr, &error, "service",
                                       std::string(kSecureStoreService).c_str(), "account", account.c_str(), nullptr);
        if (error != nullptr) {
            return fail(take_error(error));
        }
        if (!deleted) {
            return refuse_locked_item(account);
        }
        return {};
    }
};

}  // namespace

std::shared_ptr<SecureStore> open_secret_service_store() {
    if (!quorvane_core::session_bus::address_set()) {
        return nullptr;
    }
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr || error != nullptr) {
        if (error != nullptr) g_error_free(error);
        if (service != nullptr) g_object_unref(service);
        return nullptr;
    }
    g_object_unref(service);
    // A bus without a secret service answers only when asked: probe with a lookup that matches nothing.
    auto store = std::make_shared<SecretServiceStore>();
    if (!store->get_password("quorvane-availability-probe")) {
        return nullptr;
    }
    return store;
}

std::shared_ptr<SecureStore> open_default_secure_store(const std::filesystem::path& data_dir) {
    if (auto store = open_secret_service_store()) {
        return store;
    }
    static std::once_flag warned;
    const std::filesystem::path file = data_dir / kSecureStoreFileName;
    std::call_once(warned, [&] {
        QLOG_WARN("quorvane::shared::kv",
                  "no Secret Service available; keeping secrets in {} (readable only by this user)", file.string());
    });
    return open_file_secure_store(file);
}

}  // namespace quorvane::shared::kv
