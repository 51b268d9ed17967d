#pragma once
// Small text helpers shared across modules.

#include <string_view>

namespace quorvane_core {

// Whether `c` has the Unicode White_Space property (tab to carriage return, space, NEL, no-break space, ogham
// space, the en quad to hair space range, line and paragraph separators, narrow no-break space, medium mathematical
// space, ideographic space).
bool is_unicode_white_space(char32_t c);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` without the White_Space characters at either end. Malformed UTF-8 is never white space, so it stays.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace quorvane_core
