// The device's signing key: none until made, then kept in the secure store and the same key on every later load.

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

    auto none = load_device_signer();
    ASSERT_TRUE(none) << none.error().chain_text();
    EXPECT_FALSE(*none);

    auto made = create_device_signer();
    ASSERT_TRUE(made) << made.error().chain_text();
    auto again = load_device_signer();
    ASSERT_TRUE(again && *again);
    auto point = (*made)->public_key();
    ASSERT_TRUE(point);
    EXPECT_EQ(point->size(), 65u);
    EXPECT_EQ((*point)[0], 4);
    EXPECT_EQ(*point, *(**again)->public_key());

    const std::vector<std::uint8_t> message{'h', 'i'};
    auto signature = (*made)->sign(message);
    ASSERT_TRUE(signature);
    EXPECT_EQ((*signature)[0], 0x30);                // DER SEQUENCE
    EXPECT_NE(*signature, *(*made)->sign(message));  // ECDSA draws a fresh nonce each time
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
