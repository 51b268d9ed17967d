/*
 * Turns an engine cell into the record the grid draws. build_core_cell_render_info settles the
 * cell's final foreground and background, then asks CellColors for each; that resolves the colour
 * through resolve_core_color, dims it if asked and keeps named results for later cells. The kept
 * results come from a configuration held by reference, so it must outlive the CellColors object
 * and its colours must not change meanwhile.
 */
#include "terminal_ui/view/cell_colors.hpp"

#include "terminal_engine/colors.hpp"

namespace terminal_ui::view {

namespace named = terminal_engine::named;
using terminal_engine::Color;

ui::Rgba resolve_core_color(const TerminalConfig& config, Color color) {
    switch (color.kind) {
        case Color::Kind::Named: {
            const std::uint16_t index = color.named_index();
            if (index < 16) return config.ansi_colors[index];
            // The eight dim names share the plain palette entries: kDimBlack + 3 gives
            // ansi_colors[3]. Nothing is darkened here; that depends on the dim flag passed to
            // convert.
            if (index >= named::kDimBlack && index < named::kDimBlack + 8)
                return config.ansi_colors[index - named::kDimBlack];
            if (index == named::kBackground) return config.background;
            if (index == named::kCursor) return config.cursor;
            return config.foreground;
        }
        case Color::Kind::Indexed: {
            const terminal_engine::Rgb rgb = terminal_engine::xterm_color(color.palette_index());
            return ui::Rgba{rgb.r / 255.0f, rgb.g / 255.0f, rgb.b / 255.0f, 1};
        }
        case Color::Kind::Spec:
            return ui::Rgba{color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, 1};
    }
    return config.foreground;
}

namespace {

ui::Hsla convert(ui::Rgba rgba, bool dim) {
    if (dim) {
        rgba.r *= 0.66f;
        rgba.g *= 0.66f;
        rgba.b *= 0.66f;
    }
    return rgba.to_hsla();
}

}  // namespace

ui::Hsla CellColors::hsla(Color color, bool dim) {
    // Only named indices below kNamedColors have slots; any other colour is converted afresh on
    // each call.
    if (color.kind != Color::Kind::Named || color.named_index() >= kNamedColors)
        return convert(resolve_core_color(config_, color), dim);
    // Two slots per name, plain then dim: index 7 uses 14 and 15, and the last index, 268, ends at
    // 537.
    const std::size_t slot = color.named_index() * 2u + (dim ? 1u : 0u);
    if (!converted_[slot]) {
        named_[slot] = convert(resolve_core_color(config_, color), dim);
        converted_[slot] = true;
    }
    return named_[slot];
}

grid::CellRenderInfo build_core_cell_render_info(CellColors& colors, std::size_t row, bool selected,
                                                 const TerminalCell& cell) {
    const TerminalConfig& config = colors.config();
    Color foreground = cell.foreground;
    // Only the first eight colours have a bright partner, eight places up: 1 becomes 9, while 9
    // stays. A cell that is also dim keeps its colour.
    if (config.bold_is_bright && cell.bold && !cell.dim) {
        if (foreground.kind == Color::Kind::Named && foreground.named_index() < 8)
            foreground = Color::make_named(static_cast<std::uint16_t>(foreground.named_index() + 8));
        else if (foreground.kind == Color::Kind::Indexed && foreground.palette_index() < 8)
            foreground = Color::make_indexed(static_cast<std::uint8_t>(foreground.palette_index() + 8));
    }
    Color background = cell.background;
    // Swapped after the brightening, so a bold inverse cell shows the bright colour as its
    // background.
    if (cell.inverse) std::swap(foreground, background);

    grid::CellRenderInfo info;
    info.column = cell.column;
    info.row = row;
    info.foreground = colors.hsla(foreground, cell.dim);
    // The background is never dimmed, even when it is the swapped foreground of a dim cell.
    info.background = colors.hsla(background, false);
    info.character = cell.character;
    // Judged after the swap, so an inverse cell with the default background usually no longer
    // counts as having it.
    info.default_background = background.kind == Color::Kind::Named && background.named_index() == named::kBackground;
    info.bold = cell.bold;
    info.italic = cell.italic;
    info.underline = static_cast<grid::CellRenderInfo::Underline>(cell.underline_style);
    info.strikethrough = cell.strikeout;
    info.overline = cell.overline;
    info.decoration_color = cell.underline_color ? colors.hsla(*cell.underline_color, cell.dim) : info.foreground;
    info.draw_glyph = !(cell.wide_char_spacer || cell.leading_wide_char_spacer) && !cell.hidden;
    info.selected = selected;
    return info;
}

}  // namespace terminal_ui::view
