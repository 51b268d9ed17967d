/*
 * Seals keys with encrypt_protected_bytes and opens them again with decrypt_crypto_key, which must
 * give back the same 32 bytes under the same account key and label. Any other content length tried
 * here, or another label, is refused with its own message. The label for a local vault key is
 * compared as exact text.
 */
#include "quorvane/shared/crypto.hpp"

#include <gtest/gtest.h>

#include "quorvane_core/crypto/envelope.hpp"

namespace quorvane::shared::crypto {
namespace {

using quorvane_core::crypto::encrypt_protected_bytes;

const std::vector<std::uint8_t> kAccountKey(32, 0x11);
constexpr std::string_view kLabel = "local_vault_key:0191a3b4-0000-7000-8000-000000000001";

TEST(DecryptCryptoKeyTest, OpensExactlyThirtyTwoBytes) {
    const std::vector<std::uint8_t> vault_key(32, 0x22);
    auto sealed = encrypt_protected_bytes(kAccountKey, kLabel, vault_key);
    ASSERT_TRUE(sealed);
    auto opened = decrypt_crypto_key(kAccountKey, kLabel, *sealed);
    ASSERT_TRUE(opened) << opened.error().chain_text();
    EXPECT_TRUE(opened->equals(vault_key));
}

TEST(DecryptCryptoKeyTest, RejectsOtherLengthsAndOtherLabels) {
    // Sealing accepts these lengths, one below, one above and zero, so the refusal comes from the
    // length check after a successful decryption.
    for (std::size_t length : {31u, 33u, 0u}) {
        auto sealed = encrypt_protected_bytes(kAccountKey, kLabel, std::vector<std::uint8_t>(length, 0x22));
        ASSERT_TRUE(sealed);
        auto opened = decrypt_crypto_key(kAccountKey, kLabel, *sealed);
        ASSERT_FALSE(opened) << length;
        EXPECT_EQ(opened.error().message(), "decrypted key is not 32 bytes");
    }
    auto sealed = encrypt_protected_bytes(kAccountKey, kLabel, std::vector<std::uint8_t>(32, 0x22));
    // Key and length are right here; the label alone differs, and the decryption itself fails
    // before any length is looked at.
    auto wrong_label = decrypt_crypto_key(kAccountKey, "account_vault_key", *sealed);
    ASSERT_FALSE(wrong_label);
    EXPECT_EQ(wrong_label.error().message(), "failed to decrypt blob");
}

}  // namespace
}  // namespace quorvane::shared::crypto

namespace quorvane::shared::crypto {
namespace {

TEST(LocalVaultKeyLabelTest, IsBuiltFromTheAccountId) {
    EXPECT_EQ(local_vault_key_label(quorvane_core::Uuid::parse("0191a3b4-0000-7000-8000-000000000001").value()),
              "local_vault_key:0191a3b4-0000-7000-8000-000000000001");
}

}  // namespace
}  // namespace quorvane::shared::crypto
