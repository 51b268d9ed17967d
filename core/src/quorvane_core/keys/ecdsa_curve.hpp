#pragma once
// The three NIST curves of SSH's ECDSA keys and the point arithmetic the key codec needs from them.

#include <cstdint>
#include <span>
#include <string_view>

#include "quorvane_core/keys/public_key.hpp"

namespace quorvane_core::keys {

struct EcdsaCurve {
    KeyAlgorithm algorithm;
    std::string_view ssh_identifier;  // "nistp256", ...
    std::string_view openssl_group;   // "prime256v1", ...
    int nid;
    unsigned bits;
    std::size_t scalar_bytes;
};

// Only for the three ECDSA algorithms.
const EcdsaCurve& ecdsa_curve(KeyAlgorithm algorithm);

// An uncompressed point (0x04 || X || Y) of the curve's size that lies on the curve and is not the identity.
bool ecdsa_point_is_valid(const EcdsaCurve& curve, std::span<const std::uint8_t> point);

// True when `scalar` is in 1..order-1 and scalar * G equals `point`.
bool ecdsa_scalar_matches_point(const EcdsaCurve& curve, std::span<const std::uint8_t> scalar,
                                std::span<const std::uint8_t> point);

}  // namespace quorvane_core::keys
