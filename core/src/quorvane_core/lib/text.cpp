#include "quorvane_core/lib/text.hpp"

#include <cstdint>

namespace quorvane_core {

namespace {

// The code point of the well-formed UTF-8 sequence of `length` bytes starting at `text[at]`, or U+FFFD (never white
// space) when it is not one; `length` is set to the bytes to step over.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const auto continuation = [&](std::size_t i) { return at + i < text.size() && (byte(i) & 0xc0) == 0x80; };
    const unsigned char lead = byte(0);
    length = 1;
    if (lead < 0x80) {
        return lead;
    }
    if ((lead & 0xe0) == 0xc0 && continuation(1)) {
        length = 2;
        return (static_cast<char32_t>(lead & 0x1f) << 6) | (byte(1) & 0x3f);
    }
    if ((lead & 0xf0) == 0xe0 && continuation(1) && continuation(2)) {
        length = 3;
        return (static_cast<char32_t>(lead & 0x0f) << 12) | (static_cast<char32_t>(byte(1) & 0x3f) << 6) |
               (byte(2) & 0x3f);
    }
    return 0xfffd;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    // Every White_Space character takes one to three bytes in UTF-8.
    for (;;) {
        std::size_t length = 0;
        if (text.empty() || !is_unicode_white_space(decode_at(text, 0, length))) {
            break;
        }
        text.remove_prefix(length);
    }
    for (;;) {
        bool trimmed = false;
        for (std::size_t length = 1; length <= 3 && length <= text.size() && !trimmed; ++length) {
            std::size_t decoded = 0;
            const std::size_t at = text.size() - length;
            if (is_unicode_white_space(decode_at(text, at, decoded)) && decoded == length) {
                text.remove_suffix(length);
                trimmed = true;
            }
        }
        if (!trimmed) {
            break;
        }
    }
    return text;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        if ((c & 0xe0) == 0xc0) {
            length = 2, code = c & 0x1f, minimum = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3, code = c & 0x0f, minimum = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4, code = c & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3f);
        }
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace quorvane_core
