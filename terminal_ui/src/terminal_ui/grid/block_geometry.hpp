#pragma once
// Glyphs the grid draws itself instead of taking them from the font: block elements, sextants, a few squares,
// Braille dots and box-drawing lines become rectangles in cell fractions; the rounded corners and diagonals become
// stroked paths. Computed from the cell size alone, so neighbouring cells meet exactly at any size and any font.
//
// Pure functions; callable from any thread (the paths are plain values until painted).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui_framework/scene/path.hpp"

namespace terminal_ui::grid {

// One rectangle of a glyph in fractions of the cell (0 = left or top edge, 1 = right or bottom edge); `alpha` is
// multiplied into the glyph colour's alpha when painted.
struct BlockRect {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    float alpha = 0;
    friend bool operator==(const BlockRect&, const BlockRect&) = default;
};

// Up to eight rectangles in the order they were added; unused slots stay zero.
struct BlockElementGeometry {
    static constexpr std::size_t kCapacity = 8;
    std::array<BlockRect, kCapacity> rects{};
    std::size_t count = 0;

    // Appends a rectangle given in cell fractions; dropped when all slots are taken.
    void push(BlockRect rect);
    friend bool operator==(const BlockElementGeometry&, const BlockElementGeometry&) = default;
};

// ---- Grid geometry shared by the row build and the paint.

// `v` moved to the nearest whole pixel, halves away from zero.
float snap(float v);
// The stroke of lines drawn as geometry: max(1, ceil(0.0675 x font size)) pixels.
float stroke_thickness(float font_size);

// ---- Rectangle glyphs.

// Appends a rectangle given in pixels of a W x H cell, clamped to the cell; nothing when it clamps to nothing or
// the geometry is full.
void push_box_rect_px(BlockElementGeometry& geometry, float x0, float y0, float x1, float y1, float width,
                      float height);

// Joins rectangles that share both vertical edges and touch vertically, or share both horizontal edges and touch
// horizontally; the joined rectangle keeps the first one's slot and the larger alpha.
void merge_collinear_overlaps(BlockElementGeometry& geometry);

// U+2580..U+259F: halves, eighths, quadrants and the three shades.
std::optional<BlockElementGeometry> block_element_geometry(char32_t c);
// U+1FB00..U+1FB3B: the sixths of the cell the character names, merged.
std::optional<BlockElementGeometry> sextant_geometry(char32_t c);
// The square characters drawn as the whole cell (U+25A0, U+25AA, U+25AE, U+25FC..U+25FE, U+2B1B).
bool is_full_cell_square(char32_t c);
BlockElementGeometry full_cell_geometry();
// U+2801..U+28FF: one small rectangle per raised dot.
std::optional<BlockElementGeometry> braille_geometry(char32_t c);
inline bool is_braille(char32_t c) { return c >= 0x2800 && c <= 0x28ff; }

// Weight of one arm of a box-drawing character.
enum class ArmWeight : std::uint8_t { None = 0, Light = 1, Heavy = 2, Double = 3 };

struct BoxArms {
    ArmWeight up = ArmWeight::None;
    ArmWeight down = ArmWeight::None;
    ArmWeight left = ArmWeight::None;
    ArmWeight right = ArmWeight::None;
    friend bool operator==(const BoxArms&, const BoxArms&) = default;
};

// The arms of U+2500..U+256C and U+2574..U+257F as their Unicode names state them (dashed lines as solid ones);
// none for the rounded corners, the diagonals and everything else.
std::optional<BoxArms> box_drawing_arms(char32_t c);

// The strokes of one cell size, computed once per row: light (t), heavy (2t) and the two strokes of a double
// line, centred in the cell on each axis.
struct BoxBands {
    float width = 0;
    float height = 0;
    float ly0 = 0, ly1 = 0, hy0 = 0, hy1 = 0, dy0 = 0, dy3 = 0;  // horizontal lines
    float lx0 = 0, lx1 = 0, hx0 = 0, hx1 = 0, dx0 = 0, dx3 = 0;  // vertical lines
};
BoxBands box_bands(float cell_width, float line_height, float thickness);

// The merged rectangles of a box-drawing character with these arms.
BlockElementGeometry box_drawing_geometry(BoxArms arms, const BoxBands& bands);

// ---- Path glyphs, built at paint time in window pixels of the snapped cell at (cell_x, row_y).

inline bool is_rounded_corner(char32_t c) { return c >= 0x256d && c <= 0x2570; }
inline bool is_diagonal(char32_t c) { return c >= 0x2571 && c <= 0x2573; }

// The open centre line of a rounded corner U+256D..U+2570; none for another character or an empty snapped cell.
std::optional<ui::Path> rounded_corner_path(char32_t c, float cell_x, float row_y, float cell_width, float line_height,
                                            float thickness);
// The segments of U+2571..U+2573 (two for the cross), each reaching half a pixel past its cell corners so that
// diagonals in neighbouring cells join; empty for another character or an empty snapped cell.
std::vector<ui::Path> diagonal_paths(char32_t c, float cell_x, float row_y, float cell_width, float line_height);

}  // namespace terminal_ui::grid
