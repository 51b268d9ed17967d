#pragma once
// Themes: the terminal's 16 ANSI colours, background, foreground, cursor and selection, plus seven interface colours
// derived from them once, when the theme document is read. The 57 built-in theme documents are compiled into the
// program (assets/themes); none is read from the user's disk.
//
// A theme document is one JSON object {"name": ..., "type": "dark" | "light", "colors": {20 colours}} (or the same
// as arrays in declared order). Keys may come in any order; keys that are not fields are ignored; a repeated key, a
// missing one (the first missing in declared order is named), a `type` other than "dark" or "light" (exact case),
// a colour that is not "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (white space around it allowed) or any text after
// the document make it invalid.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "ui_framework/scene/color.hpp"

namespace ui {
class App;
}

namespace quorvane::theme {

using quorvane_core::Result;

enum class ThemeKind : std::uint8_t { Dark, Light };

// The 20 colours of a theme document, in its declared order (ANSI 0 to 15, then the terminal's own colours).
struct ThemePalette {
    ui::Rgba black;
    ui::Rgba red;  // also the interface's error colour
    ui::Rgba green;
    ui::Rgba yellow;
    ui::Rgba blue;  // also the source of `focus_ring`
    ui::Rgba magenta;
    ui::Rgba cyan;
    ui::Rgba white;
    ui::Rgba bright_black;
    ui::Rgba bright_red;
    ui::Rgba bright_green;
    ui::Rgba bright_yellow;
    ui::Rgba bright_blue;
    ui::Rgba bright_magenta;
    ui::Rgba bright_cyan;
    ui::Rgba bright_white;
    ui::Rgba background;
    ui::Rgba foreground;
    ui::Rgba cursor;
    ui::Rgba selection_background;

    bool operator==(const ThemePalette&) const = default;
};

struct Theme {
    std::string name;  // the identity preferences refer to (exact, case-sensitive)
    ThemeKind kind = ThemeKind::Dark;
    ThemePalette palette;
    // Derived from the palette when the document is read: mixes of background towards foreground (each channel,
    // alpha included, then clamped) by 0.05, 0.10, 0.03, 0.20 and 0.50; `hover` is the foreground at 5% of its
    // alpha; `focus_ring` the palette's blue at alpha 0.75.
    ui::Rgba surface;
    ui::Rgba hover;
    ui::Rgba border;
    ui::Rgba surface_subtle;
    ui::Rgba border_strong;
    ui::Rgba text_muted;
    ui::Rgba focus_ring;

    bool operator==(const Theme&) const = default;

    // Reads one theme document; the error is the JSON reader's, with line and column. Pure: nothing is logged.
    static Result<Theme> from_json_str(std::string_view text);
    // The built-in themes, sorted by name in byte order; built on the first call (from any thread), then shared for
    // the life of the process. A theme file that is missing, not UTF-8 or not a valid document is left out.
    static const std::vector<Theme>& cached_themes();
    // An independent copy of the built-in list, in the same order.
    static std::vector<Theme> all_themes();
    // The two own themes, read from their compiled-in documents on every call. They always parse; if one did not,
    // the program would stop with "parse bundled dark theme" or "parse bundled light theme".
    static Theme default_dark();
    static Theme default_light();
};

// The built-in theme files, in the order the list is built from.
inline constexpr std::array<std::string_view, 57> kThemeFileNames = {
    "atom-one-dark.json",
    "atom-one-light.json",
    "ayu-dark.json",
    "ayu-light.json",
    "catppuccin-latte.json",
    "catppuccin-mocha.json",
    "dracula-alucard.json",
    "dracula.json",
    "everforest-dark.json",
    "everforest-light.json",
    "fleet-dark.json",
    "fleet-gray.json",
    "fleet-light.json",
    "fleet-purple.json",
    "flexoki-dark.json",
    "flexoki-light.json",
    "gruvbox-dark.json",
    "gruvbox-light.json",
    "jetbrains-dark.json",
    "jetbrains-light.json",
    "kanagawa-dragon.json",
    "kanagawa-lotus.json",
    "kanagawa-wave.json",
    "monokai-light-sun.json",
    "monokai-light.json",
    "monokai-machine.json",
    "monokai-octagon.json",
    "monokai-ristretto.json",
    "monokai-rainbow.json",
    "monokai.json",
    "nord-dark.json",
    "nord-light.json",
    "quorvane-dark.json",
    "quorvane-light.json",
    "rose-pine-dawn.json",
    "rose-pine-moon.json",
    "rose-pine.json",
    "snazzy.json",
    "solarized-dark.json",
    "solarized-light.json",
    "tidewater-dark.json",
    "tidewater-light.json",
    "tokyo-day.json",
    "tokyo-night.json",
    "winter-day.json",
    "winter-night.json",
    "xcode-bare.json",
    "xcode-civic.json",
    "xcode-default-dark.json",
    "xcode-default-light.json",
    "xcode-dusk.json",
    "xcode-high-contrast-dark.json",
    "xcode-low-key.json",
    "xcode-midnight.json",
    "xcode-presentation-dark.json",
    "xcode-presentation-light.json",
    "xcode-sunset.json",
};

// The active theme, shared and never changed in place: installing another theme replaces the whole value. Every
// view reads its colours from it at render time.
struct AppTheme {
    std::shared_ptr<const Theme> theme;
};

// `from` moved towards `to` by `t`, every channel (alpha included), each clamped to 0..1: how the derived colours
// are made, and how components shade a surface towards the text colour.
ui::Rgba mix(const ui::Rgba& from, const ui::Rgba& to, float t);

// The active theme; requires `AppTheme` to be installed.
const Theme& app_theme(const ui::App& app);

}  // namespace quorvane::theme
