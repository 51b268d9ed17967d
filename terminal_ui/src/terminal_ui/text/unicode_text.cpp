/*
 * Converts between UTF-8 bytes and code points, and trims white space from decoded text by
 * narrowing the caller's view, so the trimmed result copies nothing.
 */
#include "terminal_ui/text/unicode_text.hpp"

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/text.hpp"

namespace terminal_ui::text {

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto decoded = quorvane_core::decode_utf8_char(text);
        out.push_back(decoded ? decoded->code_point : U'\uFFFD');
        // A failed decode drops a single byte, so the loop still moves on and the next byte gets
        // its own try.
        text.remove_prefix(decoded ? decoded->length : 1);
    }
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) quorvane_core::append_utf8(out, c);
    return out;
}

std::u32string_view trim_white_space(std::u32string_view text) {
    while (!text.empty() && quorvane_core::is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && quorvane_core::is_white_space(text.back())) text.remove_suffix(1);
    // The result points into the caller's buffer and must not outlive it.
    return text;
}

}  // namespace terminal_ui::text
