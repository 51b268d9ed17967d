/*
 * Generates Ed25519, RSA and ECDSA keys and turns each into a PrivateKey. libsodium makes the
 * Ed25519 pair and OpenSSL the other two, whose numbers are read out of the generated key as
 * big-endian bytes. Each generator then writes a record, the algorithm name followed by the key's
 * fields in a fixed order, into a wiped buffer and has PrivateKey::from_record build the result.
 * The field order is the contract with that reader.
 */
#include "quorvane_core/keys/key_generation.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <memory>

#include "quorvane_core/keys/bignum.hpp"
#include "quorvane_core/keys/ecdsa_curve.hpp"
#include "quorvane_core/keys/wire.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane_core::keys {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A big-number parameter of an OpenSSL key as big-endian magnitude bytes.
Result<SecureBytes> bignum_parameter(const EVP_PKEY* key, const char* name) {
    // A null pointer makes OpenSSL allocate the number. The caller then owns it, so it is put into
    // a Bignum that wipes it when freed.
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) {
        return failf("the generated key lacks its {} parameter", name);
    }
    Bignum number(raw);
    // BN_num_bytes counts no leading zero bytes, so a secret scalar can come out shorter than its
    // curve's scalar size.
    SecureBytes bytes(static_cast<std::size_t>(BN_num_bytes(number.get())));
    BN_bn2bin(number.get(), bytes.data());
    return bytes;
}

}  // namespace

Result<PrivateKey> generate_ed25519_key(std::string comment) {
    if (sodium_init() < 0) {
        return fail("Ed25519 is not available");
    }
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> point{};
    // libsodium's secret key is 64 bytes, the 32-byte seed followed by the 32-byte public key. The
    // SSH record holds the same layout, so it is written as it is.
    SecureBytes secret(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(point.data(), secret.data());
    WipedBuffer record;
    WireWriter writer(record);
    writer.string(ssh_name(KeyAlgorithm::Ed25519));
    writer.string(point);
    writer.string(secret.span());
    return PrivateKey::from_record(record, std::move(comment));
}

Result<PrivateKey> generate_rsa_key(unsigned bits, std::string comment) {
    if (bits < 2048 || bits > 16384) {
        return failf("RSA keys of {} bits cannot be generated", bits);
    }
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits)));
    if (!key) {
        return fail("RSA key generation failed");
    }
    // The order n, e, d, q^-1 mod p, p, q is that of an SSH private RSA record. The loops below
    // fill and write the parts by position, so reordering the names would put numbers into the
    // wrong fields.
    SecureBytes parts[6];
    const char* names[6] = {OSSL_PKEY_PARAM_RSA_N,       OSSL_PKEY_PARAM_RSA_E,
                            OSSL_PKEY_PARAM_RSA_D,       OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
                            OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2};
    for (int i = 0; i < 6; ++i) {
        auto part = bignum_parameter(key.get(), names[i]);
        if (!part) {
            return std::unexpected(part.error());
        }
        parts[i] = std::move(*part);
    }
    WipedBuffer record;
    WireWriter writer(record);
    writer.string(ssh_name(KeyAlgorithm::Rsa));
    for (const auto& part : parts) {
        writer.mpint(part.span());
    }
    return PrivateKey::from_record(record, std::move(comment));
}

Result<PrivateKey> generate_ecdsa_key(KeyAlgorithm algorithm, std::string comment) {
    // This guard is needed because ecdsa_curve() answers an unknown algorithm with the nistp256
    // entry and reports no error.
    if (algorithm != KeyAlgorithm::EcdsaNistp256 && algorithm != KeyAlgorithm::EcdsaNistp384 &&
        algorithm != KeyAlgorithm::EcdsaNistp521) {
        return fail("not an ECDSA algorithm");
    }
    const EcdsaCurve& curve = ecdsa_curve(algorithm);
    // Copied into a string because OpenSSL needs a terminated name, which a string_view does not
    // promise.
    const std::string group(curve.openssl_group);
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", group.c_str()));
    if (!key) {
        return fail("ECDSA key generation failed");
    }
    // Sized for the largest curve, nistp521, at 133 bytes. A nistp256 point fills 65 of them, so
    // point_length decides how much goes into the record.
    std::array<std::uint8_t, 1 + 2 * 66> point{};
    std::size_t point_length = 0;
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                        &point_length) != 1) {
        return fail("the generated key lacks its public point");
    }
    auto scalar = bignum_parameter(key.get(), OSSL_PKEY_PARAM_PRIV_KEY);
    if (!scalar) {
        return std::unexpected(scalar.error());
    }
    WipedBuffer record;
    WireWriter writer(record);
    writer.string(ssh_name(algorithm));
    writer.string(curve.ssh_identifier);
    writer.string(std::span<const std::uint8_t>(point.data(), point_length));
    // The scalar goes in as a number and not as a fixed-width string, so its dropped leading zeros
    // do not matter.
    writer.mpint(scalar->span());
    return PrivateKey::from_record(record, std::move(comment));
}

}  // namespace quorvane_core::keys
