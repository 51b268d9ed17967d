/*
 * Decides where a hard line is cut into rows, from measured advances alone. `character_advances`
 * turns a shaped line into one advance per character, and `wrap_line_breaks` walks the same
 * characters, adding up widths and remembering the last place where the row may end. Both step
 * through the text with `character_at`, which keeps their character counts in agreement even on
 * malformed UTF-8.
 */
#include "ui_primitives/text_area/line_wrapper.hpp"

#include <algorithm>
#include <optional>

#include "quorvane_core/lib/encoding.hpp"

namespace ui_primitives::text_area {
namespace {

struct Character {
    char32_t code_point = 0;
    std::size_t length = 1;
};

// Malformed bytes stand for themselves, one character each, so that a row never splits a valid sequence and the
// walk always advances.
Character character_at(std::string_view text, std::size_t offset) {
    if (auto c = quorvane_core::decode_utf8_char(text.substr(offset))) {
        return {c->code_point, c->length};
    }
    // U+FFFD is neither a space nor a word character, so a row may also break before a malformed
    // byte.
    return {U'\uFFFD', 1};
}

}  // namespace

bool is_wrap_word_character(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) {
        return true;
    }
    switch (c) {
        // The slash is not in this list, so a long path can break before each of its slashes after
        // the first character.
        case U'#':
        case U'$':
        case U'%':
        case U'\'':
        case U',':
        case U'-':
        case U'.':
        case U':':
        case U';':
        case U'=':
        case U'@':
        case U'^':
        case U'_':
        case U'~':
        case U'\u2018':
        case U'\u2019':
        case U'\u22EF':
            return true;
        default:
            break;
    }
    // Accented Latin, combining marks, Cyrillic and Bengali; a combining mark that follows a
    // letter thus gives no opportunity to break between the two.
    return (c >= 0x00C0 && c <= 0x024F) || (c >= 0x0300 && c <= 0x036F) || (c >= 0x0400 && c <= 0x04FF) ||
           (c >= 0x0980 && c <= 0x09FF) || (c >= 0x1E00 && c <= 0x1EFF);
}

std::vector<std::size_t> wrap_line_breaks(std::string_view line, std::span<const float> advances, float space_advance,
                                          float wrap_width) {
    std::vector<std::size_t> breaks;
    std::size_t row_start = 0;
    float width = 0;
    // The last break opportunity on the current row and the row's width before it.
    std::optional<std::size_t> opportunity;
    float width_at_opportunity = 0;
    bool seen_non_space = false;
    std::size_t leading_spaces = 0;
    std::optional<std::size_t> indent;
    char32_t previous = 0;

    std::size_t index = 0;
    for (std::size_t offset = 0; offset < line.size(); ++index) {
        const Character c = character_at(line, offset);
        const float advance = index < advances.size() ? advances[index] : 0.0f;
        if (seen_non_space) {
            const bool word = is_wrap_word_character(c.code_point);
            // With "ab cd", advances of 10 and a wrap width of 35, the opportunity is set at
            // offset 3 with width 30; adding "c" gives 40, so the row breaks at 3 and the next one
            // starts with width 10.
            if ((word && previous == U' ') || (!word && c.code_point != U' ')) {
                opportunity = offset;
                width_at_opportunity = width;
            }
        } else if (c.code_point == U' ') {
            ++leading_spaces;
        } else {
            seen_non_space = true;
        }

        width += advance;
        // Only the line's first character can have `offset == row_start` here; without the test,
        // one wider than the wrap width would produce an empty first row.
        if (width > wrap_width && offset > row_start) {
            if (!indent && seen_non_space) {
                // Fixed once, since the leading spaces are fully counted when the first other
                // character arrives. Four spaces of advance 8 make later rows start at 32.
                indent = std::min(leading_spaces, kMaxWrapIndent);
            }
            if (opportunity) {
                row_start = *opportunity;
                // Leaves the width of the characters from the opportunity up to and including this
                // one; an indentation counted earlier is in both numbers and cancels out.
                width -= width_at_opportunity;
            } else {
                row_start = offset;
                width = advance;
            }
            // The opportunity now lies at the start of the new row or before it; kept, it would
            // yield the same break again.
            opportunity.reset();
            breaks.push_back(row_start);
            if (indent) {
                width += space_advance * static_cast<float>(*indent);
            }
        }
        previous = c.code_point;
        offset += c.length;
    }
    return breaks;
}

std::vector<float> character_advances(const ui::ShapedLine& line) {
    std::vector<float> advances;
    const std::string_view text = line.text;
    const auto& boundaries = line.boundaries;
    std::size_t next = 0;  // the first cluster boundary not yet passed
    for (std::size_t offset = 0; offset < text.size();) {
        while (next < boundaries.size() && boundaries[next].index < offset) {
            ++next;
        }
        float advance = 0;
        if (next < boundaries.size() && boundaries[next].index == offset) {
            const float end = next + 1 < boundaries.size() ? boundaries[next + 1].x : line.width;
            // A cluster followed by one placed further left would give a negative advance, which
            // would shrink the running width; it counts as 0.
            advance = std::max(0.0f, end - boundaries[next].x);
        }
        advances.push_back(advance);
        offset += character_at(text, offset).length;
    }
    return advances;
}

}  // namespace ui_primitives::text_area
