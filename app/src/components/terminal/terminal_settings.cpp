/*
 * Turns the preferences and the active theme into the values a terminal starts with: loaded fonts,
 * a first grid size, the runtime configuration and the drawing palette. Colours flow one way, from
 * theme_palette through terminal_query_colors into terminal_runtime_config. The tab openers call
 * load_terminal_fonts before configured_terminal_size, so that the cell is measured with the
 * chosen font. Nothing is kept between calls, so a later preference change reaches only values
 * computed after it.
 */
#include "quorvane/components/terminal/terminal_settings.hpp"

#include <cmath>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/fonts/fonts.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "terminal_ui/text/unicode_text.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/platform/platform.hpp"
#include "ui_framework/window/windows.hpp"

namespace quorvane::components::terminal {

namespace {

::ui::Rgba with_alpha(::ui::Rgba color, float alpha) {
    color.a = alpha;
    return color;
}

constexpr std::uint16_t kInitialColumns = 80;
constexpr std::uint16_t kInitialRows = 24;
constexpr float kLineHeight = 1.2f;

}  // namespace

terminal_ui::view::TerminalPalette theme_palette(::ui::App& app) {
    const theme::ThemePalette& p = theme::app_theme(app).palette;
    terminal_ui::view::TerminalPalette palette;
    // The position is the ANSI colour index: normal colours at 0 to 7, their bright forms at 8 to
    // 15, so red is 1 and bright red is 9. Reordering the entries would recolour program output.
    palette.ansi_colors = {p.black,        p.red,           p.green,       p.yellow,         p.blue,
                           p.magenta,      p.cyan,          p.white,       p.bright_black,   p.bright_red,
                           p.bright_green, p.bright_yellow, p.bright_blue, p.bright_magenta, p.bright_cyan,
                           p.bright_white};
    palette.foreground = p.foreground;
    palette.background = p.background;
    palette.cursor = p.cursor;
    palette.selection = p.selection_background;
    // with_alpha takes its colour by value, so the theme's own yellow keeps its alpha.
    palette.find_highlight = with_alpha(p.yellow, kFindHighlightAlpha);
    palette.current_match_highlight = with_alpha(p.bright_yellow, kCurrentMatchHighlightAlpha);
    return palette;
}

terminal_ui::runtime::TerminalQueryColors terminal_query_colors(::ui::App& app) {
    // The view answers with the same conversion once its palette is applied, so both go through its configuration.
    terminal_ui::view::TerminalConfig config;
    config.set_palette(theme_palette(app));
    return config.query_colors();
}

terminal_ui::runtime::TerminalRuntimeConfig terminal_runtime_config(::ui::App& app) {
    const services::app_settings::TerminalSettings& settings = services::app_settings::current_settings(app).terminal;
    terminal_ui::runtime::TerminalRuntimeConfig config;
    // An empty path leaves the configuration's default shell in place instead of overriding it
    // with an empty name.
    if (!settings.shell_path.empty()) config.shell = settings.shell_path;
    config.scrollback_lines = static_cast<std::size_t>(settings.scrollback_lines());
    config.query_colors = terminal_query_colors(app);
    config.draw_bold_bright = settings.draw_bold_text_with_bright_colors;
    config.word_characters = terminal_ui::text::decode_utf8(settings.word_characters);
    return config;
}

terminal_ui::runtime::TerminalGeometry configured_terminal_size(::ui::App& app,
                                                                const services::app_settings::AppSettings& settings) {
    const float font_size = settings.terminal.font_size;
    float cell_width = 0;
    if (::ui::Windows* windows = app.try_global<::ui::Windows>()) {
        ::ui::TextSystem& text = windows->platform().text_system();
        const ::ui::Font font = terminal_ui::view::terminal_font_with_fallbacks(settings.terminal.font_family);
        cell_width = text.advance(text.font_id(font), font_size, U'M');
    }
    // Zero stands for "not measured": it remains when no Windows global is installed. A NaN,
    // infinite, zero or negative advance ends here too, so the geometry always gets a finite,
    // positive width. The height needs no measuring: a font size of 15 gives 15 x 1.2 = 18.
    if (!std::isfinite(cell_width) || cell_width <= 0) cell_width = kFallbackCellWidth;
    return terminal_ui::runtime::TerminalGeometry{cell_width, font_size * kLineHeight, kInitialColumns, kInitialRows};
}

void load_terminal_fonts(::ui::App& app, const services::app_settings::AppSettings& settings) {
    const std::string& family = settings.terminal.font_family;
    auto loaded = services::fonts::ensure_family_loaded(app, family);
    if (loaded) loaded = services::fonts::ensure_family_loaded(app, services::fonts::kSymbolsFontFamily);
    if (!loaded)
        QLOG_ERROR("quorvane::components::terminal", "Failed to load terminal font '{}': {}", family,
                   loaded.error().chain_text());
}

}  // namespace quorvane::components::terminal
