/*
 * Seals and opens byte strings with AES-256-GCM and builds the associated-data texts that bind a
 * blob to its use. decrypt_aad and EnvelopeOpener go through the same steps: a header check, a
 * context loaded with the key, then open_envelope. The opener performs the key step once in create
 * and reuses that context, while decrypt_aad repeats it on each call. Header errors have their own
 * texts; the failures inside open_envelope share one, which is_blob_decrypt_failure recognises.
 */
#include "quorvane_core/crypto/envelope.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

#include "quorvane_core/crypto/openssl_error.hpp"
#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_core::crypto {
namespace {

// AES-GCM may encrypt at most 2^36 - 32 bytes under one nonce; we keep the round 2^36 bound for both inputs.
constexpr std::uint64_t kMaxGcmInput = std::uint64_t{1} << 36;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// OpenSSL takes lengths as int; longer inputs are fed in chunks.
template <typename Feed>
bool feed_in_chunks(std::span<const std::uint8_t> input, Feed&& feed) {
    // 2^30 fits in an int, so the cast below loses nothing. An input of 2.5 GiB is fed as 1, 1 and
    // 0.5 GiB at offsets 0, 1 and 2 GiB; an empty input never calls `feed` and succeeds.
    constexpr std::size_t kChunk = 1u << 30;
    std::size_t offset = 0;
    while (offset < input.size()) {
        const std::size_t length = std::min(kChunk, input.size() - offset);
        if (!feed(input.data() + offset, static_cast<int>(length), offset)) {
            return false;
        }
        offset += length;
    }
    return true;
}

}  // namespace

// The root cause's text is compared exactly, so context wrapped around the error does not matter,
// and an unsupported or too short header does not count.
bool is_blob_decrypt_failure(const Error& error) { return error.root_cause().message() == kBlobDecryptFailure; }

Result<Bytes> secure_random_bytes(std::size_t length) {
    Bytes bytes(length);
    if (length > 0 && RAND_bytes(bytes.data(), static_cast<int>(length)) != 1) {
        return failf("secure random source failed: {}", openssl_error_text());
    }
    return bytes;
}

Result<Bytes> encrypt_aad(std::span<const std::uint8_t> key, std::string_view associated_data,
                          std::span<const std::uint8_t> plaintext) {
    // OpenSSL receives the key as a bare pointer and reads 32 bytes from it, so the length has to
    // be checked here.
    if (key.size() != kKeyLength) {
        return failf("encryption key must be {} bytes, got {}", kKeyLength, key.size());
    }
    if (plaintext.size() > kMaxGcmInput || associated_data.size() > kMaxGcmInput) {
        return fail("plaintext or associated data too long for AES-256-GCM");
    }
    // Every call draws a new nonce, because repeating one under the same key would break both the
    // secrecy and the authentication of GCM.
    auto nonce = secure_random_bytes(kEnvelopeNonceLength);
    if (!nonce) {
        return fail(nonce.error());
    }

    // The buffer gets its full size at once so that ciphertext and tag are written in place. For 5
    // plaintext bytes it holds 37: ciphertext starts at 16 and the tag at 21.
    Bytes envelope(plaintext.size() + kEnvelopeOverhead);
    std::memcpy(envelope.data(), kEnvelopeMagic.data(), kEnvelopeMagic.size());
    std::memcpy(envelope.data() + kEnvelopeMagic.size(), nonce->data(), kEnvelopeNonceLength);
    std::uint8_t* ciphertext = envelope.data() + kEnvelopeMagic.size() + kEnvelopeNonceLength;

    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    // The order matters: the cipher is chosen before its nonce length, the length before the
    // nonce, associated data goes in before plaintext, and the tag exists only after the final
    // step. The && chain stops at the first failure.
    const bool ok =
        context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kEnvelopeNonceLength, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce->data()) == 1 &&
        feed_in_chunks(as_bytes(associated_data),
                       [&](const std::uint8_t* data, int length, std::size_t) {
                           // A null output pointer tells OpenSSL that this input is associated
                           // data, to be authenticated but not encrypted.
                           return EVP_EncryptUpdate(context.get(), nullptr, &written, data, length) == 1;
                       }) &&
        feed_in_chunks(plaintext,
                       [&](const std::uint8_t* data, int length, std::size_t offset) {
                           // GCM yields as many bytes as it consumes, so the input offset is also
                           // the output offset.
                           return EVP_EncryptUpdate(context.get(), ciphertext + offset, &written, data, length) == 1;
                       }) &&
        EVP_EncryptFinal_ex(context.get(), ciphertext + plaintext.size(), &written) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kEnvelopeTagLength, ciphertext + plaintext.size()) ==
            1;
    if (!ok) {
        return failf("AES-256-GCM encryption failed: {}", openssl_error_text());
    }
    return envelope;
}

namespace {

Result<void> check_envelope_header(std::span<const std::uint8_t> envelope) {
    // The magic is tested first, so foreign data is reported as unsupported even when it is short,
    // while "QVB1" plus 6 bytes is too short. Success guarantees the 16 header bytes that
    // open_envelope slices off; a missing tag is detected there.
    if (envelope.size() < kEnvelopeMagic.size() ||
        std::memcmp(envelope.data(), kEnvelopeMagic.data(), kEnvelopeMagic.size()) != 0) {
        return fail(std::string(kUnsupportedEnvelope));
    }
    if (envelope.size() < kEnvelopeMagic.size() + kEnvelopeNonceLength) {
        return fail(std::string(kEnvelopeTooShort));
    }
    return {};
}

// The key is loaded with a null nonce, so the context cannot open anything until open_envelope
// supplies one.
Result<CipherContext> decryption_context(std::span<const std::uint8_t> key) {
    if (key.size() != kKeyLength) {
        return failf("decryption key must be {} bytes, got {}", kKeyLength, key.size());
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    const bool ok = context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kEnvelopeNonceLength, nullptr) == 1 &&
                    EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nullptr) == 1;
    if (!ok) {
        return failf("AES-256-GCM set-up failed: {}", openssl_error_text());
    }
    return context;
}

// Opens an envelope whose header was checked with a context that holds the key. Setting the nonce starts a new
// message: the context keeps nothing of an earlier envelope, opened or refused.
Result<Bytes> open_envelope(EVP_CIPHER_CTX* context, std::string_view associated_data,
                            std::span<const std::uint8_t> envelope) {
    const std::size_t header = kEnvelopeMagic.size() + kEnvelopeNonceLength;
    const std::span<const std::uint8_t> rest = envelope.subspan(header);
    // The size comparison must come first, as the subtraction would wrap for a shorter `rest`.
    // Exactly 16 bytes is a valid empty plaintext; 15 bytes fail like any wrong tag.
    if (rest.size() < kEnvelopeTagLength || rest.size() - kEnvelopeTagLength > kMaxGcmInput ||
        associated_data.size() > kMaxGcmInput) {
        return fail(std::string(kBlobDecryptFailure));
    }
    const std::span<const std::uint8_t> nonce = envelope.subspan(kEnvelopeMagic.size(), kEnvelopeNonceLength);
    const std::span<const std::uint8_t> ciphertext = rest.first(rest.size() - kEnvelopeTagLength);
    // OpenSSL wants a writable tag buffer; the comparison inside EVP_DecryptFinal_ex is constant-time.
    std::uint8_t tag[kEnvelopeTagLength];
    std::memcpy(tag, rest.data() + ciphertext.size(), kEnvelopeTagLength);

    Bytes plaintext(ciphertext.size());
    int written = 0;
    // The null cipher and key arguments keep what decryption_context installed and replace only
    // the nonce. The tag must be set before EVP_DecryptFinal_ex, which compares it; until that
    // succeeds the plaintext is unauthenticated and must not be returned.
    const bool ok =
        EVP_DecryptInit_ex(context, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
        feed_in_chunks(as_bytes(associated_data),
                       [&](const std::uint8_t* data, int length, std::size_t) {
                           return EVP_DecryptUpdate(context, nullptr, &written, data, length) == 1;
                       }) &&
        feed_in_chunks(ciphertext,
                       [&](const std::uint8_t* data, int length, std::size_t offset) {
                           return EVP_DecryptUpdate(context, plaintext.data() + offset, &written, data, length) == 1;
                       }) &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kEnvelopeTagLength, tag) == 1 &&
        EVP_DecryptFinal_ex(context, plaintext.data() + plaintext.size(), &written) == 1;
    if (!ok) {
        // Output may already have been written when the tag check fails, so it is wiped before its
        // memory is freed.
        ERR_clear_error();
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return fail(std::string(kBlobDecryptFailure));
    }
    return plaintext;
}

}  // namespace

Result<Bytes> decrypt_aad(std::span<const std::uint8_t> key, std::string_view associated_data,
                          std::span<const std::uint8_t> envelope) {
    // The header is checked before the key, so a malformed envelope is reported as such even if
    // the key has the wrong length.
    if (auto checked = check_envelope_header(envelope); !checked) {
        return fail(checked.error());
    }
    auto context = decryption_context(key);
    if (!context) {
        return fail(context.error());
    }
    return open_envelope(context->get(), associated_data, envelope);
}

// The header only forward-declares the OpenSSL type, so the deleter's body has to stand where the
// OpenSSL headers are included.
void EnvelopeOpener::ContextDeleter::operator()(evp_cipher_ctx_st* context) const { EVP_CIPHER_CTX_free(context); }

Result<EnvelopeOpener> EnvelopeOpener::create(std::span<const std::uint8_t> key) {
    auto context = decryption_context(key);
    if (!context) {
        return fail(context.error());
    }
    // The two unique_ptr types have different deleters, so ownership moves by releasing the raw
    // pointer into the new one.
    return EnvelopeOpener(std::unique_ptr<evp_cipher_ctx_st, ContextDeleter>(context->release()));
}

Result<Bytes> EnvelopeOpener::open(std::string_view associated_data, std::span<const std::uint8_t> envelope) {
    if (auto checked = check_envelope_header(envelope); !checked) {
        return fail(checked.error());
    }
    return open_envelope(context_.get(), associated_data, envelope);
}

std::string protected_associated_data(std::string_view label) {
    // This text is covered by the tag, so changing the prefix would make blobs already sealed with
    // it fail to open.
    std::string text = "quorvane:protected:v1:";
    text += label;
    return text;
}

std::string vault_item_associated_data(std::string_view vault_id, std::string_view item_id) {
    std::string text = "quorvane:vault-item:v2:";
    text += vault_id;
    // The colon keeps the boundary between the ids: "a" and "bc" give "a:bc", "ab" and "c" give
    // "ab:c". That holds as long as the ids contain no colon themselves, as with UUIDs.
    text += ':';
    text += item_id;
    return text;
}

Result<Bytes> encrypt_protected_bytes(std::span<const std::uint8_t> key, std::string_view label,
                                      std::span<const std::uint8_t> plaintext) {
    return encrypt_aad(key, protected_associated_data(label), plaintext);
}

Result<Bytes> decrypt_protected_bytes(std::span<const std::uint8_t> key, std::string_view label,
                                      std::span<const std::uint8_t> envelope) {
    return decrypt_aad(key, protected_associated_data(label), envelope);
}

Result<Bytes> encrypt_vault_item_bytes(std::span<const std::uint8_t> key, std::string_view vault_id,
                                       std::string_view item_id, std::span<const std::uint8_t> plaintext) {
    // The prefix differs from that of protected values, so an item blob does not open through
    // decrypt_protected_bytes even under the same key.
    return encrypt_aad(key, vault_item_associated_data(vault_id, item_id), plaintext);
}

}  // namespace quorvane_core::crypto
