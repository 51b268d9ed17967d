#pragma once
// Text forms of byte strings: standard base64 with padding (RFC 4648 section 4) and lower-case hex. The UTF-8
// functions and the byte views of text come with it from quorvane_core/utf8/utf8.hpp.
//
// Decoding is strict, so that one byte string has exactly one accepted text: base64 needs a length that is a multiple
// of four, only the standard alphabet, "=" padding only at the end and zero unused bits in the last character; hex
// needs an even length and hex digits only (either case is accepted on input, output is always lower case).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/utf8/utf8.hpp"

namespace quorvane_core {

std::string base64_encode(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

std::string hex_encode(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text);
// The value of one hex digit of either case; -1 for any other character.
int hex_digit_value(char c);
// The lower-case hex digits, indexed by their value.
inline constexpr std::string_view kHexDigits = "0123456789abcdef";

}  // namespace quorvane_core
