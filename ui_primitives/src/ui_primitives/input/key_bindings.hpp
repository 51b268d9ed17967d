#pragma once
// The single-line input's default keys, all under the key context "SingleLineInput". The application's key set-up
// empties the key map, then installs the Tab keys, this table, the text area's and its own, in that order.
// `secondary` is Ctrl here; the "cmd-" rows are the Super key as written.

#include <vector>

#include "ui_framework/input/keymap.hpp"

namespace ui {
class App;
}

namespace ui_primitives::input {

inline constexpr const char* kSingleLineInputKeyContext = "SingleLineInput";

// The 38 bindings in their order.
std::vector<ui::KeyBinding> default_single_line_input_bindings();
// Adds them to the application's key map in one batch.
void bind_default_single_line_input_keys(ui::App& app);

}  // namespace ui_primitives::input
