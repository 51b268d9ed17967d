#pragma once
// The blob envelope: every sealed value the application keeps or exchanges.
//
// Layout of an envelope over n plaintext bytes (n + 32 bytes in all):
//   "QVB1" | 12-byte random nonce | n bytes of AES-256-GCM ciphertext | 16-byte tag
// The associated-data text names the use of the blob and is authenticated but not stored, so a blob moved to another
// vault, item or label fails to open. All functions are pure apart from the nonce and callable from any thread.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"

struct evp_cipher_ctx_st;  // OpenSSL's EVP_CIPHER_CTX

namespace quorvane_core::crypto {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kEnvelopeMagic = "QVB1";
inline constexpr std::size_t kEnvelopeNonceLength = 12;
inline constexpr std::size_t kEnvelopeTagLength = 16;
inline constexpr std::size_t kEnvelopeOverhead = kEnvelopeMagic.size() + kEnvelopeNonceLength + kEnvelopeTagLength;
inline constexpr std::size_t kKeyLength = 32;

// Error texts of a failed opening. A failed authentication carries no detail on purpose: wrong key, wrong associated
// data, a changed byte and a truncated tag all look the same to the caller.
inline constexpr std::string_view kUnsupportedEnvelope = "Unsupported blob envelope";
inline constexpr std::string_view kEnvelopeTooShort = "Blob too short for envelope";
inline constexpr std::string_view kBlobDecryptFailure = "failed to decrypt blob";

// Whether `error` is the authentication failure of an opening (it may have been wrapped in context since).
bool is_blob_decrypt_failure(const Error& error);

// Seals `plaintext` under the 32-byte `key` and the associated-data text. Fails for a key of another length and for
// inputs beyond the AES-GCM limit.
Result<Bytes> encrypt_aad(std::span<const std::uint8_t> key, std::string_view associated_data,
                          std::span<const std::uint8_t> plaintext);

// Opens an envelope made by `encrypt_aad` with the same key and associated-data text.
Result<Bytes> decrypt_aad(std::span<const std::uint8_t> key, std::string_view associated_data,
                          std::span<const std::uint8_t> envelope);

// Opens many envelopes sealed under one key through one cipher context: the key is expanded once, and every opening
// sets that envelope's own nonce, associated data and tag, so each result (and each failure) is `decrypt_aad`'s.
// For the thousands of item blobs of a pull; one opener belongs to one thread at a time.
class EnvelopeOpener {
public:
    // Fails for a key of another length.
    static Result<EnvelopeOpener> create(std::span<const std::uint8_t> key);

    Result<Bytes> open(std::string_view associated_data, std::span<const std::uint8_t> envelope);

private:
    struct ContextDeleter {
        void operator()(evp_cipher_ctx_st* context) const;
    };
    explicit EnvelopeOpener(std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> context)
        : context_(std::move(context)) {}

    std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> context_;
};

// "quorvane:protected:v1:" + label: every sealed value that is not a vault item.
std::string protected_associated_data(std::string_view label);

// "quorvane:vault-item:v2:" + vault id + ":" + item id, both as their (lower-case hyphenated) text.
std::string vault_item_associated_data(std::string_view vault_id, std::string_view item_id);

Result<Bytes> encrypt_protected_bytes(std::span<const std::uint8_t> key, std::string_view label,
                                      std::span<const std::uint8_t> plaintext);
Result<Bytes> decrypt_protected_bytes(std::span<const std::uint8_t> key, std::string_view label,
                                      std::span<const std::uint8_t> envelope);

// Seals a vault item's plaintext; the ids are anything with a text form (UUIDs in practice).
Result<Bytes> encrypt_vault_item_bytes(std::span<const std::uint8_t> key, std::string_view vault_id,
                                       std::string_view item_id, std::span<const std::uint8_t> plaintext);

// Draws `length` bytes from the operating system's secure random source.
Result<Bytes> secure_random_bytes(std::size_t length);

}  // namespace quorvane_core::crypto
