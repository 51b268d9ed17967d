#pragma once
// The ciphers an OpenSSH private key's secret section may be sealed with, by their SSH names. Each needs `key_length`
// + `iv_length` bytes from the key derivation; the AEAD ciphers append a `tag_length`-byte tag after the section.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane_core::keys {

struct KeyCipher {
    std::string_view name;
    std::size_t block_size;
    std::size_t key_length;
    std::size_t iv_length;
    std::size_t tag_length;
    // Opened, never used to seal: keys made by older tools still open, and no new key gets the weak cipher.
    bool open_only = false;
};

// "none" plus the AES modes (ctr, cbc, gcm), 3des-cbc and chacha20-poly1305 that OpenSSH offers for key files.
std::optional<KeyCipher> find_key_cipher(std::string_view name);

// `key_and_iv` holds the derived key followed by the IV. Sealing returns the ciphertext followed by the tag.
Result<SecureBytes> seal_key_section(const KeyCipher& cipher, std::span<const std::uint8_t> key_and_iv,
                                     std::span<const std::uint8_t> plaintext);

// Opening takes the ciphertext followed by the tag; a wrong tag fails with "incorrect passphrase".
Result<SecureBytes> open_key_section(const KeyCipher& cipher, std::span<const std::uint8_t> key_and_iv,
                                     std::span<const std::uint8_t> sealed);

}  // namespace quorvane_core::keys
