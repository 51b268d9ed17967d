// The device's signing key: none until made, then kept in the secure store and the same key on every later load.

#include "quorvane/services/session/device_signer.hpp"

#include <gtest/gtest.h>

#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_testing/p256_signature.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::services::session {
namespace {

// A signature made by the key as loaded later verifies (as the server checks it) under the public key registered
// when the key was made, and only over the message it signed.
TEST(DeviceSignerTest, KeyIsMadeOnceAndKeptInSecureStore) {
    auto dir = quorvane_testing::TempDir::create("quorvane-signer-");
    ASSERT_TRUE(dir);
    shared::kv::install_secure_store(shared::kv::open_file_secure_store(dir->path() / "secure-store.json"));

    auto none = load_device_signer();
    ASSERT_TRUE(none) << none.error().chain_text();
    EXPECT_FALSE(*none);

    auto made = create_device_signer();
    ASSERT_TRUE(made) << made.error().chain_text();
    auto registered = (*made)->public_key();
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->size(), 65u);
    EXPECT_EQ((*registered)[0], 4);  // uncompressed form

    auto again = load_device_signer();
    ASSERT_TRUE(again && *again);
    const std::vector<std::uint8_t> message{'h', 'i'};
    auto signature = (**again)->sign(message);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(quorvane_testing::p256_signature_verifies(*registered, message, *signature));
    EXPECT_FALSE(
        quorvane_testing::p256_signature_verifies(*registered, std::vector<std::uint8_t>{'h', 'o'}, *signature));
}

TEST(DeviceSignerTest, UnreadableKeysAreRefused) {
    EXPECT_FALSE(P256DeviceSigner::from_pkcs8(std::vector<std::uint8_t>{1, 2, 3}));

    auto dir = quorvane_testing::TempDir::create("quorvane-signer-");
    ASSERT_TRUE(dir);
    shared::kv::install_secure_store(shared::kv::open_file_secure_store(dir->path() / "secure-store.json"));
    ASSERT_TRUE(shared::kv::write_secure(kDeviceSigningKeyEntry, std::vector<std::uint8_t>{1, 2, 3}));
    // A damaged key is an error, not "no key": it must not look like a device whose key was removed.
    EXPECT_FALSE(load_device_signer());
}

}  // namespace
}  // namespace quorvane::services::session
