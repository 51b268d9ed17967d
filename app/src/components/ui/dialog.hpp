#pragma once
// The pieces every application dialog is built from, over the kit's dialog host: the anchor with the application
// panel look, the icon-title-subtitle header, the action footer and the height-limited scrolling body. Colours are
// read from the active theme at every render, so an open dialog follows a theme switch at its next frame.
//
//     app_dialog(handle).content(builder).panel_style(panel_width(375.0f));
//     ui::div().flex_col()
//         .child(dialog_header("brackets-curly", {.background = tile, .foreground = fg}, "New snippet", "", app))
//         .child(scrollable_dialog_content_key(std::move(body), kDialogScrollKey, window, app))
//         .child(dialog_footer(app).child(cancel).child(save));

#include <source_location>
#include <string_view>
#include <utility>

#include "quorvane/components/ui/button.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/scene/color.hpp"
#include "ui_primitives/dialog/dialog_anchor.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"

namespace quorvane::components::ui {

// The key every dialog body scrolls under.
inline constexpr const char* kDialogScrollKey = "dialog-scroll-content";
// What the header, footer and margins need beside the body: its maximum is the window height minus this.
inline constexpr float kDialogChromeHeight = 240;

// The application panel: 0.75 rem corners, the page colour, the strong border colour (over the earlier hook's).
::ui::StyleRefinement app_panel_style(::ui::StyleRefinement base, ::ui::App& app);

// The anchor of `handle`'s dialogs with the application panel look; its id is the caller's place in the source.
// Callers add the content builder and further panel hooks (a width), which run after the look.
template <typename T>
ui_primitives::dialog::DialogAnchor<T> app_dialog(ui_primitives::dialog::DialogHandle<T> handle,
                                                  std::source_location where = std::source_location::current()) {
    return std::move(
        ui_primitives::dialog::DialogAnchor<T>(where).handle(std::move(handle)).panel_style(&app_panel_style));
}

// The panel hook every owner adds after the application look: only the panel's width. Without one a panel takes its
// content's width, which changes with the labels and with any long value inside (a pasted key would stretch the
// dialog to the window); with it, long values wrap inside the panel.
// A hook object rather than a function template's specialization, which not every compiler turns into the hook type.
inline auto panel_width(float width) {
    return [width](::ui::StyleRefinement style, ::ui::App&) {
        return ::ui::StyleRefinement(::ui::style_refinement(std::move(style)).w(::ui::px(width)));
    };
}

// The icon tile's two colours, named at the call site so that a swap shows.
struct HeaderIconColors {
    ::ui::Hsla background;
    ::ui::Hsla foreground;
};

// A row: the icon on its 2.25 rem tile, then the title (medium weight) over the subtitle (muted, smaller). An empty
// subtitle draws no line. The cross-axis alignment is the caller's.
::ui::Div dialog_header(std::string_view icon, HeaderIconColors colors, std::string_view title,
                        std::string_view subtitle, ::ui::App& app);

// An empty bar for the dialog's buttons, laid out at its right end.
::ui::Div dialog_footer(::ui::App& app);

// A text button for a dialog's footer: the cursor rule, the variant's look, the input's height and corners and
// 0.75 rem at each side, so the buttons of every footer are one size and level with the fields above them. The
// caller adds the label (after an icon or a spinner, 0.375 rem apart), the click handler and `disabled`.
Button dialog_button(::ui::ElementId id, ButtonVariant variant);

// `content` at full width, inset 1 rem left and right like the header and footer (callers add no side padding of
// their own), at most the window height minus 240 px (read at every render), scrolling vertically with the kit
// scrollbar; the scroll position is kept under `key`.
::ui::Div scrollable_dialog_content_key(::ui::Div content, std::string_view key, ::ui::Window& window, ::ui::App& app);

}  // namespace quorvane::components::ui
