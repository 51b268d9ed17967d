// Opening an account's vault from this device's store when the account is made live: every way the stored material
// can be missing or damaged is an error that binds nothing.

#include "local_app_fixture.hpp"
#include "quorvane/shared/crypto.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"

namespace quorvane::local_testing {
namespace {

namespace kv = quorvane::shared::kv;
namespace crypto = quorvane_core::crypto;

// Gives each test an account whose vault opens. The material is a chain: the secure store holds
// the account key as hex, that key opens the vault key in the vaults row, and the vault key opens
// the vault's name. The active vault id in the key-value table says which row to start from. A
// test breaks one link and looks at the error.
class ActivationTest : public LocalAppFixture {
protected:
    void SetUp() override {
        LocalAppFixture::SetUp();
        // An ASSERT that fails in the base class returns from that function alone, so the failure
        // has to be asked for here before the database is used.
        if (HasFatalFailure()) return;
        account_id_ = insert_account("ada");
        vault_id_ = Uuid::new_v7();
        account_key_ = quorvane_core::SecureBytes::random(32);
        vault_key_ = quorvane_core::SecureBytes::random(32);
        store_vault("Personal");
        ASSERT_TRUE(kv::write_with_conn_scoped(*db::db_conn(app()), kv::kActiveVaultIdKey, account_id_, vault_id_));
        store_account_key(quorvane_core::hex_encode(account_key_.span()));
    }

    // Seals the name under the vault key and the vault key under the account key. Calling it again
    // for the same vault replaces both columns, which is how a test swaps in another name.
    void store_vault(std::string_view name) {
        // The name is sealed as plain bytes with no look at its encoding, so a test can store one
        // that decrypts well and still is not UTF-8.
        auto sealed_name = crypto::encrypt_protected_bytes(vault_key_.span(), shared::crypto::kVaultNameLabel,
                                                           quorvane_core::as_bytes(name));
        auto sealed_key = crypto::encrypt_protected_bytes(
            account_key_.span(), shared::crypto::local_vault_key_label(account_id_), vault_key_.span());
        ASSERT_TRUE(sealed_name && sealed_key);
        ASSERT_TRUE(db::db_conn(app())->execute(
            "INSERT INTO vaults (id, account_id, name, key) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(id) DO UPDATE SET "
            "name = excluded.name, key = excluded.key",
            vault_id_, account_id_, *sealed_name, *sealed_key));
    }

    // Takes any text, not just the hex of a key, so that malformed entries can be stored as well.
    void store_account_key(const std::string& text) {
        ASSERT_TRUE(kv::write_secure(kv::account_enc_key_entry(account_id_), text));
    }

    Uuid account_id_;
    Uuid vault_id_;
    quorvane_core::SecureBytes account_key_;
    quorvane_core::SecureBytes vault_key_;
};

TEST_F(ActivationTest, StoredMaterialOpensAndUpperCaseDigitsAreAccepted) {
    std::string upper = quorvane_core::hex_encode(account_key_.span());
    // The cast to unsigned char is needed because toupper is undefined for negative values; the
    // digits 0 to 9 pass through unchanged.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    store_account_key(upper);
    auto material = session::load_vault_material(app(), account_id_);
    ASSERT_TRUE(material) << material.error().chain_text();
    EXPECT_EQ(material->vault_id, vault_id_);
    EXPECT_EQ(material->vault_name, "Personal");
    // Compared inside EXPECT_TRUE, so a failure does not print the key bytes.
    EXPECT_TRUE(material->vault_key == vault_key_);
}

TEST_F(ActivationTest, AccountKeyEntryThatDoesNotDecode) {
    const std::string key = quorvane_core::hex_encode(account_key_.span());
    struct Case {
        std::string stored;
        std::string cause;
    };
    // A 32-byte key is 64 hex digits. Cutting one leaves 63, an odd number; putting "g" in its
    // place restores the length but not the alphabet. 62 and 66 digits decode properly, to 31 and
    // 33 bytes, and are refused for their length.
    const std::vector<Case> cases = {
        {key.substr(0, 63), "odd number of digits"},
        {key.substr(0, 63) + "g", "invalid hex character"},
        {key.substr(0, 62), "invalid account encryption key length"},
        {key + "00", "invalid account encryption key length"},
    };
    for (const auto& c : cases) {
        store_account_key(c.stored);
        auto material = session::load_vault_material(app(), account_id_);
        ASSERT_FALSE(material) << c.stored;
        // The outer message is the same for all four cases; what went wrong is told by the cause
        // beneath it.
        EXPECT_EQ(material.error().message(), "failed to read account encryption key");
        ASSERT_NE(material.error().cause(), nullptr);
        EXPECT_NE(material.error().cause()->message().find(c.cause), std::string::npos)
            << material.error().chain_text();
    }
}

TEST_F(ActivationTest, MissingOrDamagedMaterialIsAnErrorAndBindsNothing) {
    struct Case {
        std::string name;
        std::function<void()> damage;
        std::string error;  // the outermost message, or its start
    };
    // The lambdas reach account_id_ through this at the time they run, so they act on the account
    // made by the latest SetUp() although the list is built once, before the loop.
    const std::vector<Case> cases = {
        {"no active vault id",
         [&] { ASSERT_TRUE(kv::delete_with_conn_scoped(*db::db_conn(app()), kv::kActiveVaultIdKey, account_id_)); },
         "missing active vault id"},
        {"active vault id without a vault row",
         [&] {
             // A fresh id that no vaults row has: the entry reads well and the lookup after it
             // finds nothing.
             ASSERT_TRUE(
                 kv::write_with_conn_scoped(*db::db_conn(app()), kv::kActiveVaultIdKey, account_id_, Uuid::new_v7()));
         },
         std::string(db::kQueryReturnedNoRows)},
        {"no account key", [&] { ASSERT_TRUE(kv::delete_secure(kv::account_enc_key_entry(account_id_))); },
         "missing account encryption key"},
        {"another account key",
         [&] { store_account_key(quorvane_core::hex_encode(quorvane_core::SecureBytes::random(32).span())); },
         std::string(crypto::kBlobDecryptFailure)},
        {"vault name that is not UTF-8", [&] { store_vault("\xff\xfe"); }, "the vault name is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from intact material, so its error comes from its own damage. The calls
        // stay paired: the framework's SetUp() is undone first, and its TearDown() ends the last
        // round.
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        c.damage();
        // Taken after the damage and right before the attempt, so that a change can come from the
        // activation alone.
        const auto generation = session::SESSION_GENERATION.load();
        auto activated = session::activate_unlocked_session(app(), unlocked(account_id_, "ada").account,
                                                            session::DeviceToken{}, nullptr, false);
        ASSERT_FALSE(activated);
        EXPECT_EQ(activated.error().message(), c.error);
        // A failed activation has to leave no trace: the generation is not advanced, no account or
        // device token is live, and the view was sent nowhere.
        EXPECT_EQ(session::SESSION_GENERATION.load(), generation);
        EXPECT_FALSE(app().has_global<session::AuthState>());
        EXPECT_EQ(session::DEVICE_TOKEN().load(), nullptr);
        EXPECT_TRUE(routes_.empty());
    }
}

}  // namespace
}  // namespace quorvane::local_testing
