#pragma once
// Values that can name themselves: `display_text(value)`, found next to the value's type, gives the text a user
// sees for it (the combo box filters items without a label by it).

#include <concepts>
#include <string>

namespace ui_primitives::select {

template <typename T>
concept HasDisplayText = requires(const T& value) {
    { display_text(value) } -> std::convertible_to<std::string>;
};

}  // namespace ui_primitives::select
