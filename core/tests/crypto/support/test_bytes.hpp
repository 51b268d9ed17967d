#pragma once
// Small helpers for writing byte strings in the crypto tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_core::crypto::testing {

// Hex digits, spaces allowed between them for readability; a test with a malformed vector stops at once.
inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits.push_back(c);
    }
    return hex_decode(digits).value();
}

inline std::vector<std::uint8_t> repeated(std::uint8_t value, std::size_t count) {
    return std::vector<std::uint8_t>(count, value);
}

inline std::vector<std::uint8_t> counting(std::uint8_t first, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace quorvane_core::crypto::testing
