#pragma once
// Where the text area cuts one hard line (a line without line feeds) into rows. The rule is ours, measured over
// per-character advances rather than Unicode line breaking, so that code, paths and key material break where an
// editor user expects:
// - once a character other than a space has been seen on the line, a break opportunity lies before a word
//   character that follows a space, and before every character that is neither a space nor a word character
//   (so text without spaces, such as CJK, can break between characters);
// - when the running width exceeds the wrap width and the row is not empty, the row ends at its last opportunity,
//   or just before the character that overflowed when it has none; the width restarts with what was carried;
// - spaces count toward the width, and a space overflows into the next row only when the row has no opportunity;
// - continuation rows of a line that begins with spaces are measured as if indented by that many spaces (at most
//   256), counted from the first break after the line's first non-space character;
// - every row holds at least one character.
// Pure functions; any thread.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "ui_framework/text/shaped_line.hpp"

namespace ui_primitives::text_area {

inline constexpr std::size_t kMaxWrapIndent = 256;

// The word characters of the wrap rule: ASCII letters and digits, U+00C0..U+024F, U+0300..U+036F, U+0400..U+04FF,
// U+0980..U+09FF, U+1E00..U+1EFF, the ASCII characters # $ % ' , - . : ; = @ ^ _ ~, and U+2018, U+2019, U+22EF.
bool is_wrap_word_character(char32_t c);

// The byte offsets (strictly increasing, on character boundaries, inside the line) where each row after the first
// begins when `line` is wrapped to `wrap_width`. `advances` holds one advance per character of `line` in order
// (missing entries count 0); `space_advance` measures the carried indentation. Bytes that are not UTF-8 count as
// one character each.
std::vector<std::size_t> wrap_line_breaks(std::string_view line, std::span<const float> advances, float space_advance,
                                          float wrap_width);

// One advance per character of the shaped line's text, taken from its cluster positions: the first character of a
// cluster advances to the next cluster's start (the line's width after the last), the other characters of a
// cluster by 0.
std::vector<float> character_advances(const ui::ShapedLine& line);

}  // namespace ui_primitives::text_area
