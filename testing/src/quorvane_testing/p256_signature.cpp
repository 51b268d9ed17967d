/*
 * Rebuilds an OpenSSL public key from a raw curve point and checks a DER signature over a message
 * with it. Bytes that form no valid key or signature give false, just as a mismatch does.
 */
#include "quorvane_testing/p256_signature.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace quorvane_testing {

bool p256_signature_verifies(std::span<const std::uint8_t> sec1_point, std::span<const std::uint8_t> message,
                             std::span<const std::uint8_t> der_signature) {
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, sec1_point.data(), sec1_point.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* from = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    // A failed step skips the later ones through && but still reaches the frees below, which
    // accept the null that key then holds.
    bool ok = EVP_PKEY_fromdata_init(from) == 1 && EVP_PKEY_fromdata(from, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // A mismatch gives 0 and other errors may give a negative value, so only exactly 1 counts.
    ok = ok && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
         EVP_DigestVerify(md, der_signature.data(), der_signature.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(from);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return ok;
}

}  // namespace quorvane_testing
