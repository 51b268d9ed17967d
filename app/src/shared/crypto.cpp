/*
 * Builds the per-account label for a local vault key and opens sealed keys, moving the plaintext
 * into a SecureBytes and wiping the ordinary buffer it was decrypted into.
 */
#include "quorvane/shared/crypto.hpp"

#include <openssl/crypto.h>

#include "quorvane_core/crypto/envelope.hpp"

namespace quorvane::shared::crypto {

std::string local_vault_key_label(const quorvane_core::Uuid& account_id) {
    return "local_vault_key:" + account_id.to_string();
}

quorvane_core::Result<quorvane_core::SecureBytes> decrypt_crypto_key(std::span<const std::uint8_t> key,
                                                                     std::string_view label,
                                                                     std::span<const std::uint8_t> envelope) {
    auto plaintext = quorvane_core::crypto::decrypt_protected_bytes(key, label, envelope);
    if (!plaintext) {
        return quorvane_core::fail(plaintext.error());
    }
    const bool right_length = plaintext->size() == quorvane_core::crypto::kKeyLength;
    quorvane_core::SecureBytes opened;
    if (right_length) {
        opened = quorvane_core::SecureBytes{std::span<const std::uint8_t>(*plaintext)};
    }
    // The wipe follows the copy and precedes the length error, so a plaintext of the wrong length
    // is erased too. OPENSSL_cleanse is not optimised away, as a memset on a dying buffer may be.
    if (!plaintext->empty()) {
        OPENSSL_cleanse(plaintext->data(), plaintext->size());
    }
    if (!right_length) {
        return quorvane_core::fail("decrypted key is not 32 bytes");
    }
    return opened;
}

}  // namespace quorvane::shared::crypto
