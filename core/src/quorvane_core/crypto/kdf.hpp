#pragma once
// Derivation of the 32-byte account encryption key from a password:
// Argon2id (version 0x13, 64-byte output) with the account's costs and salt, then HKDF-SHA256 without salt and with
// the info text "enc". The two stages are exposed on their own so that each can be checked against published vectors.

#include <cstdint>
#include <span>
#include <string_view>

#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane_core::crypto {

// An account's Argon2id parameters.
struct KdfParams {
    Bytes salt;                // 32 bytes as made at sign-up
    std::uint32_t memory = 0;  // KiB
    std::uint32_t iterations = 0;
    std::uint32_t parallelism = 0;  // lanes
};

// Argon2id version 0x13. Parameters out of range fail with the Argon2 implementation's message. The lanes are
// computed on up to as many threads as the machine has; the result does not depend on the thread count.
Result<Bytes> argon2id_hash(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                            std::uint32_t memory_kib, std::uint32_t iterations, std::uint32_t parallelism,
                            std::size_t output_length, std::span<const std::uint8_t> secret = {},
                            std::span<const std::uint8_t> associated_data = {});

// RFC 5869 HKDF with SHA-256: extract with `salt` (an empty salt means the all-zero salt), expand with `info`.
Result<Bytes> hkdf_sha256(std::span<const std::uint8_t> input_key_material, std::span<const std::uint8_t> salt,
                          std::span<const std::uint8_t> info, std::size_t output_length);

// The account encryption key for `password` (its bytes as typed). The parameters are taken over; their salt and the
// intermediate Argon2 output are wiped before the call returns.
Result<SecureBytes> derive_enc_key(std::span<const std::uint8_t> password, KdfParams params);

}  // namespace quorvane_core::crypto
