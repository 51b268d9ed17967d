#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/") as the OpenSSH key formats use it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvane_core/keys/secure_bytes.hpp"

namespace quorvane_core::keys {

// Encodes with "=" padding unless `pad` is false (fingerprints are written without it).
std::string base64_encode(std::span<const std::uint8_t> bytes, bool pad = true);

// Decodes padded or unpadded text; white space (space, tab, CR, LF) between characters is skipped. Any other
// character outside the alphabet, padding in the middle, or a length that cannot come from an encoder gives nullopt.
std::optional<SecureBytes> base64_decode(std::string_view text);

}  // namespace quorvane_core::keys
