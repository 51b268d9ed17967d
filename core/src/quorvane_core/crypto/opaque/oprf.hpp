#pragma once
// The client side of the ristretto255-SHA512 OPRF (RFC 9497, base mode) and the group operations OPAQUE builds on.
//
// Scalars are 32-byte little-endian values reduced modulo the group order; elements are 32-byte canonical
// ristretto255 encodings. Deserialising refuses non-canonical encodings and the identity element. Secret scalars
// are held in `SecureBytes`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "quorvane_core/crypto/opaque/sha512_kdf.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane_core::crypto::opaque {

inline constexpr std::size_t kElementLength = 32;
inline constexpr std::size_t kScalarLength = 32;

using Element = std::array<std::uint8_t, kElementLength>;

// A private scalar and its public element.
struct KeyPair {
    SecureBytes private_key;
    Element public_key{};
};

// Ensures libsodium is initialised (once per process); the process stops when it cannot be.
void ensure_sodium();

// A uniformly random non-zero scalar.
SecureBytes random_scalar();

// Checks that `bytes` is a canonical encoding of an element other than the identity.
Result<Element> deserialize_element(std::span<const std::uint8_t> bytes);

// `scalar` times `element`; fails when the product is the identity (only possible for a zero scalar here).
Result<Element> scalar_mult(std::span<const std::uint8_t> scalar, const Element& element);

// RFC 9497 DeriveKeyPair(seed, info) in the OPRF's context: a scalar derived by HashToScalar with the DST
// "DeriveKeyPair" + context string, retrying with a counter while it is zero.
Result<KeyPair> derive_key_pair(std::span<const std::uint8_t> seed, std::string_view info);

// The blinded input: `blind` times HashToGroup(input). The blind must be a non-zero canonical scalar; an input that
// hashes to the identity is refused.
Result<Element> blind_input(std::span<const std::uint8_t> input, std::span<const std::uint8_t> blind);

// Finalize: SHA-512 of the input and the unblinded evaluation (length-prefixed) and "Finalize"; 64 bytes.
Result<SecureBytes> finalize_oprf(std::span<const std::uint8_t> input, std::span<const std::uint8_t> blind,
                                  std::span<const std::uint8_t> evaluated_element);

}  // namespace quorvane_core::crypto::opaque
