// The device's signing key: made once, kept in the secure store, and the same key on every later load.

#include "quorvane/services/session/device_signer.hpp"

#include <gtest/gtest.h>

#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::services::session {
namespace {

TEST(DeviceSignerTest, KeyIsMadeOnceAndKeptInSecureStore) {
    auto dir = quorvane_testing::TempDir::create("quorvane-signer-");
    ASSERT_TRUE(dir);
    shared::kv::install_secure_store(shared::kv::open_file_secure_store(dir->path() / "secure-store.json"));

    auto first = load_or_create_device_signer();
    ASSERT_TRUE(first) << first.error().chain_text();
    auto again = load_or_create_device_signer();
    ASSERT_TRUE(again);
    auto point = (*first)->public_key_sec1();
    ASSERT_TRUE(point);
    EXPECT_EQ(point->size(), 65u);
    EXPECT_EQ((*point)[0], 4);
    EXPECT_EQ(*point, *(*again)->public_key_sec1());

    const std::vector<std::uint8_t> message{'h', 'i'};
    auto signature = (*first)->sign(message);
    ASSERT_TRUE(signature);
    EXPECT_EQ((*signature)[0], 0x30);                 // DER SEQUENCE
    EXPECT_NE(*signature, *(*first)->sign(message));  // ECDSA draws a fresh nonce each time
}

TEST(DeviceSignerTest, UnreadableKeysAreRefused) {
    EXPECT_FALSE(P256DeviceSigner::from_pkcs8(std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace quorvane::services::session
