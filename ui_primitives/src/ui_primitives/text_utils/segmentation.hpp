#pragma once
// Unicode text segmentation for the editing widgets, on UTF-8 byte offsets: extended grapheme clusters (what one
// caret step or one mask character covers) and words (what a double click selects and the word commands move over
// or delete). ICU does the work; texts of ASCII alone take a shorter path with the same results, since typing in a
// form field segments the whole text on every keystroke.

#include <cstddef>
#include <string_view>
#include <vector>

namespace ui_primitives::text_utils {

// A half-open range of UTF-8 byte offsets.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool is_empty() const { return start == end; }
    std::size_t size() const { return end - start; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

bool is_ascii(std::string_view text);

// The start of every extended grapheme cluster of `text`, ascending (empty for an empty text).
std::vector<std::size_t> grapheme_starts(std::string_view text);
std::size_t grapheme_count(std::string_view text);
// The start of the first cluster that begins after `offset`; the text's length when none does.
std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset);
// The start of the last cluster that begins before `offset`; 0 when none does.
std::size_t previous_grapheme_boundary(std::string_view text, std::size_t offset);

// The words of `text` in order: the segments between word boundaries that hold at least one letter or digit.
// Runs of spaces, punctuation or symbols alone are never words; letters joined by mid-word characters (an
// apostrophe, a full stop between letters) stay one word.
std::vector<ByteRange> word_ranges(std::string_view text);

namespace detail {
// The segmentations by ICU alone, whatever the text: the ASCII path is checked against them.
std::vector<std::size_t> grapheme_starts_icu(std::string_view text);
std::vector<ByteRange> word_ranges_icu(std::string_view text);
}  // namespace detail

}  // namespace ui_primitives::text_utils
