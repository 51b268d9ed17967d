/*
 * Assembles the text a device signs for a request, along with the two hashes that go into it. The
 * body is hashed first, then the request values are written one per line in a fixed order, ending
 * with the body hash. The signature covers these exact bytes, so a changed order or separator
 * gives a different text.
 */
#include "quorvane_core/device_auth/device_auth.hpp"

#include <openssl/sha.h>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_core::device_auth {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * SHA256_DIGEST_LENGTH);
    for (const unsigned char byte : digest) {
        // High nibble first: 0x2f becomes "2f".
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0f]);
    }
    return hex;
}

std::string sha256_hex(std::string_view text) { return sha256_hex(quorvane_core::as_bytes(text)); }

DeviceSignatureParts device_signature_parts_with_token_hash(std::string_view method, std::string_view path_and_query,
                                                            std::string_view timestamp, std::string_view nonce,
                                                            std::string token_hash,
                                                            std::span<const std::uint8_t> body) {
    DeviceSignatureParts parts;
    parts.body_sha256 = sha256_hex(body);
    std::string& text = parts.canonical;
    for (const std::string_view line : {kSignatureVersionLine, kClientProtocolVersion, method, path_and_query,
                                        timestamp, nonce, std::string_view(token_hash)}) {
        text += line;
        text += '\n';
    }
    // The loop ended seven lines with a line feed; this eighth one gets none.
    text += parts.body_sha256;
    // Moved only now, because the loop above read token_hash through a view.
    parts.token_hash = std::move(token_hash);
    return parts;
}

}  // namespace quorvane_core::device_auth
