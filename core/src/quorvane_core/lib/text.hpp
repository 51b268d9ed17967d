#pragma once
// Small text helpers shared across modules.

#include <string>
#include <string_view>

namespace quorvane_core {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Full Unicode lower-casing of UTF-8 text by ICU with the root locale: the locale-independent mappings, one-to-many
// ones included ("İ" becomes "i̇", three bytes from two), and final sigma (a capital sigma ending a word becomes
// "ς"). Should ICU fail, the text is returned unchanged. Thread-safe.
std::string to_lower_full(std::string_view text);

}  // namespace quorvane_core
