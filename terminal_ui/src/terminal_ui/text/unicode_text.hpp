#pragma once
// Character-level views of UTF-8 text for the command-line code, where positions count Unicode scalar values.

#include <string>
#include <string_view>

namespace terminal_ui::text {

// The scalar values of UTF-8 text; a byte that does not start a valid sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);

std::string to_utf8(std::u32string_view text);

// The text without Unicode white space at either end.
std::u32string_view trim_white_space(std::u32string_view text);

}  // namespace terminal_ui::text
