/*
 * Wraps an OpenSSL digest context so that a hash can be built from chunks. The constructor
 * allocates and starts the context, update feeds it, and finish or finish_hex ends it. A failing
 * OpenSSL call aborts the process, so callers have no errors to handle.
 */
#include "quorvane_core/crypto/sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_core::crypto {

namespace {

EVP_MD_CTX* context_of(void* context) { return static_cast<EVP_MD_CTX*>(context); }

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    // Only allocation can fail here, and SHA-256 is always available: nothing a caller could recover from.
    if (context_ == nullptr || EVP_DigestInit_ex(context_of(context_), EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_of(context_)); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // An empty span may carry a null pointer and adds nothing to the digest, so OpenSSL is not
    // called for it.
    if (!bytes.empty() && EVP_DigestUpdate(context_of(context_), bytes.data(), bytes.size()) != 1) std::abort();
}

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_of(context_), digest.data(), &length) != 1 || length != digest.size()) std::abort();
    return digest;
}

std::string Sha256::finish_hex() {
    const auto digest = finish();
    return hex_encode(digest);
}

}  // namespace quorvane_core::crypto
