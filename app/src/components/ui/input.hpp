#pragma once
// The application's text entries: the single-line input and the text area of the primitives with the one look of
// the application. Their colours and the selection's corners are callbacks the widget calls each time it paints,
// and their border and background are style callbacks run at each render, so a theme switch or a change of the
// rounded-selection preference shows at the next frame without recreating the widget. Entry corners are always
// 0.5 rem; the preference rounds only the selection highlight. Needs `AppTheme` and the installed preferences.
//
//     auto name = app.make_entity<SingleLineInput>([](auto& cx) { return input(cx); });  // then placeholder, callbacks

#include "ui_primitives/input/single_line_input.hpp"
#include "ui_primitives/text_area/text_area.hpp"

namespace quorvane::components::ui {

// The single-line input's height and every entry's corner radius, in rem. A text button that stands with the
// entries (a dialog's footer, a page's toolbar) takes the same height, and a variant button without corners of its
// own takes these, so a row of fields and buttons shares one shape.
inline constexpr float kControlHeightRem = 2;
inline constexpr float kControlRadiusRem = 0.5f;

// A single-line input: full width, 2 rem high, 0.25 rem / 0.625 rem padding, bordered and focus-ringed.
ui_primitives::input::SingleLineInput input(::ui::App& app);

// A text area three lines tall whatever its content, 0.5 rem padding, with the same colours and frame; longer text
// scrolls with the application's scrollbar for the theme's surface colour (of the theme in force now).
ui_primitives::text_area::TextArea textarea(::ui::App& app);

}  // namespace quorvane::components::ui
