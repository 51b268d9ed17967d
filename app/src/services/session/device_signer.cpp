/*
 * Makes, stores and uses the device's P-256 key through OpenSSL. A stored or freshly generated key
 * travels as PKCS#8 DER and is parsed by from_pkcs8 into a signer that owns the OpenSSL key until
 * it is destroyed. Signing and public-key export then work on that parsed key and no longer need
 * the DER bytes, which is why the plain copies can be wiped along the way.
 */
#include "quorvane/services/session/device_signer.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/crypto/openssl_error.hpp"

namespace quorvane::services::session {

using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::crypto::openssl_error_text;

Result<std::shared_ptr<P256DeviceSigner>> P256DeviceSigner::from_pkcs8(std::span<const std::uint8_t> der) {
    // The parser advances the pointer it is given, so it gets a copy.
    const unsigned char* cursor = der.data();
    EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(der.size()));
    if (key == nullptr) return failf("device signing key is not readable: {}", openssl_error_text());
    // No signer owns the key yet, so this path has to free it itself. Past this check the new
    // signer takes it over and its destructor frees it.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC || EVP_PKEY_get_bits(key) != 256) {
        EVP_PKEY_free(key);
        return fail("device signing key is not a P-256 key");
    }
    return std::shared_ptr<P256DeviceSigner>(new P256DeviceSigner(key));
}

P256DeviceSigner::~P256DeviceSigner() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

// Each call has its own digest context, so calls on one signer share only the key. The first
// EVP_DigestSign gets no buffer and reports only the largest possible length; the second one
// signs.
Result<std::vector<std::uint8_t>> P256DeviceSigner::sign(std::span<const std::uint8_t> message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) return failf("device signing failed: {}", openssl_error_text());
    std::vector<std::uint8_t> signature;
    std::size_t length = 0;
    bool ok = EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(key_)) == 1 &&
              EVP_DigestSign(context, nullptr, &length, message.data(), message.size()) == 1;
    if (ok) {
        signature.resize(length);
        ok = EVP_DigestSign(context, signature.data(), &length, message.data(), message.size()) == 1;
        // A DER-encoded ECDSA signature varies in length: room for 72 bytes may be reserved and 70
        // or 71 used. Without this cut the signature would end in stray zero bytes.
        signature.resize(length);
    }
    EVP_MD_CTX_free(context);
    if (!ok) return failf("device signing failed: {}", openssl_error_text());
    return signature;
}

Result<std::vector<std::uint8_t>> P256DeviceSigner::public_key_sec1() const {
    std::vector<std::uint8_t> point(65);
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(static_cast<EVP_PKEY*>(key_), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(),
                                        point.size(), &length) != 1) {
        return failf("device public key cannot be exported: {}", openssl_error_text());
    }
    // 65 is one format byte plus two coordinates of 32 bytes each. A compressed point would have
    // 33 bytes and start with 2 or 3, so it is turned down here.
    if (length != 65 || point[0] != 4) return fail("device public key is not an uncompressed P-256 point");
    return point;
}

Result<quorvane_core::SecureBytes> generate_p256_pkcs8() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) return failf("cannot make a device signing key: {}", openssl_error_text());
    unsigned char* der = nullptr;
    int length = i2d_PrivateKey(key, &der);
    // Freed before the length is checked, so the failure path releases the key too; the encoded
    // bytes no longer depend on it.
    EVP_PKEY_free(key);
    if (length <= 0) return failf("cannot encode the device signing key: {}", openssl_error_text());
    // i2d_PrivateKey of an EC key gives the SEC1 form; re-encode as PKCS#8.
    const unsigned char* cursor = der;
    EVP_PKEY* again = d2i_AutoPrivateKey(nullptr, &cursor, length);
    // The buffer holds the private key in the clear, so it is wiped as well as freed, before the
    // parse result is looked at.
    OPENSSL_clear_free(der, static_cast<std::size_t>(length));
    if (again == nullptr) return failf("cannot encode the device signing key: {}", openssl_error_text());
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(again);
    EVP_PKEY_free(again);
    if (info == nullptr) return failf("cannot encode the device signing key: {}", openssl_error_text());
    unsigned char* pkcs8 = nullptr;
    int pkcs8_length = i2d_PKCS8_PRIV_KEY_INFO(info, &pkcs8);
    PKCS8_PRIV_KEY_INFO_free(info);
    if (pkcs8_length <= 0) return failf("cannot encode the device signing key: {}", openssl_error_text());
    quorvane_core::SecureBytes out(std::span<const std::uint8_t>(pkcs8, static_cast<std::size_t>(pkcs8_length)));
    OPENSSL_clear_free(pkcs8, static_cast<std::size_t>(pkcs8_length));
    return out;
}

Result<std::shared_ptr<P256DeviceSigner>> load_or_create_device_signer() {
    namespace kv = quorvane::shared::kv;
    auto stored = kv::read_secure<std::vector<std::uint8_t>>(kDeviceSigningKeyEntry);
    if (!stored) return std::unexpected(stored.error());
    if (*stored) {
        auto signer = P256DeviceSigner::from_pkcs8(**stored);
        // The signer has its own parsed key by now. The wipe also runs when parsing failed, and
        // that error is returned instead of a new key being made over the stored one.
        std::fill((*stored)->begin(), (*stored)->end(), 0);
        return signer;
    }
    auto fresh = generate_p256_pkcs8();
    if (!fresh) return std::unexpected(fresh.error());
    std::vector<std::uint8_t> bytes(fresh->span().begin(), fresh->span().end());
    auto written = kv::write_secure(kDeviceSigningKeyEntry, bytes);
    std::fill(bytes.begin(), bytes.end(), 0);
    // Checked after the wipe so that both outcomes clear the copy. A key that was not stored
    // yields no signer, as it would be gone at the next start.
    if (!written) return std::unexpected(written.error());
    return P256DeviceSigner::from_pkcs8(fresh->span());
}

}  // namespace quorvane::services::session
