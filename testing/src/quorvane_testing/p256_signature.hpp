#pragma once
// Checking a device signature as the server does: ECDSA P-256 with SHA-256, the signature in X9.62 DER form, the
// public key as an uncompressed SEC1 point.

#include <cstdint>
#include <span>

namespace quorvane_testing {

bool p256_signature_verifies(std::span<const std::uint8_t> sec1_point, std::span<const std::uint8_t> message,
                             std::span<const std::uint8_t> der_signature);

}  // namespace quorvane_testing
