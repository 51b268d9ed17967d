#pragma once
// Base64 as the OpenSSH formats use it, over the shared strict codec: unpadded output for fingerprints, and decoding
// of armoured bodies split across lines straight into a wiped buffer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane_core::keys {

std::string base64_unpadded(std::span<const std::uint8_t> bytes);

// Skips white space (space, tab, CR, LF), then decodes strictly. nullopt on any other fault; the reason is not
// reported, since it would quote the text.
std::optional<SecureBytes> decode_base64_lines(std::string_view text);

}  // namespace quorvane_core::keys
