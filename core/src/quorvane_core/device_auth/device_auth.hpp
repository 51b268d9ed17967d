#pragma once
// The canonical text a device signs for every authenticated server request. Pure functions: no state, no I/O, and
// they cannot fail. The signing itself belongs to the device signer; the headers that carry the values to the
// request layer.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvane_core::device_auth {

inline constexpr std::string_view kSignatureVersionLine = "QUORVANE-DEVICE-SIGNATURE-V3";
inline constexpr std::string_view kClientProtocolVersion = "3";

struct DeviceSignatureParts {
    std::string token_hash;   // hex SHA-256 of the device token, as handed in
    std::string body_sha256;  // hex SHA-256 of the request body
    std::string canonical;    // the eight-line text to sign
};

// SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);

// Builds the canonical text: version line, protocol version, method, path and query, timestamp, nonce, token hash and
// body hash, joined by single line feeds with none after the last. Values are inserted verbatim, so they must be the
// exact bytes the request carries.
DeviceSignatureParts device_signature_parts_with_token_hash(std::string_view method, std::string_view path_and_query,
                                                            std::string_view timestamp, std::string_view nonce,
                                                            std::string token_hash, std::span<const std::uint8_t> body);

}  // namespace quorvane_core::device_auth
