#pragma once
// What the settings controls compute without drawing: the terminal font size's text form and how typed text is read
// back as a size.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::screens::settings {

// The size with exactly one digit after the point: 14 gives "14.0", 12.5 gives "12.5".
std::string format_terminal_font_size(float points);

// A typed size: trimmed of Unicode white space, read as a decimal number (optional sign, digits with an optional
// fraction and exponent, or "inf"/"infinity" in any case), clamped to 8..32. Anything else, "nan" and the empty
// text included, is no size.
std::optional<float> parse_terminal_font_size(std::string_view text);

}  // namespace quorvane::screens::settings
