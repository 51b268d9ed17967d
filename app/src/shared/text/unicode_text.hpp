#pragma once
// Unicode rules for texts the user types and the server compares: White_Space trimming and full lower-casing, by
// ICU, so that the client agrees with any other implementation of the same Unicode rules.

#include <string>
#include <string_view>

#include "quorvane_core/lib/text.hpp"

namespace quorvane::shared::text {

// `text` without leading and trailing code points of the Unicode White_Space property. Ill-formed UTF-8 at an end
// is kept (it is not white space).
std::string_view trim_unicode_white_space(std::string_view text);

// Full Unicode lower-casing (the locale-independent mappings, including one-to-many ones and final sigma) of UTF-8
// text, shared with the component library's palette. Should ICU fail, the text is returned unchanged (the server
// lower-cases identifiers as well).
using quorvane_core::to_lower_full;

}  // namespace quorvane::shared::text
