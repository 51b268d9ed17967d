/*
 * Builds the table that ties keystrokes to the field's actions and hands it to the application's
 * key map. The rows carry the key context that the view's `render` sets on its root, so a
 * keystroke is matched under a field, and the resulting action then reaches the listener that
 * `render` registered for its type.
 */
#include "ui_primitives/input/key_bindings.hpp"

#include "ui_primitives/input/actions.hpp"

namespace ui_primitives::input {

// An action may have several rows: "ctrl-backspace" and "alt-backspace" both delete a word,
// "cmd-left" and "home" both go to the start. A new command needs its action type, a row here and
// a `listen` line in `render`; with the row alone, the key finds no listener in the field.
std::vector<ui::KeyBinding> default_single_line_input_bindings() {
    // The same constant that `render` passes to `key_context`; a different string here would leave
    // the rows without a matching element.
    constexpr const char* c = kSingleLineInputKeyContext;
    using ui::KeyBinding;
    // Modifiers are part of the keystroke, so "shift-backspace" needs a row of its own to act like
    // "backspace".
    return {
        KeyBinding::of<SingleLineBackspace>("backspace", c),
        KeyBinding::of<SingleLineBackspace>("shift-backspace", c),
        KeyBinding::of<SingleLineBackspaceLineStart>("cmd-backspace", c),
        KeyBinding::of<SingleLineBackspaceWord>("ctrl-backspace", c),
        KeyBinding::of<SingleLineBackspaceWord>("alt-backspace", c),
        KeyBinding::of<SingleLineDelete>("delete", c),
        KeyBinding::of<SingleLineDelete>("shift-delete", c),
        KeyBinding::of<SingleLineDeleteToLineEnd>("cmd-delete", c),
        KeyBinding::of<SingleLineDeleteWord>("ctrl-delete", c),
        KeyBinding::of<SingleLineDeleteWord>("alt-delete", c),
        KeyBinding::of<SingleLineLeft>("left", c),
        KeyBinding::of<SingleLineRight>("right", c),
        KeyBinding::of<SingleLineSelectLeft>("shift-left", c),
        KeyBinding::of<SingleLineSelectRight>("shift-right", c),
        KeyBinding::of<SingleLineHome>("cmd-left", c),
        KeyBinding::of<SingleLineEnd>("cmd-right", c),
        KeyBinding::of<SingleLineSelectLineStart>("cmd-shift-left", c),
        KeyBinding::of<SingleLineSelectLineEnd>("cmd-shift-right", c),
        KeyBinding::of<SingleLineSelectLineStart>("shift-home", c),
        KeyBinding::of<SingleLineSelectLineEnd>("shift-end", c),
        KeyBinding::of<SingleLineWordLeft>("alt-left", c),
        KeyBinding::of<SingleLineWordRight>("alt-right", c),
        KeyBinding::of<SingleLineSelectWordLeft>("alt-shift-left", c),
        KeyBinding::of<SingleLineSelectWordRight>("alt-shift-right", c),
        KeyBinding::of<SingleLineWordLeft>("ctrl-left", c),
        KeyBinding::of<SingleLineWordRight>("ctrl-right", c),
        KeyBinding::of<SingleLineSelectWordLeft>("ctrl-shift-left", c),
        KeyBinding::of<SingleLineSelectWordRight>("ctrl-shift-right", c),
        KeyBinding::of<SingleLineSelectAll>("secondary-a", c),
        KeyBinding::of<SingleLinePaste>("secondary-v", c),
        KeyBinding::of<SingleLineCopy>("secondary-c", c),
        KeyBinding::of<SingleLineCut>("secondary-x", c),
        KeyBinding::of<SingleLineUndo>("secondary-z", c),
        KeyBinding::of<SingleLineRedo>("secondary-shift-z", c),
        KeyBinding::of<SingleLineSubmit>("enter", c),
        KeyBinding::of<SingleLineHome>("home", c),
        KeyBinding::of<SingleLineEnd>("end", c),
        KeyBinding::of<SingleLineShowCharacterPalette>("ctrl-cmd-space", c),
    };
}

// Keeps no state here: the table is built anew for the call, so it can be installed again after
// the key map has been emptied.
void bind_default_single_line_input_keys(ui::App& app) { ui::bind_keys(app, default_single_line_input_bindings()); }

}  // namespace ui_primitives::input
