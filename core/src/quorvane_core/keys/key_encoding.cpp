/*
 * Adapts the shared Base64 codec to OpenSSH text, dropping the padding on output and the white
 * space on input.
 */
#include "quorvane_core/keys/key_encoding.hpp"

#include <openssl/crypto.h>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_core::keys {

std::string base64_unpadded(std::span<const std::uint8_t> bytes) {
    std::string text = base64_encode(bytes);
    // A 32-byte digest encodes to 44 characters ending in one "=", which leaves 43.
    while (!text.empty() && text.back() == '=') {
        text.pop_back();
    }
    return text;
}

std::optional<SecureBytes> decode_base64_lines(std::string_view text) {
    std::string joined;
    // Reserving the full length keeps push_back from reallocating and leaving unwiped copies
    // behind.
    joined.reserve(text.size());
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            joined.push_back(c);
        }
    }
    auto decoded = base64_decode(joined);
    // Wiped before the result is checked, so a failed decode is covered too.
    OPENSSL_cleanse(joined.data(), joined.size());
    if (!decoded) {
        return std::nullopt;
    }
    SecureBytes out{std::span<const std::uint8_t>(*decoded)};
    OPENSSL_cleanse(decoded->data(), decoded->size());
    return out;
}

}  // namespace quorvane_core::keys
