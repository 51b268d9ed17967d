#pragma once
// UTF-8 encoding of the code points the grid stores.

#include <string>

namespace terminal_engine {

// Appends `c` as UTF-8, one to four bytes. No check: the caller passes a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace terminal_engine
