/*
 * Builds the default shortcuts of the text area as one list and hands it to the application's
 * keymap in a single call. Each row ties a keystroke to an action type and to the key context that
 * `TextArea::render` puts on its root element, which is where the listeners for these actions sit.
 * Several keystrokes may share an action, but no keystroke appears twice, so the result does not
 * hang on the order of the rows.
 */
#include "ui_primitives/text_area/key_bindings.hpp"

#include <vector>

#include "ui_framework/input/keymap.hpp"
#include "ui_primitives/text_area/actions.hpp"

namespace ui_primitives::text_area {

void bind_default_text_area_keys(ui::App& app) {
    using ui::KeyBinding;
    // Must stay the same constant that `render` passes to `key_context`; with a different string
    // the bindings would not match the focused text area.
    constexpr const char* c = kTextAreaKeyContext;
    std::vector<KeyBinding> b;
    // One slot for each row below, so the vector does not reallocate; a wrong number here would
    // cost time, not correctness.
    b.reserve(49);
    b.push_back(KeyBinding::of<TextAreaBackspace>("backspace", c));
    // Shift that is still held down from typing a capital does not disable the erase keys.
    b.push_back(KeyBinding::of<TextAreaBackspace>("shift-backspace", c));
    b.push_back(KeyBinding::of<TextAreaBackspaceLineStart>("cmd-backspace", c));
    // Ctrl and Alt both stand for "by word", here as with Delete and the arrow keys, so one table
    // serves the habits of macOS and Linux.
    b.push_back(KeyBinding::of<TextAreaBackspaceWord>("ctrl-backspace", c));
    b.push_back(KeyBinding::of<TextAreaBackspaceWord>("alt-backspace", c));
    b.push_back(KeyBinding::of<TextAreaDelete>("delete", c));
    b.push_back(KeyBinding::of<TextAreaDelete>("shift-delete", c));
    b.push_back(KeyBinding::of<TextAreaDeleteToLineEnd>("cmd-delete", c));
    b.push_back(KeyBinding::of<TextAreaDeleteWord>("ctrl-delete", c));
    b.push_back(KeyBinding::of<TextAreaDeleteWord>("alt-delete", c));
    b.push_back(KeyBinding::of<TextAreaLeft>("left", c));
    b.push_back(KeyBinding::of<TextAreaRight>("right", c));
    b.push_back(KeyBinding::of<TextAreaSelectLeft>("shift-left", c));
    b.push_back(KeyBinding::of<TextAreaSelectRight>("shift-right", c));
    // The same actions as the Home and End keys further down, for keyboards without them.
    b.push_back(KeyBinding::of<TextAreaHome>("cmd-left", c));
    b.push_back(KeyBinding::of<TextAreaEnd>("cmd-right", c));
    b.push_back(KeyBinding::of<TextAreaSelectLineStart>("cmd-shift-left", c));
    b.push_back(KeyBinding::of<TextAreaSelectLineEnd>("cmd-shift-right", c));
    b.push_back(KeyBinding::of<TextAreaSelectLineStart>("shift-home", c));
    b.push_back(KeyBinding::of<TextAreaSelectLineEnd>("shift-end", c));
    b.push_back(KeyBinding::of<TextAreaWordLeft>("alt-left", c));
    b.push_back(KeyBinding::of<TextAreaWordRight>("alt-right", c));
    b.push_back(KeyBinding::of<TextAreaSelectWordLeft>("alt-shift-left", c));
    b.push_back(KeyBinding::of<TextAreaSelectWordRight>("alt-shift-right", c));
    b.push_back(KeyBinding::of<TextAreaWordLeft>("ctrl-left", c));
    b.push_back(KeyBinding::of<TextAreaWordRight>("ctrl-right", c));
    b.push_back(KeyBinding::of<TextAreaSelectWordLeft>("ctrl-shift-left", c));
    b.push_back(KeyBinding::of<TextAreaSelectWordRight>("ctrl-shift-right", c));
    // `secondary` resolves to Ctrl on Linux, and these letters do not collide with the explicit
    // `ctrl-` rows, which use only Backspace, Delete, the arrows and Space.
    b.push_back(KeyBinding::of<TextAreaSelectAll>("secondary-a", c));
    b.push_back(KeyBinding::of<TextAreaPaste>("secondary-v", c));
    b.push_back(KeyBinding::of<TextAreaCopy>("secondary-c", c));
    b.push_back(KeyBinding::of<TextAreaCut>("secondary-x", c));
    b.push_back(KeyBinding::of<TextAreaUndo>("secondary-z", c));
    b.push_back(KeyBinding::of<TextAreaRedo>("secondary-shift-z", c));
    b.push_back(KeyBinding::of<TextAreaNewline>("enter", c));
    b.push_back(KeyBinding::of<TextAreaSubmit>("shift-enter", c));
    b.push_back(KeyBinding::of<TextAreaUp>("up", c));
    b.push_back(KeyBinding::of<TextAreaDown>("down", c));
    b.push_back(KeyBinding::of<TextAreaSelectUp>("shift-up", c));
    b.push_back(KeyBinding::of<TextAreaSelectDown>("shift-down", c));
    b.push_back(KeyBinding::of<TextAreaPageUp>("pageup", c));
    b.push_back(KeyBinding::of<TextAreaPageDown>("pagedown", c));
    b.push_back(KeyBinding::of<TextAreaHome>("home", c));
    b.push_back(KeyBinding::of<TextAreaEnd>("end", c));
    b.push_back(KeyBinding::of<TextAreaDocumentStart>("cmd-up", c));
    b.push_back(KeyBinding::of<TextAreaDocumentEnd>("cmd-down", c));
    b.push_back(KeyBinding::of<TextAreaSelectDocumentStart>("cmd-shift-up", c));
    b.push_back(KeyBinding::of<TextAreaSelectDocumentEnd>("cmd-shift-down", c));
    b.push_back(KeyBinding::of<TextAreaShowCharacterPalette>("ctrl-cmd-space", c));
    // The list is moved, so `b` must not be read after this call.
    ui::bind_keys(app, std::move(b));
}

}  // namespace ui_primitives::text_area
