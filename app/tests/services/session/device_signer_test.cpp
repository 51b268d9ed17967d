// The device's signing key: made once, kept in the secure store, and the same key on every later load.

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

    auto first = load_or_create_device_signer();
    ASSERT_TRUE(first) << first.error().chain_text();
    auto registered = (*first)->public_key_sec1();
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->size(), 65u);
    EXPECT_EQ((*registered)[0], 4);  // uncompressed form

    auto again = load_or_create_device_signer();
    ASSERT_TRUE(again);
    const std::vector<std::uint8_t> message{'h', 'i'};
    auto signature = (*again)->sign(message);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(quorvane_testing::p256_signature_verifies(*registered, message, *signature));
    EXPECT_FALSE(
        quorvane_testing::p256_signature_verifies(*registered, std::vector<std::uint8_t>{'h', 'o'}, *signature));
}

TEST(DeviceSignerTest, UnreadableKeysAreRefused) {
    EXPECT_FALSE(P256DeviceSigner::from_pkcs8(std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace quorvane::services::session
