#pragma once
// SHA-512 based derivations over libsodium: HMAC-SHA512, HKDF-SHA512 (RFC 5869) and expand_message_xmd with
// SHA-512 (RFC 9380). libsodium has SHA-512 and HMAC-SHA512 but neither derivation, and OPAQUE over ristretto255
// needs both.
//
// Inputs are given as lists of parts that are hashed as if concatenated, so that secrets never have to be copied into
// a scratch buffer; every internal state that saw secret input is wiped before return. All functions are pure and
// callable from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane_core::crypto::opaque {

using ByteParts = std::initializer_list<std::span<const std::uint8_t>>;

// The two-byte big-endian length written before a part of variable length in the hashed inputs.
inline std::array<std::uint8_t, 2> length_prefix(std::size_t length) {
    return {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xff)};
}

inline constexpr std::size_t kSha512Length = 64;
// The longest HKDF-SHA512 output: 255 blocks of the hash length.
inline constexpr std::size_t kMaxHkdfSha512Length = 255 * kSha512Length;

// SHA-512 of the concatenated parts into `out`.
void sha512(ByteParts parts, std::span<std::uint8_t, kSha512Length> out);

// HMAC-SHA512 under `key` of the concatenated parts into `out`.
void hmac_sha512(std::span<const std::uint8_t> key, ByteParts parts, std::span<std::uint8_t, kSha512Length> out);

// HKDF-Extract: HMAC-SHA512(salt, input key material). An empty salt is the hash-length all-zero salt.
SecureBytes hkdf_sha512_extract(std::span<const std::uint8_t> salt, ByteParts input_key_material);

// HKDF-Expand of a pseudorandom key with the concatenated info parts to `length` bytes; more than
// `kMaxHkdfSha512Length` bytes, or a key shorter than the hash, is an error.
Result<SecureBytes> hkdf_sha512_expand(std::span<const std::uint8_t> pseudorandom_key, ByteParts info,
                                       std::size_t length);

// expand_message_xmd with SHA-512: `length` uniform bytes from the concatenated message parts under the domain
// separation tag. A tag longer than 255 bytes, or a length of 0 or above 255 * 64 bytes, is an error.
Result<SecureBytes> expand_message_xmd_sha512(ByteParts message, std::span<const std::uint8_t> domain_separation_tag,
                                              std::size_t length);

}  // namespace quorvane_core::crypto::opaque
