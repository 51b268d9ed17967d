#pragma once
// The text area's default key table: 49 bindings under the key context "TextArea". On Linux `secondary` is Ctrl
// (as in every Linux text field) and `cmd` is the Super key.

namespace ui {
class App;
}

namespace ui_primitives::text_area {

inline constexpr const char* kTextAreaKeyContext = "TextArea";

// Adds the table to the application's keymap in one batch, in its order. Call it once per key-binding set-up
// (which empties the keymap first).
void bind_default_text_area_keys(ui::App& app);

}  // namespace ui_primitives::text_area
