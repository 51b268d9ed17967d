#pragma once
// What a terminal tab is made of, from the preferences and the active theme: the runtime configuration of a new
// terminal, its size before the view lays it out, the colours it answers to colour queries and the palette the view
// draws with. Local and SSH tabs both start from these. UI thread only.

#include "quorvane/services/app_settings/app_settings.hpp"
#include "terminal_ui/runtime/config.hpp"
#include "terminal_ui/view/terminal_config.hpp"

namespace ui {
class App;
}

namespace quorvane::components::terminal {

// The fixed alpha of the two find highlights drawn over the theme's yellows.
inline constexpr float kFindHighlightAlpha = 0.5f;
inline constexpr float kCurrentMatchHighlightAlpha = 0.85f;
// The cell width when the terminal font cannot be measured.
inline constexpr float kFallbackCellWidth = 9.0f;

// The 22 drawing colours from the active theme (`AppTheme` must be installed): the 16 ANSI colours, foreground,
// background, cursor, selection, then yellow at alpha 0.5 and bright yellow at alpha 0.85 for find matches.
terminal_ui::view::TerminalPalette theme_palette(ui::App& app);

// The colours answered to colour queries: the theme's cursor, ANSI colours, foreground and background in 8-bit
// channels (a fraction times 255, clamped, halves rounded away from zero).
terminal_ui::runtime::TerminalQueryColors terminal_query_colors(ui::App& app);

// The defaults with the shell override (none for an empty `shellPath`), the clamped scrollback, the colour answers
// and bold-as-bright of the installed preferences.
terminal_ui::runtime::TerminalRuntimeConfig terminal_runtime_config(ui::App& app);

// 80 x 24 cells of the terminal font of `settings`: "M"'s advance at `fontSize` wide (9 px when the text system
// cannot measure it) and `fontSize` x 1.2 tall.
terminal_ui::runtime::TerminalGeometry configured_terminal_size(ui::App& app,
                                                                const services::app_settings::AppSettings& settings);

// Loads the terminal font of `settings`, and the symbol font only once the terminal font is there; a failure is
// logged ("Failed to load terminal font '{}': {}") and the terminal opens anyway (the view falls back to other fonts).
void load_terminal_fonts(ui::App& app, const services::app_settings::AppSettings& settings);

}  // namespace quorvane::components::terminal
