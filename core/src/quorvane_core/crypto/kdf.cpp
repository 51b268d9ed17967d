/*
 * Turns a password into an account encryption key in two stages: libargon2 stretches it into 64
 * bytes, then OpenSSL's HKDF derives a key of kKeyLength bytes from those. derive_enc_key runs the
 * stages in that order and overwrites the salt and the intermediate results once they have been
 * used. Failures reported by either library come back as Result errors. No state is kept between
 * calls.
 */
#include "quorvane_core/crypto/kdf.hpp"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <thread>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_core::crypto {
namespace {

constexpr std::size_t kArgonOutputLength = 64;
constexpr std::string_view kEncInfo = "enc";

struct KdfDeleter {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextDeleter {
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

// libargon2 wants non-null pointers for non-empty inputs and accepts null for empty ones.
std::uint8_t* mutable_data(std::span<const std::uint8_t> bytes) {
    // Both libraries take non-const pointers even for inputs they only read, hence the cast.
    return bytes.empty() ? nullptr : const_cast<std::uint8_t*>(bytes.data());
}

// Overwrites before clearing, because clear() only sets the size to zero and leaves the old bytes
// in the heap block.
void wipe(Bytes& bytes) {
    if (!bytes.empty()) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    bytes.clear();
}

}  // namespace

Result<Bytes> argon2id_hash(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                            std::uint32_t memory_kib, std::uint32_t iterations, std::uint32_t parallelism,
                            std::size_t output_length, std::span<const std::uint8_t> secret,
                            std::span<const std::uint8_t> associated_data) {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    // libargon2 takes 32-bit lengths. Without this check the casts below would wrap: an input of
    // 2^32 + 8 bytes would be hashed as 8 bytes.
    if (password.size() > kMax || salt.size() > kMax || secret.size() > kMax || associated_data.size() > kMax ||
        output_length > kMax) {
        return fail("argon2id input too long");
    }
    Bytes output(output_length);
    // hardware_concurrency() may return 0 when the count is not known.
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    argon2_context context{};
    context.out = output.data();
    context.outlen = static_cast<std::uint32_t>(output_length);
    context.pwd = mutable_data(password);
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = mutable_data(salt);
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.secret = mutable_data(secret);
    context.secretlen = static_cast<std::uint32_t>(secret.size());
    context.ad = mutable_data(associated_data);
    context.adlen = static_cast<std::uint32_t>(associated_data.size());
    context.t_cost = iterations;
    context.m_cost = memory_kib;
    context.lanes = parallelism;
    // At least one thread, so that zero lanes is reported as such rather than as "too few threads".
    context.threads = std::max(1u, std::min(parallelism, hardware));
    context.version = ARGON2_VERSION_13;
    // The default flags clear no inputs. A flag that wipes the password or the secret would write
    // through pointers that mutable_data cast from const.
    context.flags = ARGON2_DEFAULT_FLAGS;
    const int status = argon2_ctx(&context, Argon2_id);
    if (status != ARGON2_OK) {
        wipe(output);
        return failf("argon2id failed: {}", argon2_error_message(status));
    }
    return output;
}

Result<Bytes> hkdf_sha256(std::span<const std::uint8_t> input_key_material, std::span<const std::uint8_t> salt,
                          std::span<const std::uint8_t> info, std::size_t output_length) {
    std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    std::unique_ptr<EVP_KDF_CTX, KdfContextDeleter> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    // A failed fetch leaves kdf null and therefore context null too, so this one test covers both
    // steps.
    if (!context) {
        // Keeps a later, unrelated OpenSSL call on this thread from finding this failure in the
        // error queue.
        ERR_clear_error();
        return fail("HKDF-SHA256 is not available");
    }
    char digest[] = "SHA256";
    // Room for the fullest case: digest, key, salt, info and the end marker.
    OSSL_PARAM params[5];
    std::size_t count = 0;
    params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mutable_data(input_key_material),
                                                        input_key_material.size());
    // A missing salt is the RFC's all-zero salt of hash length; OpenSSL does the same for an absent salt.
    if (!salt.empty()) {
        params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutable_data(salt), salt.size());
    }
    if (!info.empty()) {
        params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mutable_data(info), info.size());
    }
    params[count] = OSSL_PARAM_construct_end();

    Bytes output(output_length);
    // HKDF-SHA256 gives at most 255 blocks of 32 bytes, so a request for more than 8160 bytes
    // fails here.
    if (EVP_KDF_derive(context.get(), output.data(), output.size(), params) != 1) {
        ERR_clear_error();
        wipe(output);
        return failf("HKDF-SHA256 failed for {} output bytes", output_length);
    }
    return output;
}

Result<SecureBytes> derive_enc_key(std::span<const std::uint8_t> password, KdfParams params) {
    auto stretched =
        argon2id_hash(password, params.salt, params.memory, params.iterations, params.parallelism, kArgonOutputLength);
    // Comes before the status test so that the salt is wiped on failure as well.
    wipe(params.salt);
    if (!stretched) {
        return fail(stretched.error());
    }
    const auto info = quorvane_core::as_bytes(kEncInfo);
    auto key = hkdf_sha256(*stretched, {}, info, kKeyLength);
    wipe(*stretched);
    if (!key) {
        return fail(key.error());
    }
    // The secure buffer has to be built before the plain one is wiped, since the wipe destroys the
    // bytes it is built from.
    SecureBytes secure{std::span<const std::uint8_t>(*key)};
    wipe(*key);
    return secure;
}

}  // namespace quorvane_core::crypto
