#pragma once
// What a "word" is for the editing widgets: the word a double click selects and the ranges the word commands
// delete or move over. Pure functions on a text and a caret offset (UTF-8 bytes on character boundaries).

#include <cstddef>
#include <optional>
#include <string_view>

#include "ui_primitives/text_utils/segmentation.hpp"

namespace ui_primitives::text_utils {

// The word at `offset`; between words the nearest one (the earlier on a tie, measured to a word's last byte); the
// whole text when it holds no word; 0..0 for an empty text.
ByteRange unicode_word_utf8_range_at(std::string_view text, std::size_t offset);

// What delete-word removes from `caret` on: the white space run after it alone; else the rest of the word under
// it; else one grapheme. None at the end of the text.
std::optional<ByteRange> word_forward_deletion_range(std::string_view text, std::size_t caret);

// What backspace-word removes before `caret`: the white space run before it alone; else the word ending there up
// to the caret; else one grapheme. None at 0.
std::optional<ByteRange> word_backspace_deletion_range(std::string_view text, std::size_t caret);

}  // namespace ui_primitives::text_utils
