#pragma once
// The settings a terminal view starts from: font and size, padding, line height, the grid palette and a few
// switches. The theme, the preferences and the terminal tabs replace parts of it through the view's providers on
// every render; until they are installed, these defaults are what a terminal looks like.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "terminal_ui/protocol/query_colors.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/layout/geometry.hpp"
#include "ui_framework/scene/color.hpp"
#include "ui_framework/text/font.hpp"
#include "ui_primitives/context_menu/context_menu.hpp"

namespace ui {
class App;
class AnyElement;
class Window;
}  // namespace ui

namespace terminal_ui::grid {
struct TerminalGridInputs;
}

namespace terminal_ui::view {

// A font size in pixels, or in rems of the window's root font size.
struct FontSize {
    enum class Unit : std::uint8_t { Pixels, Rems };
    Unit unit = Unit::Pixels;
    float value = 0;

    static FontSize pixels(float v) { return {Unit::Pixels, v}; }
    static FontSize rems(float v) { return {Unit::Rems, v}; }
    float to_pixels(float rem_size) const { return unit == Unit::Rems ? value * rem_size : value; }
    friend bool operator==(const FontSize&, const FontSize&) = default;
};

struct TerminalPadding {
    std::uint16_t top = 8;
    std::uint16_t right = 8;
    std::uint16_t bottom = 8;
    std::uint16_t left = 8;
    friend bool operator==(const TerminalPadding&, const TerminalPadding&) = default;
};

// What the right-click menu is built from: the hovered link's target, whether there is text to copy, and the
// terminal's focus (its entries give it back to the terminal before dispatching the terminal's actions).
struct TerminalContextMenuState {
    std::optional<std::string> link_text;
    bool has_selected_text = false;
    std::optional<ui::WeakFocusHandle> terminal_focus;
};
// Builds the menu element on the view's menu handle, every frame; the view opens it at the pointer through that
// handle on each right-click.
using TerminalContextMenuBuilder = std::function<ui::AnyElement(
    const TerminalContextMenuState&, const ui_primitives::context_menu::MenuHandle&, ui::Window&, ui::App&)>;

// The 22 grid colours a theme gives a terminal.
struct TerminalPalette {
    std::array<ui::Rgba, 16> ansi_colors{};
    ui::Rgba foreground;
    ui::Rgba background;
    ui::Rgba cursor;
    ui::Rgba selection;
    ui::Rgba find_highlight;
    ui::Rgba current_match_highlight;
};

// The font fallbacks of every terminal font: symbol glyphs of patched fonts, the monospaced system fonts of the
// common platforms, monospaced fonts with Chinese and Japanese glyphs, then colour emoji. Built once per process
// (safe from any thread) and shared by reference, so two terminal fonts compare their fallbacks by identity.
const std::shared_ptr<const std::vector<std::string>>& terminal_font_fallbacks();

// `family` at weight 400, normal style, no font features, with the terminal fallbacks.
ui::Font terminal_font_with_fallbacks(std::string family);

// ANSI 0..15 of a terminal before a theme is applied.
std::array<ui::Rgba, 16> default_ansi_colors();

struct TerminalConfig {
    ui::Font font = terminal_font_with_fallbacks("Hack Nerd Font");
    FontSize font_size = FontSize::pixels(14);
    TerminalPadding padding;
    float line_height = 1.2f;  // cell height = font size x this factor
    std::array<ui::Rgba, 16> ansi_colors = default_ansi_colors();
    ui::Rgba foreground = ui::Rgba::from_u32(0xffffffff);
    ui::Rgba background = ui::Rgba::from_u32(0x000000ff);
    ui::Rgba cursor = ui::Rgba::from_u32(0xffffffff);
    ui::Rgba selection = ui::Rgba::from_u32(0x264f78ff);
    ui::Rgba find_highlight = {0xff / 255.0f, 0xc4 / 255.0f, 0x4d / 255.0f, 0.62f};
    ui::Rgba current_match_highlight = {0xff / 255.0f, 0x93 / 255.0f, 0x1f / 255.0f, 0.86f};
    bool cursor_blink = true;
    bool bold_is_bright = false;
    // Radius in pixels of the rounded selection and find highlights; none or 0 paints them as square cells.
    std::shared_ptr<const std::function<float(ui::App&)>> selection_corner_radius_provider;
    // Builds the right-click menu (the terminal tabs install theirs); none: the view's default menu.
    std::shared_ptr<const TerminalContextMenuBuilder> context_menu_builder;

    TerminalPalette palette() const;
    // True when any of the 22 colours differs from this configuration's (a component that is not a number counts
    // as different).
    bool palette_differs(const TerminalPalette& palette) const;
    void set_palette(const TerminalPalette& palette);
    // The colours the terminal answers to colour queries: the ANSI colours, foreground, background and cursor in
    // 8-bit channels (rounded, halves away from zero).
    protocol::query_colors::TerminalQueryColors query_colors() const;
};

// Gives the grid its five colours from the configuration: background, cursor, selection, find highlight and
// current match (the foreground reaches the grid only as the text colour around it).
void apply_grid_colors(const TerminalConfig& config, grid::TerminalGridInputs& inputs);

}  // namespace terminal_ui::view
