/*
 * Looks up the fixed parameters of a NIST curve and checks key material against them with OpenSSL.
 * A public point must have the right length and leading byte before it reaches the decoder, which
 * the scalar check uses too. That check multiplies the generator by the secret and compares the
 * result with the decoded point. Every check builds its own group and context, so calls share
 * nothing but the constant table.
 */
#include "quorvane_core/keys/ecdsa_curve.hpp"

#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>

#include "quorvane_core/keys/bignum.hpp"

namespace quorvane_core::keys {

namespace {

// The last column is the bit size rounded up to whole bytes: (521 + 7) / 8 = 66, which makes a
// nistp521 point 1 + 2 * 66 = 133 bytes long.
const EcdsaCurve kCurves[] = {
    {KeyAlgorithm::EcdsaNistp256, "nistp256", "prime256v1", NID_X9_62_prime256v1, 256, 32},
    {KeyAlgorithm::EcdsaNistp384, "nistp384", "secp384r1", NID_secp384r1, 384, 48},
    {KeyAlgorithm::EcdsaNistp521, "nistp521", "secp521r1", NID_secp521r1, 521, 66},
};

struct GroupFree {
    void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
};
struct PointFree {
    void operator()(EC_POINT* point) const { EC_POINT_free(point); }
};
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

// Null stands for every kind of failure: bytes that do not decode, the identity, or a point off
// the curve.
Point decode_point(const EC_GROUP* group, std::span<const std::uint8_t> bytes, BN_CTX* context) {
    Point point(EC_POINT_new(group));
    if (!point || EC_POINT_oct2point(group, point.get(), bytes.data(), bytes.size(), context) != 1 ||
        EC_POINT_is_at_infinity(group, point.get()) == 1 || EC_POINT_is_on_curve(group, point.get(), context) != 1) {
        return nullptr;
    }
    return point;
}

}  // namespace

const EcdsaCurve& ecdsa_curve(KeyAlgorithm algorithm) {
    for (const auto& curve : kCurves) {
        if (curve.algorithm == algorithm) {
            return curve;
        }
    }
    // An algorithm without a table entry gets nistp256 and no error, so callers must check the
    // algorithm first.
    return kCurves[0];
}

bool ecdsa_point_is_valid(const EcdsaCurve& curve, std::span<const std::uint8_t> point) {
    // The length test comes first so that point[0] is not read from an empty span. For nistp256
    // the length must be 1 + 2 * 32 = 65.
    if (point.size() != 1 + 2 * curve.scalar_bytes || point[0] != 0x04) {
        return false;
    }
    Group group(EC_GROUP_new_by_curve_name(curve.nid));
    BignumContext context(BN_CTX_new());
    return group && context && decode_point(group.get(), point, context.get()) != nullptr;
}

bool ecdsa_scalar_matches_point(const EcdsaCurve& curve, std::span<const std::uint8_t> scalar,
                                std::span<const std::uint8_t> point) {
    Group group(EC_GROUP_new_by_curve_name(curve.nid));
    BignumContext context(BN_CTX_new());
    Bignum secret(BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr));
    if (!group || !context || !secret) {
        return false;
    }
    const BIGNUM* order = EC_GROUP_get0_order(group.get());
    // Zero would give the identity, and a scalar of order or more would give the same point as its
    // remainder, so both are refused before the multiplication.
    if (BN_is_zero(secret.get()) || BN_cmp(secret.get(), order) >= 0) {
        return false;
    }
    Point expected = decode_point(group.get(), point, context.get());
    Point computed(EC_POINT_new(group.get()));
    // The third argument is the generator's factor; the two nulls leave out the optional second
    // term.
    if (!expected || !computed ||
        EC_POINT_mul(group.get(), computed.get(), secret.get(), nullptr, nullptr, context.get()) != 1) {
        return false;
    }
    return EC_POINT_cmp(group.get(), computed.get(), expected.get(), context.get()) == 0;
}

}  // namespace quorvane_core::keys
