#include "ui_primitives/form/validators.hpp"

#include "quorvane_core/lib/text.hpp"

namespace ui_primitives::form {

// Every scalar value of UTF-8 text starts with exactly one byte that is not a continuation byte (10xxxxxx).
std::size_t scalar_value_count(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::optional<SharedText> check_required(std::string_view text, const SharedText& message) {
    if (quorvane_core::trim(text).empty()) return message;
    return std::nullopt;
}

std::optional<SharedText> check_length(std::string_view text, std::size_t length, const SharedText& message) {
    if (scalar_value_count(text) != length) return message;
    return std::nullopt;
}

std::string unknown_field_message(std::string_view name) {
    std::string message = "unknown form field: ";
    message += name;
    return message;
}

}  // namespace ui_primitives::form
