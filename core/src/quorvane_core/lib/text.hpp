#pragma once
// Small text helpers shared across modules.

#include <string_view>

namespace quorvane_core {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace quorvane_core
