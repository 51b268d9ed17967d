/*
 * Trims by narrowing a byte range from both ends, one code point at a time, and returns a view
 * into the caller's text, which must outlive it.
 */
#include "quorvane/shared/text/unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace quorvane::shared::text {
namespace {

// The ICU macros below give a negative value for ill-formed bytes, which stops the trimming there.
bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (!is_white_space(c)) break;
        start = next;
    }
    std::int32_t end = length;
    // Bounded by `start`, so all-white text yields an empty view. For the bytes C2 A0 61 20,
    // `start` moves to 2 and `end` to 3, leaving "a".
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (!is_white_space(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace quorvane::shared::text
