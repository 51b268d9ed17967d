#pragma once
// Unicode rules for texts the user types and the server compares: full lower-casing, by ICU, so that the client
// agrees with any other implementation of the same Unicode rules (White_Space trimming is quorvane_core::trim).

#include <string>
#include <string_view>

namespace quorvane::shared::text {

// Full Unicode lower-casing (the locale-independent mappings, including one-to-many ones and final sigma) of UTF-8
// text. Should ICU fail, the text is returned unchanged (the server lower-cases identifiers as well).
std::string to_lower_full(std::string_view text);

}  // namespace quorvane::shared::text
