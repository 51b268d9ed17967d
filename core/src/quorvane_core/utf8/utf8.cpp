/*
 * Checks, decodes, encodes, cuts and repairs UTF-8 text. One stepping function measures the
 * sequence at the front of a span and says whether it is valid; the validator, the
 * single-character decoder and the lossy converter build on that answer, so they agree on where a
 * sequence ends. Encoding and prefix cutting work from the bit patterns alone.
 */
#include "quorvane_core/utf8/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quorvane_core {

namespace {

// The length of the UTF-8 sequence at the start of `bytes` (not empty) when it is valid; otherwise the length of its
// maximal subpart, at least 1, with `valid` false. The ranges of the second byte exclude overlong forms (E0, F0),
// surrogates (ED) and code points above U+10FFFF (F4).
struct Utf8Step {
    std::size_t length;
    bool valid;
};

Utf8Step next_utf8_sequence(std::span<const std::uint8_t> bytes) {
    const std::uint8_t lead = bytes[0];
    if (lead < 0x80) return {1, true};
    std::size_t continuation = 0;
    // Bounds of the next continuation byte. Special leads narrow them for the second byte, and the
    // loop widens them again after it: in E0 80 80 the second byte is below A0, so the step is {1,
    // false}.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        continuation = 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        continuation = 2;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        continuation = 3;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i <= continuation; ++i) {
        // The size test comes first, so a truncated sequence ends here without reading past the
        // span. E2 82 41 gives {2, false}, leaving 41 to be read as a character of its own.
        if (i >= bytes.size() || bytes[i] < low || bytes[i] > high) return {i, false};
        low = 0x80;
        high = 0xbf;
    }
    return {continuation + 1, true};
}

}  // namespace

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // ASCII, most of what is checked, eight bytes at a time.
        if (bytes.size() >= 8) {
            std::uint64_t word;
            // Copied because the bytes may not be aligned for a 64-bit read; byte order does not
            // matter, as the mask is the same for each byte.
            std::memcpy(&word, bytes.data(), sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                bytes = bytes.subspan(8);
                continue;
            }
        }
        const Utf8Step step = next_utf8_sequence(bytes);
        if (!step.valid) return false;
        bytes = bytes.subspan(step.length);
    }
    return true;
}

bool is_valid_utf8(std::string_view text) { return is_valid_utf8(as_bytes(text)); }

std::optional<Utf8Char> decode_utf8_char(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto bytes = as_bytes(text);
    const Utf8Step step = next_utf8_sequence(bytes);
    if (!step.valid) return std::nullopt;
    // ASCII must leave here: the mask below would be 0x3f for length 1 and drop bit 6.
    if (step.length == 1) return Utf8Char{bytes[0], 1};
    // The lead byte keeps 7 - length bits, every continuation byte 6.
    char32_t code_point = bytes[0] & (0x7f >> step.length);
    // E2 82 AC: the lead gives 2, then 0x82, then 0x20AC.
    for (std::size_t i = 1; i < step.length; ++i) code_point = (code_point << 6) | (bytes[i] & 0x3f);
    return Utf8Char{code_point, step.length};
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c <= 0x10ffff) {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out += "\xef\xbf\xbd";
    }
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[end] is the first byte dropped, so a continuation byte there means the cut splits a
    // sequence.
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    return text.substr(0, end);
}

std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Step step = next_utf8_sequence(bytes);
        if (step.valid) {
            text.append(as_text(bytes.first(step.length)));
        } else {
            text.append("\xef\xbf\xbd");
        }
        // The length is at least 1 even for an invalid step, so the loop ends.
        bytes = bytes.subspan(step.length);
    }
    return text;
}

std::string lossy_utf8(std::string_view bytes) { return lossy_utf8(as_bytes(bytes)); }

}  // namespace quorvane_core
