/*
 * Converts byte strings to base64 and hex text and back. Encoding cannot fail; decoding returns
 * either the bytes or an error that names the offending length, or the character and its offset.
 * Base64 decoding looks characters up in a table built at compile time from the same alphabet the
 * encoder indexes, so the two directions cannot drift apart.
 */
#include "quorvane_core/lib/encoding.hpp"

#include <array>

namespace quorvane_core {
namespace {

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character to its 6-bit value, or to -1 when it is outside the alphabet, which includes
// '='. The index goes through unsigned char because a plain char may be negative.
constexpr std::array<std::int8_t, 256> make_base64_table() {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
        table[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}
constexpr auto kBase64Table = make_base64_table();

// A character as it may be shown in an error: printable ASCII quoted, anything else as its byte value.
std::string describe_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
        return fmt::format("'{}'", c);
    }
    return fmt::format("byte 0x{:02x}", byte);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, cut into four 6-bit indices from the top: 4D 61 6E becomes
        // "TWFu".
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += kBase64Alphabet[(n >> 6) & 63];
        out += kBase64Alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // A single byte fills one character and two bits of the next; the other four bits are zero. FF
    // becomes "/w==".
    if (rest == 1) {
        const std::uint32_t n = bytes[i] << 16;
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += kBase64Alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return failf("invalid base64 length {}: not a multiple of 4", text.size());
    }
    std::size_t padding = 0;
    // At most two '=' count as padding. Further ones stay among the data characters and fail the
    // lookup: "A===" is refused at offset 1.
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    const std::size_t data_chars = text.size() - padding;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_chars; ++i) {
        const char c = text[i];
        const int value = kBase64Table[static_cast<unsigned char>(c)];
        if (value < 0) {
            if (c == '=') {
                return failf("invalid base64 padding at offset {}", i);
            }
            return failf("invalid base64 character {} at offset {}", describe_char(c), i);
        }
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            // Emits the top eight bits and keeps the remainder for the next character. For "TW"
            // the accumulator is 19 * 64 + 22 = 1238 with 12 bits: 1238 >> 4 gives 4D, and 6 stays
            // behind in four bits.
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
            accumulator &= (1u << bits) - 1;
        }
    }
    // Two or four bits are left over before padding; a canonical encoder leaves them zero.
    if (accumulator != 0) {
        // "/x==" ends up here with a leftover of 1, while "/w==" decodes to the same byte FF with
        // a leftover of 0 and is accepted.
        return fail("invalid base64: non-zero trailing bits before the padding");
    }
    return out;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 15];
    }
    return out;
}

Result<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) {
        return failf("invalid hex length {}: odd number of digits", text.size());
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_digit_value(text[i]);
        const int low = hex_digit_value(text[i + 1]);
        if (high < 0 || low < 0) {
            // When both digits are bad, the first one is reported.
            const std::size_t at = high < 0 ? i : i + 1;
            return failf("invalid hex character {} at offset {}", describe_char(text[at]), at);
        }
        out.push_back(static_cast<std::uint8_t>((high << 4) | low));
    }
    return out;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace quorvane_core
