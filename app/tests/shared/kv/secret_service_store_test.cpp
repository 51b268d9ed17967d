// The secure store against a real Secret Service: a private session bus and gnome-keyring-daemon per test process
// (ctest runs each test in a process of its own), checked from the outside with secret-tool.
//
// glib connects to the session bus once per process and keeps that connection, so the bus address is set in
// SetUpTestSuite, before anything in the process asks libsecret for the service.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_testing/secret_service_fixture.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::shared::kv {
namespace {

using quorvane_core::SecureBytes;
using quorvane_core::Uuid;
using quorvane_testing::SecretServiceFixture;

const std::string kService(kSecureStoreService);

// Locks and unlocks the default collection over a connection of its own, as the desktop does when the user locks the
// keyring or unlocks it with the login password.
class CollectionLock {
public:
    explicit CollectionLock(const SecretServiceFixture& keyring) : keyring_(keyring) {}
    CollectionLock(const CollectionLock&) = delete;
    CollectionLock& operator=(const CollectionLock&) = delete;
    ~CollectionLock() {
        if (locked_) {
            auto unlocked = unlock();
            EXPECT_TRUE(unlocked) << unlocked.error().message();
        }
        if (connection_ != nullptr) g_object_unref(connection_);
    }

    quorvane_core::Result<void> lock() {
        if (auto connected = connect(); !connected) return connected;
        GVariant* reply = call("org.freedesktop.Secret.Service", "Lock",
                               g_variant_new("(@ao)", g_variant_new_objv(&collection_c_, 1)));
        if (reply == nullptr) return quorvane_core::fail(last_error_);
        g_variant_unref(reply);
        locked_ = true;
        return {};
    }

    // The daemon's own unlock with the master password, through a "plain" session: no prompt involved.
    quorvane_core::Result<void> unlock() {
        if (auto connected = connect(); !connected) return connected;
        GVariant* opened = call("org.freedesktop.Secret.Service", "OpenSession",
                                g_variant_new("(sv)", "plain", g_variant_new_string("")));
        if (opened == nullptr) return quorvane_core::fail(last_error_);
        GVariant* output = nullptr;
        const gchar* session = nullptr;
        g_variant_get(opened, "(v&o)", &output, &session);
        const std::string& password = keyring_.login_password();
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
        GVariant* reply = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                               g_variant_new("(o@(oayays))", collection_.c_str(), secret));
        g_variant_unref(output);
        g_variant_unref(opened);
        if (reply == nullptr) return quorvane_core::fail(last_error_);
        g_variant_unref(reply);
        locked_ = false;
        return {};
    }

private:
    quorvane_core::Result<void> connect() {
        if (connection_ != nullptr) return {};
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            keyring_.bus_address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection_ == nullptr) {
            std::string message = error->message;
            g_error_free(error);
            return quorvane_core::fail(message);
        }
        GVariant* alias = call("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
        if (alias == nullptr) return quorvane_core::fail(last_error_);
        const gchar* path = nullptr;
        g_variant_get(alias, "(&o)", &path);
        collection_ = path;
        collection_c_ = collection_.c_str();
        g_variant_unref(alias);
        return {};
    }

    GVariant* call(const char* interface, const char* method, GVariant* arguments) {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(connection_, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface,
                                        method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply == nullptr) {
            last_error_ = fmt::format("{}: {}", method, error->message);
            g_error_free(error);
        }
        return reply;
    }

    const SecretServiceFixture& keyring_;
    GDBusConnection* connection_ = nullptr;
    std::string collection_;
    const char* collection_c_ = nullptr;
    std::string last_error_;
    bool locked_ = false;
};

class SecretServiceStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_bus_ = bus;
        auto started = SecretServiceFixture::start();
        if (!started) {
            start_error_ = started.error().message();
            return;
        }
        keyring_ = std::move(*started);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring_->bus_address().c_str(), 1);
    }

    static void TearDownTestSuite() {
        install_secure_store(nullptr);
        keyring_.reset();
        if (saved_bus_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }

    void SetUp() override {
        // scripts/install brings gnome-keyring, dbus and secret-tool: their absence is a failure, not a skip.
        ASSERT_TRUE(keyring_) << "could not start a private Secret Service: " << start_error_;
    }

    void TearDown() override { install_secure_store(nullptr); }

    // The password of the item with exactly these attributes as another client reads it, or none when there is none.
    static std::optional<std::string> lookup_outside(const std::string& account,
                                                     const std::string& service = kService) {
        auto found = keyring_->secret_tool({"lookup", "service", service, "account", account});
        if (found) return *found;
        // Nothing matched: secret-tool exits 1 and says nothing. Anything it says is a failure to ask.
        if (!found.error().message().ends_with("): ")) ADD_FAILURE() << found.error().message();
        return std::nullopt;
    }

    // secret-tool's description of every item of the service and account: label, secret, dates and attributes.
    static std::string search_outside(const std::string& account) {
        auto found = keyring_->secret_tool({"search", "--all", "service", kService, "account", account}, {}, true);
        if (!found) ADD_FAILURE() << found.error().message();
        return found ? *found : std::string();
    }

    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    static inline std::unique_ptr<SecretServiceFixture> keyring_;
    static inline std::string start_error_;
    static inline std::optional<std::string> saved_bus_;
};

TEST_F(SecretServiceStoreTest, StoresReplacesAndDeletesEntries) {
    auto store = open_secret_service_store();
    ASSERT_TRUE(store) << keyring_->log();
    const std::string entry = device_token_entry(Uuid::new_v7());

    // Missing: reads none, deletes fine.
    auto missing = store->get_password(entry);
    ASSERT_TRUE(missing) << missing.error().chain_text();
    EXPECT_FALSE(*missing);
    EXPECT_TRUE(store->delete_password(entry));

    ASSERT_TRUE(store->set_password(entry, "[1,2,3]"));
    auto first = store->get_password(entry);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, "[1,2,3]");
    EXPECT_EQ(lookup_outside(entry), "[1,2,3]");

    // Replacing keeps one item holding the new text.
    ASSERT_TRUE(store->set_password(entry, "[4,5]"));
    EXPECT_EQ(**store->get_password(entry), "[4,5]");
    EXPECT_EQ(lookup_outside(entry), "[4,5]");
    EXPECT_EQ(count(search_outside(entry), "label = "), 1u) << search_outside(entry);

    ASSERT_TRUE(store->delete_password(entry));
    auto deleted = store->get_password(entry);
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(*deleted);
    EXPECT_EQ(lookup_outside(entry), std::nullopt);
    EXPECT_TRUE(store->delete_password(entry));
}

TEST_F(SecretServiceStoreTest, EntriesAreAddressedByServiceAndAccountAlone) {
    auto store = open_secret_service_store();
    ASSERT_TRUE(store) << keyring_->log();
    const std::string token = device_token_entry(Uuid::new_v7());
    const std::string key = account_enc_key_entry(Uuid::new_v7());
    ASSERT_TRUE(store->set_password(token, "\"token\""));
    ASSERT_TRUE(store->set_password(key, "\"key\""));

    const std::string found = search_outside(token);
    EXPECT_EQ(count(found, "label = "), 1u) << found;
    EXPECT_NE(found.find("attribute.service = com.brackmoor.quorvane\n"), std::string::npos) << found;
    EXPECT_NE(found.find("attribute.account = " + token + "\n"), std::string::npos) << found;
    EXPECT_EQ(count(found, "attribute."), 2u) << "no attribute besides service and account: " << found;

    // Another service's item under the same account name is neither read nor deleted.
    ASSERT_TRUE(keyring_->secret_tool({"store", "--label=other", "service", "org.example.other", "account", key},
                                      "other-value"));
    EXPECT_EQ(**store->get_password(key), "\"key\"");
    ASSERT_TRUE(store->delete_password(key));
    EXPECT_EQ(lookup_outside(key, "org.example.other"), "other-value");
    EXPECT_EQ(lookup_outside(key), std::nullopt);
    // Deleting one entry leaves the others.
    EXPECT_EQ(lookup_outside(token), "\"token\"");
}

TEST_F(SecretServiceStoreTest, JsonTextOfAnyBytesRoundTrips) {
    auto store = open_secret_service_store();
    ASSERT_TRUE(store) << keyring_->log();
    // Every byte value but the quote and the backslash inside one string, invalid UTF-8 included: the store keeps
    // bytes, whatever wrote them.
    std::string every_byte = "\"";
    for (int c = 1; c < 256; ++c) {
        if (c != '"' && c != '\\') every_byte += static_cast<char>(c);
    }
    every_byte += "\"";
    std::string long_array = "[";
    for (int i = 0; i < 20000; ++i) long_array += std::to_string(i % 256) + ",";
    long_array.back() = ']';
    const std::vector<std::string> texts = {
        R"("quote \" backslash \\ slash \/ controls \b\f\n\r\t \u0000 \u001f")",
        "\"grüße ✓ 😀 \xe2\x80\x8b\"",
        "{\n\t\"multi\": [\"line\",\n null, true, -1.5e300]\n}",
        every_byte,
        long_array,
        "\"\"",
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string entry = "bytes:" + std::to_string(i);
        ASSERT_TRUE(store->set_password(entry, texts[i])) << i;
        auto read = store->get_password(entry);
        ASSERT_TRUE(read && *read) << i;
        EXPECT_EQ(**read, texts[i]) << i;
        EXPECT_EQ(lookup_outside(entry), texts[i]) << i;
    }

    // A raw NUL cannot pass libsecret's C-string interface: refused, and an existing value is left as it was.
    ASSERT_TRUE(store->set_password("bytes:0", "\"kept\""));
    EXPECT_FALSE(store->set_password("bytes:0", std::string("\"cut\0here\"", 10)));
    auto kept = store->get_password("bytes:0");
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ(**kept, "\"kept\"");

    // And through the typed helpers: a key and a text with every character JSON must escape.
    install_secure_store(store);
    SecureBytes key(32);
    for (std::size_t i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(255 - i * 7);
    const std::string key_entry = device_token_entry(Uuid::new_v7());
    ASSERT_TRUE(write_secure(key_entry, key));
    auto key_read = read_secure_key(key_entry);
    ASSERT_TRUE(key_read && *key_read) << (key_read ? "" : key_read.error().chain_text());
    EXPECT_EQ(**key_read, key);

    std::string awkward;
    for (int c = 0; c < 128; ++c) awkward += static_cast<char>(c);
    awkward += "é😀";
    ASSERT_TRUE(write_secure("awkward", awkward));
    auto awkward_read = read_secure<std::string>("awkward");
    ASSERT_TRUE(awkward_read && *awkward_read);
    EXPECT_EQ(**awkward_read, awkward);
}

// A locked keyring is a failure to reach the entry, never a missing entry: reading none would have callers make a
// new device identity or forget an account, and a delete reported as done would leave the secret behind.
TEST_F(SecretServiceStoreTest, LockedKeyringIsAnErrorNotAMissingEntry) {
    auto store = open_secret_service_store();
    ASSERT_TRUE(store) << keyring_->log();
    install_secure_store(store);
    const std::string entry = device_token_entry(Uuid::new_v7());
    ASSERT_TRUE(store->set_password(entry, "[1,2]"));
    {
        CollectionLock collection(*keyring_);
        ASSERT_TRUE(collection.lock());

        auto read = store->get_password(entry);
        EXPECT_FALSE(read) << "read as " << (read && *read ? **read : "none");
        auto typed = read_secure<std::vector<int>>(entry);
        ASSERT_FALSE(typed);
        EXPECT_TRUE(typed.error().message().starts_with("Quorvane couldn't access secure storage: "))
            << typed.error().message();
        EXPECT_FALSE(store->delete_password(entry)) << "a delete that cannot reach the entry is not done";
        EXPECT_FALSE(store->set_password(entry, "[3]"));
        // An entry that does not exist at all is still simply missing.
        auto missing = store->get_password(device_token_entry(Uuid::new_v7()));
        ASSERT_TRUE(missing) << missing.error().message();
        EXPECT_FALSE(*missing);

        ASSERT_TRUE(collection.unlock());
    }
    // Nothing was lost or changed while locked.
    auto read = store->get_password(entry);
    ASSERT_TRUE(read && *read) << (read ? "none" : read.error().message());
    EXPECT_EQ(**read, "[1,2]");
}

TEST_F(SecretServiceStoreTest, DefaultStoreIsTheSecretServiceWhenTheBusOffersOne) {
    auto data = quorvane_testing::TempDir::create("quorvane-secure-data-");
    ASSERT_TRUE(data);
    auto store = open_default_secure_store(data->path());
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->set_password(kDeviceFingerprintEntry, "[9,8,7]"));
    EXPECT_EQ(**store->get_password(kDeviceFingerprintEntry), "[9,8,7]");
    EXPECT_EQ(lookup_outside(std::string(kDeviceFingerprintEntry)), "[9,8,7]");
    EXPECT_TRUE(std::filesystem::is_empty(data->path())) << "nothing is written to the data directory";
}

// Without a session bus address the Secret Service is not asked, even with one running: the default store then falls
// back to the file (DefaultSecureStoreTest covers that, and the warning it counts is logged once per process, so it is
// not opened here).
TEST_F(SecretServiceStoreTest, NoSecretServiceWithoutASessionBusAddress) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto without = open_secret_service_store();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring_->bus_address().c_str(), 1);
    auto with = open_secret_service_store();

    EXPECT_FALSE(without);
    ASSERT_TRUE(with);
    ASSERT_TRUE(with->set_password("reachable", "[1]"));
    EXPECT_EQ(lookup_outside("reachable"), "[1]");
}

}  // namespace
}  // namespace quorvane::shared::kv
