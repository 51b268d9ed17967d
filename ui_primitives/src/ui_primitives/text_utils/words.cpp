/*
 * Answers word queries for a caret offset from the segments word_ranges returns, computed afresh
 * on each call. Both deletion functions try their cases in the same order: white space beside the
 * caret, then the word touching it, then a single grapheme cluster. The white space scans step by
 * whole UTF-8 characters, so a caret on a character boundary gives a range that ends on one.
 */
#include "ui_primitives/text_utils/words.hpp"

#include <algorithm>
#include <limits>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/text.hpp"

namespace ui_primitives::text_utils {

namespace {

// The end of the white space run starting at `from` (`from` itself when none starts there).
std::size_t skip_white_space_forward(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size()) {
        const auto c = quorvane_core::decode_utf8_char(text.substr(i));
        if (!c || !quorvane_core::is_white_space(c->code_point)) break;
        i += c->length;
    }
    return i;
}

// The start of the character that ends at `end` (`end` on a boundary, > 0).
std::size_t character_start_before(std::string_view text, std::size_t end) {
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 && end - i < 4) --i;
    return i;
}

// The start of the white space run ending at `to` (`to` itself when none ends there).
std::size_t skip_white_space_backward(std::string_view text, std::size_t to) {
    std::size_t i = to;
    while (i > 0) {
        const std::size_t start = character_start_before(text, i);
        const auto c = quorvane_core::decode_utf8_char(text.substr(start, i - start));
        // The bytes must decode to one character that fills start..i exactly; a malformed or
        // cut-off sequence ends the run.
        if (!c || c->length != i - start || !quorvane_core::is_white_space(c->code_point)) break;
        i = start;
    }
    return i;
}

}  // namespace

ByteRange unicode_word_utf8_range_at(std::string_view text, std::size_t offset) {
    if (text.empty()) return {0, 0};
    const std::vector<ByteRange> words = word_ranges(text);
    if (words.empty()) return {0, text.size()};
    const std::size_t h = std::min(offset, text.size());
    for (const ByteRange& w : words) {
        if (w.start <= h && h < w.end) return w;
    }
    std::size_t best_distance = std::numeric_limits<std::size_t>::max();
    ByteRange best = words.front();
    for (const ByteRange& w : words) {
        // w.end - 1 is the word's last byte. In "ab   cd" (words 0..2 and 5..7) offset 3 is 2 away
        // from both, and the strict comparison below keeps the earlier.
        const std::size_t distance = h < w.start ? w.start - h : h - (w.end - 1);
        if (distance < best_distance) {
            best_distance = distance;
            best = w;
        }
    }
    return best;
}

std::optional<ByteRange> word_forward_deletion_range(std::string_view text, std::size_t caret) {
    if (caret >= text.size()) return std::nullopt;
    const std::size_t w = skip_white_space_forward(text, caret);
    if (w > caret) return ByteRange{caret, w};
    for (const ByteRange& word : word_ranges(text)) {
        // In "foo bar" a caret at 1 gives 1..3; at 3 the space was already taken above as 3..4.
        if (word.start <= caret && caret < word.end) return ByteRange{caret, word.end};
    }
    return ByteRange{caret, next_grapheme_boundary(text, caret)};
}

std::optional<ByteRange> word_backspace_deletion_range(std::string_view text, std::size_t caret) {
    if (caret == 0) return std::nullopt;
    caret = std::min(caret, text.size());
    const std::size_t w = skip_white_space_backward(text, caret);
    if (w < caret) return ByteRange{w, caret};
    const std::vector<ByteRange> words = word_ranges(text);
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
        // Unlike forward deletion, a caret at the word's end belongs to it: in "foo bar" a caret
        // at 7 gives 4..7, at 5 it gives 4..5.
        if (it->start < caret && caret <= it->end) return ByteRange{it->start, caret};
    }
    return ByteRange{previous_grapheme_boundary(text, caret), caret};
}

}  // namespace ui_primitives::text_utils
