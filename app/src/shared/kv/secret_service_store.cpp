// The Secret Service (GNOME Keyring, KWallet and the like) through libsecret: generic passwords with the attributes
// "service" and "account", as the platform key chains address them.

#include <libsecret/secret.h>

#include <cstdlib>
#include <expected>
#include <mutex>

#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/lib/dynamic_library.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/session_bus.hpp"

namespace quorvane::shared::kv {

using quorvane_core::fail;

namespace {

// libsecret's entry points (with the GLib ones its results are freed with). The library is opened when the store is
// first asked for, not by the dynamic loader at launch: it brings GIO and a crypto library of its own, none of which
// the start-up needs.
struct Libsecret {
    decltype(&::secret_service_get_sync) service_get_sync = nullptr;
    decltype(&::secret_service_search_sync) service_search_sync = nullptr;
    decltype(&::secret_attributes_build) attributes_build = nullptr;
    decltype(&::secret_item_get_locked) item_get_locked = nullptr;
    decltype(&::secret_password_lookup_sync) password_lookup_sync = nullptr;
    decltype(&::secret_password_store_sync) password_store_sync = nullptr;
    decltype(&::secret_password_clear_sync) password_clear_sync = nullptr;
    decltype(&::secret_password_free) password_free = nullptr;
    decltype(&::g_error_free) error_free = nullptr;
    decltype(&::g_hash_table_unref) hash_table_unref = nullptr;
    decltype(&::g_list_free_full) list_free_full = nullptr;
    decltype(&::g_object_unref) object_unref = nullptr;
};

std::expected<Libsecret, std::string> open_libsecret() {
    auto opened = quorvane_core::DynamicLibrary::open("libsecret-1.so.0");
    if (!opened) return std::unexpected(opened.error());
    Libsecret library;
    opened->bind(library.service_get_sync, "secret_service_get_sync");
    opened->bind(library.service_search_sync, "secret_service_search_sync");
    opened->bind(library.attributes_build, "secret_attributes_build");
    opened->bind(library.item_get_locked, "secret_item_get_locked");
    opened->bind(library.password_lookup_sync, "secret_password_lookup_sync");
    opened->bind(library.password_store_sync, "secret_password_store_sync");
    opened->bind(library.password_clear_sync, "secret_password_clear_sync");
    opened->bind(library.password_free, "secret_password_free");
    // Found through libsecret's own dependencies.
    opened->bind(library.error_free, "g_error_free");
    opened->bind(library.hash_table_unref, "g_hash_table_unref");
    opened->bind(library.list_free_full, "g_list_free_full");
    opened->bind(library.object_unref, "g_object_unref");
    if (auto bound = opened->bound(); !bound) return std::unexpected(bound.error());
    return library;
}

// Opened once per process, on first use, and never closed.
const std::expected<Libsecret, std::string>& LIBSECRET() {
    static const std::expected<Libsecret, std::string> library = open_libsecret();
    return library;
}

// The opened library, where the caller checked that it opened.
const Libsecret& libsecret() { return *LIBSECRET(); }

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
        libsecret().error_free(error);
    }
    return result;
}

// Whether an item of `account` sits in a locked collection. libsecret answers a lookup whose item it could not unlock
// (a locked keyring, a dismissed or impossible unlock prompt) as if nothing matched: that is a failure to reach the
// entry, not a missing entry.
Result<bool> locked_item_exists(const std::string& account) {
    GHashTable* attributes = libsecret().attributes_build(
        password_schema(), "service", std::string(kSecureStoreService).c_str(), "account", account.c_str(), nullptr);
    GError* error = nullptr;
    GList* items =
        libsecret().service_search_sync(nullptr, password_schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    libsecret().hash_table_unref(attributes);
    if (error != nullptr) {
        libsecret().list_free_full(items, libsecret().object_unref);
        return fail(take_error(error));
    }
    bool locked = false;
    for (GList* at = items; at != nullptr; at = at->next) {
        locked = locked || libsecret().item_get_locked(static_cast<SecretItem*>(at->data));
    }
    libsecret().list_free_full(items, libsecret().object_unref);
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
        gchar* password = libsecret().password_lookup_sync(password_schema(), nullptr, &error, "service",
                                                           std::string(kSecureStoreService).c_str(), "account",
                                                           account.c_str(), nullptr);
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
        libsecret().password_free(password);  // wipes the returned copy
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
        const gboolean stored = libsecret().password_store_sync(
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
        const gboolean deleted = libsecret().password_clear_sync(password_schema(), nullptr, &error, "service",
                                                                 std::string(kSecureStoreService).c_str(), "account",
                                                                 account.c_str(), nullptr);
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
    if (const auto& library = LIBSECRET(); !library) {
        QLOG_WARN("quorvane::shared::kv", "the Secret Service cannot be used: {}", library.error());
        return nullptr;
    }
    GError* error = nullptr;
    SecretService* service = libsecret().service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr || error != nullptr) {
        if (error != nullptr) libsecret().error_free(error);
        if (service != nullptr) libsecret().object_unref(service);
        return nullptr;
    }
    libsecret().object_unref(service);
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
