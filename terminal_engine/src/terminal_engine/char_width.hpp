#pragma once
// Display width of a character in cells: 0 for marks that attach to the previous character, 2 for East Asian wide
// and full-width characters (emoji included), 1 otherwise.

namespace terminal_engine {

int char_width(char32_t c);

}  // namespace terminal_engine
