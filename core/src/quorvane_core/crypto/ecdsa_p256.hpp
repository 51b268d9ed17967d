#pragma once
// ECDSA over NIST P-256 with SHA-256, verification only, for data signed by a publisher: the strict DER form of a
// signature value and of a public key (SubjectPublicKeyInfo, alone or in a "PUBLIC KEY" PEM block).
//
// Everything here is strict, so that one signature or key has one accepted encoding: DER lengths and integers in
// their minimal form, nothing after the outer SEQUENCE, r and s in 1..n-1 (n the group order; a high s is accepted,
// nothing is normalised), and a key whose algorithm is id-ecPublicKey with the named curve prime256v1 (explicit
// curve parameters are refused) holding a compressed or uncompressed point on the curve (never the identity).
// Errors describe what was wrong; callers put their own message around them.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core::crypto {

// r and s, each a 32-byte big-endian number.
using P256Signature = std::array<std::uint8_t, 64>;

// A DER ECDSA-Sig-Value (SEQUENCE of the INTEGERs r and s) as r || s.
Result<P256Signature> decode_der_p256_signature(std::span<const std::uint8_t> der);

class P256VerifyingKey {
public:
    // A "PUBLIC KEY" PEM block holding a SubjectPublicKeyInfo.
    static Result<P256VerifyingKey> from_pem(std::string_view text);
    static Result<P256VerifyingKey> from_spki_der(std::span<const std::uint8_t> der);
    // A SEC1 point: 0x04 || X || Y, or 0x02/0x03 || X.
    static Result<P256VerifyingKey> from_sec1(std::span<const std::uint8_t> point);

    // Verifies `signature` over the SHA-256 of `message`; the error is "signature does not match" (or the reason the
    // verifier could not run).
    Result<void> verify(std::span<const std::uint8_t> message, const P256Signature& signature) const;

    // 0x04 || X || Y.
    const std::array<std::uint8_t, 65>& uncompressed_point() const { return point_; }

private:
    explicit P256VerifyingKey(const std::array<std::uint8_t, 65>& point) : point_(point) {}

    std::array<std::uint8_t, 65> point_;
};

}  // namespace quorvane_core::crypto
