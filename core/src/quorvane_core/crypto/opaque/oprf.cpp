/*
 * Runs the client's two OPRF steps and derives key pairs, on top of libsodium's ristretto255
 * calls. blind_input hashes the input to a group element and multiplies it by the blind;
 * finalize_oprf takes the evaluated element, cancels the same blind through its inverse and hashes
 * the result together with the input. derive_key_pair stands apart and turns a seed into a scalar
 * by hashing. The domain separation tags are built once and then shared, and the entry points that
 * start a protocol step initialise libsodium themselves.
 */
#include "quorvane_core/crypto/opaque/oprf.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_core::crypto::opaque {
namespace {

// "OPRFV1-" | mode 0x00 (base) | "-" | suite identifier
constexpr std::string_view kContextString{"OPRFV1-\0-ristretto255-SHA512", 28};

std::string with_context(std::string_view prefix) {
    std::string dst(prefix);
    // Appending the view rather than a C string keeps the zero mode byte: "HashToGroup-" (12
    // bytes) plus the context (28) gives a 40-byte tag.
    dst.append(kContextString);
    return dst;
}

const std::string& hash_to_group_dst() {
    static const std::string dst = with_context("HashToGroup-");
    return dst;
}

const std::string& derive_key_pair_dst() {
    static const std::string dst = with_context("DeriveKeyPair");
    return dst;
}

// A 32-byte value below the group order and not zero.
bool is_canonical_nonzero_scalar(std::span<const std::uint8_t> scalar) {
    // The size is tested first because the copy and the reduction below assume exactly 32 bytes.
    if (scalar.size() != kScalarLength || sodium_is_zero(scalar.data(), scalar.size())) return false;
    // The reduction reads 64 little-endian bytes, so the scalar goes in the low half and the upper
    // half has to be zero to leave its value unchanged.
    SecureBytes wide(2 * kScalarLength);
    std::copy(scalar.begin(), scalar.end(), wide.data());
    SecureBytes reduced(kScalarLength);
    crypto_core_ristretto255_scalar_reduce(reduced.data(), wide.data());
    // Reduction leaves a value below the order as it is and changes any other: order + 5 comes
    // back as 5, which differs from the input and is refused.
    return reduced.equals(scalar);
}

}  // namespace

void ensure_sodium() {
    // A repeated call returns 1 and the first successful one 0, so only a negative result is a
    // failure.
    if (sodium_init() < 0) {
        std::fputs("fatal: libsodium could not be initialised\n", stderr);
        std::abort();
    }
}

SecureBytes random_scalar() {
    ensure_sodium();
    SecureBytes scalar(kScalarLength);
    // libsodium's random scalar is uniform in [1, order).
    crypto_core_ristretto255_scalar_random(scalar.data());
    return scalar;
}

Result<Element> deserialize_element(std::span<const std::uint8_t> bytes) {
    // The length comes first, since the validity check takes a bare pointer and reads 32 bytes
    // from it.
    if (bytes.size() != kElementLength) {
        return failf("group element of {} bytes, expected {}", bytes.size(), kElementLength);
    }
    if (sodium_is_zero(bytes.data(), bytes.size())) {
        return fail("group element is the identity");
    }
    if (crypto_core_ristretto255_is_valid_point(bytes.data()) != 1) {
        return fail("group element is not a valid ristretto255 encoding");
    }
    Element element{};
    std::copy(bytes.begin(), bytes.end(), element.begin());
    return element;
}

Result<Element> scalar_mult(std::span<const std::uint8_t> scalar, const Element& element) {
    if (scalar.size() != kScalarLength) {
        return failf("scalar of {} bytes, expected {}", scalar.size(), kScalarLength);
    }
    Element product{};
    // libsodium also returns non-zero for an undecodable element. Callers here pass elements that
    // were validated or produced by from_hash, which leaves the identity as the cause.
    if (crypto_scalarmult_ristretto255(product.data(), scalar.data(), element.data()) != 0) {
        return fail("scalar multiplication gave the identity");
    }
    return product;
}

Result<KeyPair> derive_key_pair(std::span<const std::uint8_t> seed, std::string_view info) {
    ensure_sodium();
    // The length is hashed as two bytes, so 65535 is the largest that can be written without
    // truncation.
    if (info.size() > 0xffff) {
        return failf("key pair info of {} bytes is too long", info.size());
    }
    const auto info_length = length_prefix(info.size());
    KeyPair pair{SecureBytes(kScalarLength), {}};
    // The counter is wider than the byte that gets hashed, so the loop can end; a one-byte counter
    // would wrap from 255 to 0.
    for (unsigned counter = 0; counter <= 255; ++counter) {
        const std::uint8_t counter_byte = static_cast<std::uint8_t>(counter);
        // Hashes seed, info length, info and counter into 64 bytes. Reducing twice the scalar's
        // width makes the bias towards small values negligible.
        auto uniform =
            expand_message_xmd_sha512({seed, info_length, quorvane_core::as_bytes(info), std::span(&counter_byte, 1)},
                                      quorvane_core::as_bytes(derive_key_pair_dst()), 2 * kScalarLength);
        if (!uniform) return fail(uniform.error());
        crypto_core_ristretto255_scalar_reduce(pair.private_key.data(), uniform->data());
        if (!sodium_is_zero(pair.private_key.data(), kScalarLength)) {
            crypto_scalarmult_ristretto255_base(pair.public_key.data(), pair.private_key.data());
            return pair;
        }
    }
    return fail("key pair derivation found no non-zero scalar");
}

Result<Element> blind_input(std::span<const std::uint8_t> input, std::span<const std::uint8_t> blind) {
    ensure_sodium();
    // A zero blind would have no inverse for finalize_oprf to cancel it with.
    if (!is_canonical_nonzero_scalar(blind)) {
        return fail("blind is not a non-zero scalar");
    }
    auto uniform = expand_message_xmd_sha512({input}, quorvane_core::as_bytes(hash_to_group_dst()), 2 * kElementLength);
    if (!uniform) return fail(uniform.error());
    Element input_element{};
    crypto_core_ristretto255_from_hash(input_element.data(), uniform->data());
    if (sodium_is_zero(input_element.data(), input_element.size())) {
        return fail("input hashes to the identity element");
    }
    return scalar_mult(blind, input_element);
}

Result<SecureBytes> finalize_oprf(std::span<const std::uint8_t> input, std::span<const std::uint8_t> blind,
                                  std::span<const std::uint8_t> evaluated_element) {
    ensure_sodium();
    if (input.size() > 0xffff) {
        return failf("OPRF input of {} bytes is too long", input.size());
    }
    if (!is_canonical_nonzero_scalar(blind)) {
        return fail("blind is not a non-zero scalar");
    }
    auto evaluated = deserialize_element(evaluated_element);
    if (!evaluated) return fail(evaluated.error().context("evaluated element"));
    SecureBytes inverse(kScalarLength);
    // The result needs no check: the blind was shown to be non-zero above, and every such scalar
    // has an inverse modulo the prime group order.
    crypto_core_ristretto255_scalar_invert(inverse.data(), blind.data());
    auto unblinded = scalar_mult(inverse.span(), *evaluated);
    if (!unblinded) return fail(unblinded.error());
    // Element is a plain array that does not wipe itself, so the secret moves into SecureBytes and
    // the array is cleared by hand.
    SecureBytes unblinded_secret(*unblinded);
    sodium_memzero(unblinded->data(), unblinded->size());

    SecureBytes output(kSha512Length);
    // For a 5-byte input this hashes 00 05, the input, 00 20, the 32-byte element and the 8 bytes
    // of "Finalize", 49 bytes in all. The prefixes fix where each part ends.
    sha512({length_prefix(input.size()), input, length_prefix(kElementLength), unblinded_secret.span(),
            quorvane_core::as_bytes("Finalize")},
           std::span<std::uint8_t, kSha512Length>(output.data(), kSha512Length));
    return output;
}

}  // namespace quorvane_core::crypto::opaque
