#include "quorvane/screens/settings/renderers.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>

#include "quorvane_core/lib/text.hpp"

namespace quorvane::screens::settings {

namespace {

constexpr float kSmallestFontSize = 8;
constexpr float kLargestFontSize = 32;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` is a decimal number: sign, digits with an optional fraction (at least one digit in all), an optional
// exponent; or a sign and "inf" or "infinity" in any case. Hexadecimal forms and NaN are not.
bool is_decimal_number(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::string_view rest = text.substr(at);
    if (quorvane_core::equals_ignoring_ascii_case(rest, "inf") ||
        quorvane_core::equals_ignoring_ascii_case(rest, "infinity")) {
        return true;
    }
    std::size_t digits = 0;
    while (at < text.size() && is_digit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && is_digit(text[at])) ++at, ++digits;
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t exponent_digits = 0;
        while (at < text.size() && is_digit(text[at])) ++at, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return at == text.size();
}

}  // namespace

std::string format_terminal_font_size(float points) { return fmt::format("{:.1f}", points); }

std::optional<float> parse_terminal_font_size(std::string_view text) {
    const std::string number(quorvane_core::trim(text));
    if (!is_decimal_number(number)) return std::nullopt;
    // Read in the C locale whatever the desktop's is, so that "13.5" means the same everywhere; a value beyond the
    // float range reads as infinity or zero, which the clamp settles.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const float points = strtof_l(number.c_str(), nullptr, c_locale);
    return std::clamp(points, kSmallestFontSize, kLargestFontSize);
}

}  // namespace quorvane::screens::settings
