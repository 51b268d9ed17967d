#pragma once
// UTF-8: checking, decoding one character, encoding, cutting at a character boundary and lossy decoding; byte views of
// text and back. A library of its own below every module that needs text, so that the terminal engine gets these
// without the rest of core's base (logging, JSON, OpenSSL, ICU).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvane_core {

// Whether the bytes are UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);
bool is_valid_utf8(std::string_view text);

// The character the valid UTF-8 sequence at the start of `text` encodes, with the sequence's length; none when
// `text` does not start with a valid sequence (what a malformed byte stands for is the caller's choice).
struct Utf8Char {
    char32_t code_point = 0;
    std::size_t length = 0;
};
std::optional<Utf8Char> decode_utf8_char(std::string_view text);

// Appends `c` as UTF-8, one to four bytes; a value above U+10FFFF has no encoding and becomes U+FFFD.
void append_utf8(std::string& out, char32_t c);

// The longest start of `text` of at most `max_bytes` bytes that does not end inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD: one replacement per maximal subpart (the longest
// start of a valid sequence, else one byte), as the Unicode standard recommends and browsers decode.
std::string lossy_utf8(std::span<const std::uint8_t> bytes);
std::string lossy_utf8(std::string_view bytes);

// The same memory seen as bytes or as text, without copying.
inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace quorvane_core
