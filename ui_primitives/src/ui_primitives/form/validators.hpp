#pragma once
// The two checks that form fields declare through `FormField::required` and `FormField::len`, and the wording of a
// lookup by a field identifier that no field has. Kept out of the templates so every form shares one copy.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui_primitives/text_input_core/text_input_core.hpp"

namespace ui_primitives::form {

using text_input_core::SharedText;

// The number of characters of UTF-8 text as Unicode scalar values (not bytes, not grapheme clusters): the count every
// length rule of a form uses.
std::size_t scalar_value_count(std::string_view text);

// `message` when nothing but Unicode white space (the White_Space property: no-break and ideographic spaces count)
// is left of `text`; none otherwise.
std::optional<SharedText> check_required(std::string_view text, const SharedText& message);

// `message` when `text` does not hold exactly `length` characters (Unicode scalar values, not bytes, not grapheme
// clusters); none otherwise. Shorter and longer texts both fail.
std::optional<SharedText> check_length(std::string_view text, std::size_t length, const SharedText& message);

// "unknown form field: " followed by the identifier's name.
std::string unknown_field_message(std::string_view name);

}  // namespace ui_primitives::form
