/*
 * Declares the types that join a keystroke to an editing command. The default key table names them
 * as template arguments of `KeyBinding::of`, and `TextArea` registers a listener for each on its
 * root element. A new action therefore needs a handler and a row in `listen_to_actions` before it
 * does anything, and a row in `bind_default_text_area_keys` if it is to have a default key.
 */
#pragma once
// The text area's keyboard commands: 37 actions without payload, each handled by the like-named method of
// `TextArea` while the focus is inside its "TextArea" key context.

#include "ui_framework/input/action.hpp"

namespace ui_primitives::text_area {

UI_ACTION(TextAreaUp, "ui_primitives_textarea::TextAreaUp");
UI_ACTION(TextAreaDown, "ui_primitives_textarea::TextAreaDown");
// Extending the selection is a type of its own, beside the plain move, because an action carries
// no payload that could hold a "select" flag.
UI_ACTION(TextAreaSelectUp, "ui_primitives_textarea::TextAreaSelectUp");
UI_ACTION(TextAreaSelectDown, "ui_primitives_textarea::TextAreaSelectDown");
UI_ACTION(TextAreaPageUp, "ui_primitives_textarea::TextAreaPageUp");
UI_ACTION(TextAreaPageDown, "ui_primitives_textarea::TextAreaPageDown");
UI_ACTION(TextAreaLeft, "ui_primitives_textarea::TextAreaLeft");
UI_ACTION(TextAreaRight, "ui_primitives_textarea::TextAreaRight");
UI_ACTION(TextAreaSelectLeft, "ui_primitives_textarea::TextAreaSelectLeft");
UI_ACTION(TextAreaSelectRight, "ui_primitives_textarea::TextAreaSelectRight");
UI_ACTION(TextAreaWordLeft, "ui_primitives_textarea::TextAreaWordLeft");
UI_ACTION(TextAreaWordRight, "ui_primitives_textarea::TextAreaWordRight");
UI_ACTION(TextAreaSelectWordLeft, "ui_primitives_textarea::TextAreaSelectWordLeft");
UI_ACTION(TextAreaSelectWordRight, "ui_primitives_textarea::TextAreaSelectWordRight");
UI_ACTION(TextAreaHome, "ui_primitives_textarea::TextAreaHome");
UI_ACTION(TextAreaEnd, "ui_primitives_textarea::TextAreaEnd");
UI_ACTION(TextAreaSelectLineStart, "ui_primitives_textarea::TextAreaSelectLineStart");
UI_ACTION(TextAreaSelectLineEnd, "ui_primitives_textarea::TextAreaSelectLineEnd");
UI_ACTION(TextAreaDocumentStart, "ui_primitives_textarea::TextAreaDocumentStart");
UI_ACTION(TextAreaDocumentEnd, "ui_primitives_textarea::TextAreaDocumentEnd");
UI_ACTION(TextAreaSelectDocumentStart, "ui_primitives_textarea::TextAreaSelectDocumentStart");
UI_ACTION(TextAreaSelectDocumentEnd, "ui_primitives_textarea::TextAreaSelectDocumentEnd");
UI_ACTION(TextAreaSelectAll, "ui_primitives_textarea::TextAreaSelectAll");
UI_ACTION(TextAreaBackspace, "ui_primitives_textarea::TextAreaBackspace");
// Its handler is named `delete_`, since `delete` is a C++ keyword.
UI_ACTION(TextAreaDelete, "ui_primitives_textarea::TextAreaDelete");
UI_ACTION(TextAreaBackspaceWord, "ui_primitives_textarea::TextAreaBackspaceWord");
UI_ACTION(TextAreaDeleteWord, "ui_primitives_textarea::TextAreaDeleteWord");
UI_ACTION(TextAreaBackspaceLineStart, "ui_primitives_textarea::TextAreaBackspaceLineStart");
UI_ACTION(TextAreaDeleteToLineEnd, "ui_primitives_textarea::TextAreaDeleteToLineEnd");
// This is the action of plain Enter in the default table; `TextAreaSubmit` sits on Shift-Enter,
// because a multi-line field needs Enter for its line breaks.
UI_ACTION(TextAreaNewline, "ui_primitives_textarea::TextAreaNewline");
UI_ACTION(TextAreaCut, "ui_primitives_textarea::TextAreaCut");
UI_ACTION(TextAreaCopy, "ui_primitives_textarea::TextAreaCopy");
UI_ACTION(TextAreaPaste, "ui_primitives_textarea::TextAreaPaste");
UI_ACTION(TextAreaUndo, "ui_primitives_textarea::TextAreaUndo");
UI_ACTION(TextAreaRedo, "ui_primitives_textarea::TextAreaRedo");
UI_ACTION(TextAreaSubmit, "ui_primitives_textarea::TextAreaSubmit");
// Takes its listener from the same list as the editing commands, so it too is handled only inside
// the "TextArea" key context.
UI_ACTION(TextAreaShowCharacterPalette, "ui_primitives_textarea::TextAreaShowCharacterPalette");

}  // namespace ui_primitives::text_area
