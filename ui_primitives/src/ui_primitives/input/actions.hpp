#pragma once
// The single-line input's keyboard commands: actions without payload, each handled by the view's method of the
// same name in snake case. The application's Edit menu dispatches Cut, Copy, Paste and Select All to the focused
// element, and handles the last three itself for the terminal when no input took them.

#include "ui_framework/input/action.hpp"

namespace ui_primitives::input {

UI_ACTION(SingleLineLeft, "ui_primitives_input::SingleLineLeft");
UI_ACTION(SingleLineRight, "ui_primitives_input::SingleLineRight");
UI_ACTION(SingleLineSelectLeft, "ui_primitives_input::SingleLineSelectLeft");
UI_ACTION(SingleLineSelectRight, "ui_primitives_input::SingleLineSelectRight");
UI_ACTION(SingleLineWordLeft, "ui_primitives_input::SingleLineWordLeft");
UI_ACTION(SingleLineWordRight, "ui_primitives_input::SingleLineWordRight");
UI_ACTION(SingleLineSelectWordLeft, "ui_primitives_input::SingleLineSelectWordLeft");
UI_ACTION(SingleLineSelectWordRight, "ui_primitives_input::SingleLineSelectWordRight");
UI_ACTION(SingleLineHome, "ui_primitives_input::SingleLineHome");
UI_ACTION(SingleLineEnd, "ui_primitives_input::SingleLineEnd");
UI_ACTION(SingleLineSelectLineStart, "ui_primitives_input::SingleLineSelectLineStart");
UI_ACTION(SingleLineSelectLineEnd, "ui_primitives_input::SingleLineSelectLineEnd");
UI_ACTION(SingleLineSelectAll, "ui_primitives_input::SingleLineSelectAll");
UI_ACTION(SingleLineBackspace, "ui_primitives_input::SingleLineBackspace");
UI_ACTION(SingleLineDelete, "ui_primitives_input::SingleLineDelete");
UI_ACTION(SingleLineBackspaceWord, "ui_primitives_input::SingleLineBackspaceWord");
UI_ACTION(SingleLineDeleteWord, "ui_primitives_input::SingleLineDeleteWord");
UI_ACTION(SingleLineBackspaceLineStart, "ui_primitives_input::SingleLineBackspaceLineStart");
UI_ACTION(SingleLineDeleteToLineEnd, "ui_primitives_input::SingleLineDeleteToLineEnd");
UI_ACTION(SingleLineCut, "ui_primitives_input::SingleLineCut");
UI_ACTION(SingleLineCopy, "ui_primitives_input::SingleLineCopy");
UI_ACTION(SingleLinePaste, "ui_primitives_input::SingleLinePaste");
UI_ACTION(SingleLineUndo, "ui_primitives_input::SingleLineUndo");
UI_ACTION(SingleLineRedo, "ui_primitives_input::SingleLineRedo");
UI_ACTION(SingleLineSubmit, "ui_primitives_input::SingleLineSubmit");
UI_ACTION(SingleLineShowCharacterPalette, "ui_primitives_input::SingleLineShowCharacterPalette");

}  // namespace ui_primitives::input
