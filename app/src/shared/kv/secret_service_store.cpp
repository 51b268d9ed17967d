// The Secret Service (GNOME Keyring, KWallet and the like) through libsecret: generic passwords with the attributes
// "service" and "account", as the platform key chains address them.

#include <libsecret/secret.h>

#include <cstdlib>
#include <mutex>

#include "quorvane_core/lib/log.hpp"
#include "shared/kv/secure_store.hpp"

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
            return std::optional<std::string>();
        }
        std::optional<std::string> text(password);
        secret_password_free(password);  // wipes the returned copy
        return text;
    }

    Result<void> set_password(std::string_view entry, std::string_view password) override {
        const std::string account(entry);
        const std::string label = "Quorvane: " + account;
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
        // FALSE without an error means nothing matched: a missing entry is success.
        secret_password_clear_sync(password_schema(), nullptr, &error, "service",
                                   std::string(kSecureStoreService).c_str(), "account", account.c_str(), nullptr);
        if (error != nullptr) {
            return fail(take_error(error));
        }
        return {};
    }
};

}  // namespace

std::shared_ptr<SecureStore> open_secret_service_store() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || *bus == '\0') {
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
