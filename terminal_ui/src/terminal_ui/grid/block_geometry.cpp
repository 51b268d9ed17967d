/*
 * Turns block, sextant, braille and box drawing characters into shapes that fill the cell exactly.
 * Most results are rectangles in fractions of the cell, with y growing downwards; rounded corners
 * and diagonals are paths in pixel coordinates instead. A straight box character passes through
 * three steps: box_drawing_arms looks up its four arm weights, box_bands works out the pixel bands
 * for the cell size, and box_drawing_geometry joins the two. Characters outside a decoder's range
 * yield nullopt, or an empty list for diagonals.
 */
#include "terminal_ui/grid/block_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace terminal_ui::grid {

namespace {

// In fractions of the cell: it absorbs the rounding left by dividing pixel edges by the cell size,
// while staying far below one pixel.
constexpr float kMergeTolerance = 1e-6f;
constexpr float kThird = 1.0f / 3.0f;
constexpr float kTwoThirds = 2.0f / 3.0f;

bool near(float a, float b) { return std::fabs(a - b) <= kMergeTolerance; }

BlockElementGeometry from_rects(std::initializer_list<BlockRect> rects) {
    BlockElementGeometry g;
    for (const BlockRect& r : rects) g.push(r);
    return g;
}

BlockRect rect(float x0, float y0, float x1, float y1, float alpha = 1) { return BlockRect{x0, y0, x1, y1, alpha}; }

// Arms (up, down, left, right) of U+2500..U+257F; the rows of U+256D..U+2573 are unused.
constexpr std::array<std::array<std::uint8_t, 4>, 128> kBoxArmTable = {{
    {0, 0, 1, 1}, {0, 0, 2, 2}, {1, 1, 0, 0}, {2, 2, 0, 0}, {0, 0, 1, 1}, {0, 0, 2, 2}, {1, 1, 0, 0}, {2, 2, 0, 0},
    {0, 0, 1, 1}, {0, 0, 2, 2}, {1, 1, 0, 0}, {2, 2, 0, 0}, {0, 1, 0, 1}, {0, 1, 0, 2}, {0, 2, 0, 1}, {0, 2, 0, 2},
    {0, 1, 1, 0}, {0, 1, 2, 0}, {0, 2, 1, 0}, {0, 2, 2, 0}, {1, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 1}, {2, 0, 0, 2},
    {1, 0, 1, 0}, {1, 0, 2, 0}, {2, 0, 1, 0}, {2, 0, 2, 0}, {1, 1, 0, 1}, {1, 1, 0, 2}, {2, 1, 0, 1}, {1, 2, 0, 1},
    {2, 2, 0, 1}, {2, 1, 0, 2}, {1, 2, 0, 2}, {2, 2, 0, 2}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 1, 1, 0}, {1, 2, 1, 0},
    {2, 2, 1, 0}, {2, 1, 2, 0}, {1, 2, 2, 0}, {2, 2, 2, 0}, {0, 1, 1, 1}, {0, 1, 2, 1}, {0, 1, 1, 2}, {0, 1, 2, 2},
    {0, 2, 1, 1}, {0, 2, 2, 1}, {0, 2, 1, 2}, {0, 2, 2, 2}, {1, 0, 1, 1}, {1, 0, 2, 1}, {1, 0, 1, 2}, {1, 0, 2, 2},
    {2, 0, 1, 1}, {2, 0, 2, 1}, {2, 0, 1, 2}, {2, 0, 2, 2}, {1, 1, 1, 1}, {1, 1, 2, 1}, {1, 1, 1, 2}, {1, 1, 2, 2},
    {2, 1, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}, {2, 1, 2, 1}, {2, 1, 1, 2}, {1, 2, 2, 1}, {1, 2, 1, 2}, {2, 1, 2, 2},
    {1, 2, 2, 2}, {2, 2, 2, 1}, {2, 2, 1, 2}, {2, 2, 2, 2}, {0, 0, 1, 1}, {0, 0, 2, 2}, {1, 1, 0, 0}, {2, 2, 0, 0},
    {0, 0, 3, 3}, {3, 3, 0, 0}, {0, 1, 0, 3}, {0, 3, 0, 1}, {0, 3, 0, 3}, {0, 1, 3, 0}, {0, 3, 1, 0}, {0, 3, 3, 0},
    {1, 0, 0, 3}, {3, 0, 0, 1}, {3, 0, 0, 3}, {1, 0, 3, 0}, {3, 0, 1, 0}, {3, 0, 3, 0}, {1, 1, 0, 3}, {3, 3, 0, 1},
    {3, 3, 0, 3}, {1, 1, 3, 0}, {3, 3, 1, 0}, {3, 3, 3, 0}, {0, 1, 3, 3}, {0, 3, 1, 1}, {0, 3, 3, 3}, {1, 0, 3, 3},
    {3, 0, 1, 1}, {3, 0, 3, 3}, {1, 1, 3, 3}, {3, 3, 1, 1}, {3, 3, 3, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0},
    {0, 0, 2, 0}, {2, 0, 0, 0}, {0, 0, 0, 2}, {0, 2, 0, 0}, {0, 0, 1, 2}, {1, 2, 0, 0}, {0, 0, 2, 1}, {2, 1, 0, 0},
}};

// The snapped cell of the path glyphs.
struct SnappedCell {
    // The origin and the size are whole pixels. The size is the distance between two snapped
    // edges, not a snapped width, so neighbours share an edge: a cell at 10.4 that is 8.4 wide
    // covers 10 to 19, and the next one starts at 19.
    float x0, y0, width, height;
};
std::optional<SnappedCell> snapped_cell(float cell_x, float row_y, float cell_width, float line_height) {
    const float x0 = snap(cell_x);
    const float y0 = snap(row_y);
    const SnappedCell cell{x0, y0, snap(cell_x + cell_width) - x0, snap(row_y + line_height) - y0};
    // A cell under a pixel wide can snap to zero width, and diagonal_paths divides by both sizes.
    // The negated comparison turns away NaN as well.
    if (!(cell.width > 0) || !(cell.height > 0)) return std::nullopt;
    return cell;
}

}  // namespace

void BlockElementGeometry::push(BlockRect rect) {
    // Rectangles beyond the capacity are dropped silently, so a glyph that needs more pieces needs
    // a larger kCapacity.
    if (count >= kCapacity) return;
    rects[count++] = rect;
}

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
float snap(float v) { return std::round(v); }

// Rounded up to whole pixels and at least 1: a font size of 14 gives 0.945 and so 1 pixel, a size
// of 16 gives 1.08 and so 2.
float stroke_thickness(float font_size) { return std::max(1.0f, std::ceil(0.0675f * font_size)); }

// Takes pixels relative to the cell's corner and stores fractions. Width and height must not be
// negative, since std::clamp needs its lower bound no greater than its upper one.
void push_box_rect_px(BlockElementGeometry& geometry, float x0, float y0, float x1, float y1, float width,
                      float height) {
    x0 = std::clamp(x0, 0.0f, width);
    x1 = std::clamp(x1, 0.0f, width);
    y0 = std::clamp(y0, 0.0f, height);
    y1 = std::clamp(y1, 0.0f, height);
    // Drops what clamping left empty. A zero width or height ends here too, before the division
    // below.
    if (x0 >= x1 || y0 >= y1 || geometry.count >= BlockElementGeometry::kCapacity) return;
    geometry.push(rect(x0 / width, y0 / height, x1 / width, y1 / height));
}

// Joins two rectangles that share both x edges and touch or overlap vertically, or share both y
// edges and touch or overlap horizontally. Only then is their bounding box exactly the area they
// cover. The joined rectangle takes the larger alpha of the two.
void merge_collinear_overlaps(BlockElementGeometry& geometry) {
    constexpr float e = kMergeTolerance;
    for (std::size_t i = 0; i < geometry.count; ++i) {
        std::size_t j = i + 1;
        while (j < geometry.count) {
            BlockRect& a = geometry.rects[i];
            const BlockRect& b = geometry.rects[j];
            const bool vertical_stack = near(a.x0, b.x0) && near(a.x1, b.x1) && b.y1 + e >= a.y0 && b.y0 <= a.y1 + e;
            const bool horizontal_row = near(a.y0, b.y0) && near(a.y1, b.y1) && a.x0 <= b.x1 + e && b.x0 <= a.x1 + e;
            if (!vertical_stack && !horizontal_row) {
                ++j;
                continue;
            }
            a = BlockRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1),
                          std::max(a.alpha, b.alpha)};
            // Closes the gap at j and keeps the order. j stays where it is, because the next
            // candidate has just moved into that slot.
            std::move(geometry.rects.begin() + static_cast<std::ptrdiff_t>(j) + 1,
                      geometry.rects.begin() + static_cast<std::ptrdiff_t>(geometry.count),
                      geometry.rects.begin() + static_cast<std::ptrdiff_t>(j));
            geometry.rects[--geometry.count] = BlockRect{};
        }
    }
}

std::optional<BlockElementGeometry> block_element_geometry(char32_t c) {
    if (c < 0x2580 || c > 0x259f) return std::nullopt;
    if (c >= 0x2581 && c <= 0x2587) {
        // Lower blocks grow from the bottom in eighths: U+2583 gives n = 3 and fills y from 0.625
        // to 1.
        const float n = static_cast<float>(c - 0x2580);
        return from_rects({rect(0, 1 - n / 8, 1, 1)});
    }
    if (c >= 0x2589 && c <= 0x258f) {
        // Left blocks shrink as the code point rises: U+2589 gives 7/8 of the width, U+258C one
        // half and U+258F 1/8.
        const float n = static_cast<float>(0x2590 - c);
        return from_rects({rect(0, 0, n / 8, 1)});
    }
    const BlockRect top_left = rect(0, 0, 0.5f, 0.5f);
    const BlockRect top_right = rect(0.5f, 0, 1, 0.5f);
    const BlockRect bottom_left = rect(0, 0.5f, 0.5f, 1);
    const BlockRect bottom_right = rect(0.5f, 0.5f, 1, 1);
    switch (c) {
        case 0x2580:
            return from_rects({rect(0, 0, 1, 0.5f)});
        case 0x2588:
            return from_rects({rect(0, 0, 1, 1)});
        case 0x2590:
            return from_rects({rect(0.5f, 0, 1, 1)});
        case 0x2591:
            // The three shades are the whole cell at partial alpha, not a dot pattern.
            return from_rects({rect(0, 0, 1, 1, 0.25f)});
        case 0x2592:
            return from_rects({rect(0, 0, 1, 1, 0.5f)});
        case 0x2593:
            return from_rects({rect(0, 0, 1, 1, 0.75f)});
        case 0x2594:
            return from_rects({rect(0, 0, 1, 0.125f)});
        case 0x2595:
            return from_rects({rect(0.875f, 0, 1, 1)});
        case 0x2596:
            return from_rects({bottom_left});
        case 0x2597:
            return from_rects({bottom_right});
        case 0x2598:
            return from_rects({top_left});
        case 0x2599:
            return from_rects({top_left, bottom_left, bottom_right});
        case 0x259a:
            return from_rects({top_left, bottom_right});
        case 0x259b:
            return from_rects({top_left, top_right, bottom_left});
        case 0x259c:
            return from_rects({top_left, top_right, bottom_right});
        case 0x259d:
            return from_rects({top_right});
        case 0x259e:
            return from_rects({top_right, bottom_left});
        case 0x259f:
            return from_rects({top_right, bottom_left, bottom_right});
        default:
            return std::nullopt;
    }
}

std::optional<BlockElementGeometry> sextant_geometry(char32_t c) {
    if (c < 0x1fb00 || c > 0x1fb3b) return std::nullopt;
    // The names skip the patterns of the empty cell, the left half, the right half and the full cell.
    const unsigned i = static_cast<unsigned>(c - 0x1fb00);
    // Bit n of the pattern selects kSixths[n], left to right and then top to bottom. The skipped
    // patterns are 0, 21 (bits 0, 2, 4), 42 (bits 1, 3, 5) and 63, so index 19 maps to 20, 20 to
    // 22, 39 to 41, 40 to 43 and the last, 59, to 62.
    const unsigned pattern = i < 20 ? i + 1 : i < 40 ? i + 2 : i + 3;
    static constexpr std::array<BlockRect, 6> kSixths = {{
        {0, 0, 0.5f, kThird, 1},
        {0.5f, 0, 1, kThird, 1},
        {0, kThird, 0.5f, kTwoThirds, 1},
        {0.5f, kThird, 1, kTwoThirds, 1},
        {0, kTwoThirds, 0.5f, 1, 1},
        {0.5f, kTwoThirds, 1, 1, 1},
    }};
    BlockElementGeometry g;
    for (unsigned bit = 0; bit < kSixths.size(); ++bit)
        if ((pattern >> bit) & 1u) g.push(kSixths[bit]);
    // Joins neighbouring sixths: U+1FB02 has pattern 3, whose two top sixths become one rectangle
    // across the full width.
    merge_collinear_overlaps(g);
    return g;
}

// An exact list rather than a range: U+25AB lies between two listed code points and still yields
// false.
bool is_full_cell_square(char32_t c) {
    switch (c) {
        case 0x25a0:
        case 0x25aa:
        case 0x25ae:
        case 0x25fc:
        case 0x25fd:
        case 0x25fe:
        case 0x2b1b:
            return true;
        default:
            return false;
    }
}

BlockElementGeometry full_cell_geometry() { return from_rects({rect(0, 0, 1, 1)}); }

// The blank pattern U+2800 yields nullopt rather than an empty geometry. U+28FF pushes eight
// rectangles, so kCapacity must be at least 8.
std::optional<BlockElementGeometry> braille_geometry(char32_t c) {
    if (c < 0x2801 || c > 0x28ff) return std::nullopt;
    struct Dot {
        // The dot's number less one, so dot 7 is bit 6; this is why the bits below do not run in
        // order down the left column.
        unsigned bit;
        BlockRect rect;
    };
    // Dots 1, 2, 3, 7 down the left column, then 4, 5, 6, 8 down the right one.
    static constexpr std::array<Dot, 8> kDots = {{
        {0, {0.22f, 0.08f, 0.46f, 0.24f, 1}},
        {1, {0.22f, 0.31f, 0.46f, 0.47f, 1}},
        {2, {0.22f, 0.54f, 0.46f, 0.70f, 1}},
        {6, {0.22f, 0.77f, 0.46f, 0.93f, 1}},
        {3, {0.64f, 0.08f, 0.88f, 0.24f, 1}},
        {4, {0.64f, 0.31f, 0.88f, 0.47f, 1}},
        {5, {0.64f, 0.54f, 0.88f, 0.70f, 1}},
        {7, {0.64f, 0.77f, 0.88f, 0.93f, 1}},
    }};
    // For example, U+2847 has the low byte 0x47, bits 0, 1, 2 and 6, which is the whole left
    // column.
    const unsigned bits = static_cast<unsigned>(c & 0xff);
    BlockElementGeometry g;
    for (const Dot& dot : kDots)
        if ((bits >> dot.bit) & 1u) g.push(dot.rect);
    return g;
}

// The gap in the range holds the rounded corners and diagonals, which are drawn as paths. Dashed
// lines get the same arms as solid ones: U+2504 reads like U+2500.
std::optional<BoxArms> box_drawing_arms(char32_t c) {
    if (c < 0x2500 || c > 0x257f || (c >= 0x256d && c <= 0x2573)) return std::nullopt;
    const auto& arms = kBoxArmTable[c - 0x2500];
    // The casts depend on the numeric values of ArmWeight matching the 0 to 3 in the table;
    // reordering the enum would change the glyphs.
    return BoxArms{static_cast<ArmWeight>(arms[0]), static_cast<ArmWeight>(arms[1]), static_cast<ArmWeight>(arms[2]),
                   static_cast<ArmWeight>(arms[3])};
}

// Computes the edges of centred strokes for thickness t. With h = 20 and t = 2 the light band is
// 9..11, the heavy one 8..12, and a double line has strokes at 7..9 and 11..13, with the light
// band as the gap between them. The clamps keep the bands inside cells smaller than the strokes.
BoxBands box_bands(float w, float h, float t) {
    BoxBands b;
    b.width = w;
    b.height = h;
    b.ly0 = std::max(h - t, 0.0f) / 2;
    b.ly1 = std::min(b.ly0 + t, h);
    b.hy0 = std::max(h - 2 * t, 0.0f) / 2;
    b.hy1 = std::min(b.hy0 + 2 * t, h);
    b.dy0 = std::max(b.ly0 - t, 0.0f);
    b.dy3 = std::min(b.ly1 + t, h);
    b.lx0 = std::max(w - t, 0.0f) / 2;
    b.lx1 = std::min(b.lx0 + t, w);
    b.hx0 = std::max(w - 2 * t, 0.0f) / 2;
    b.hx1 = std::min(b.hx0 + 2 * t, w);
    b.dx0 = std::max(b.lx0 - t, 0.0f);
    b.dx3 = std::min(b.lx1 + t, w);
    return b;
}

BlockElementGeometry box_drawing_geometry(BoxArms arms, const BoxBands& b) {
    using enum ArmWeight;
    const float w = b.width;
    const float h = b.height;
    const ArmWeight u = arms.up, d = arms.down, l = arms.left, r = arms.right;

    // Where the vertical arms meet the middle: the down arm starts at vt, the up arm ends at vb. A straight
    // horizontal line stops them at its near edges; a heavy or double one lets them reach its far edges.
    float vt = b.ly0, vb = b.ly1;
    // The order of the tests matters: a heavy arm on either side decides before the symmetric and
    // double cases are looked at.
    if (l == Heavy || r == Heavy) {
        vt = b.hy0, vb = b.hy1;
    } else if (l == r && u != d) {
        if (l != None) vt = b.ly1, vb = b.ly0;
    } else if (l == Double || r == Double) {
        vt = b.dy0, vb = b.dy3;
    }
    // The same for the horizontal arms: the right arm starts at hl, the left arm ends at hr.
    float hl = b.lx0, hr = b.lx1;
    if (u == Heavy || d == Heavy) {
        hl = b.hx0, hr = b.hx1;
    } else if (u == d && l != r) {
        if (u != None) hl = b.lx1, hr = b.lx0;
    } else if (u == Double || d == Double) {
        hl = b.dx0, hr = b.dx3;
    }

    // Double arms never reach these two helpers: each is pushed as two separate strokes below.
    auto x_band = [&](ArmWeight weight) { return weight == Heavy ? std::pair{b.hx0, b.hx1} : std::pair{b.lx0, b.lx1}; };
    auto y_band = [&](ArmWeight weight) { return weight == Heavy ? std::pair{b.hy0, b.hy1} : std::pair{b.ly0, b.ly1}; };

    BlockElementGeometry g;
    auto push = [&](float x0, float y0, float x1, float y1) { push_box_rect_px(g, x0, y0, x1, y1, w, h); };
    if (u == Double) {
        // Where the neighbouring arm is double too, the stroke on that side stops at the inner
        // corner, which keeps the middle of U+256C open.
        push(b.dx0, 0, b.lx0, l == Double ? b.ly0 : vb);
        push(b.lx1, 0, b.dx3, r == Double ? b.ly0 : vb);
    } else if (u != None) {
        const auto [x0, x1] = x_band(u);
        push(x0, 0, x1, vb);
    }
    if (r == Double) {
        // In U+2554 the upper stroke starts at dx0 to close the outer corner, while the lower one
        // starts at lx1, where the inner corner turns down.
        push(u == Double ? b.lx1 : hl, b.dy0, w, b.ly0);
        push(d == Double ? b.lx1 : hl, b.ly1, w, b.dy3);
    } else if (r != None) {
        const auto [y0, y1] = y_band(r);
        push(hl, y0, w, y1);
    }
    if (d == Double) {
        push(b.dx0, l == Double ? b.ly1 : vt, b.lx0, h);
        push(b.lx1, r == Double ? b.ly1 : vt, b.dx3, h);
    } else if (d != None) {
        const auto [x0, x1] = x_band(d);
        push(x0, vt, x1, h);
    }
    if (l == Double) {
        push(0, b.dy0, u == Double ? b.lx0 : hr, b.ly0);
        push(0, b.ly1, d == Double ? b.lx0 : hr, b.dy3);
    } else if (l != None) {
        const auto [y0, y1] = y_band(l);
        push(0, y0, hr, y1);
    }
    // Opposite arms overlap in the middle: for U+2500 with w = 10 and t = 2 they span 4..10 and
    // 0..6, and become one rectangle from 0 to 10.
    merge_collinear_overlaps(g);
    return g;
}

std::optional<ui::Path> rounded_corner_path(char32_t c, float cell_x, float row_y, float cell_width, float line_height,
                                            float t) {
    if (!is_rounded_corner(c)) return std::nullopt;
    const auto cell = snapped_cell(cell_x, row_y, cell_width, line_height);
    if (!cell) return std::nullopt;
    const auto [x0, y0, ws, hs] = *cell;
    // The centre lies midway between two snapped stroke edges, so the straight parts have
    // whole-pixel sides: with x0 = 0, ws = 9 and t = 2 the edges are 4 and 6 and cx is 5.
    const float cx = (snap(x0 + ws / 2 + t / 2) + snap(x0 + ws / 2 - t / 2)) / 2;
    const float cy = (snap(y0 + hs / 2 + t / 2) + snap(y0 + hs / 2 - t / 2)) / 2;
    // A 10 by 20 cell with t = 2 gives r = 4 and k = 1. With control points only r / 4 from the
    // centre, the bend runs closer to the corner than a quarter circle would.
    const float r = std::max(std::min(ws, hs) - t, 0.0f) / 2;
    const float k = r / 4;
    // Vertical direction of the arm (+1 down to the bottom edge, -1 up to the top edge) and horizontal direction.
    const float vy = (c == 0x256d || c == 0x256e) ? 1.0f : -1.0f;
    const float hx = (c == 0x256d || c == 0x2570) ? 1.0f : -1.0f;
    ui::Path path;
    // The open centre line starts and ends on the cell's edges, so it meets the lines of the
    // adjoining cells.
    path.move_to({cx, vy > 0 ? y0 + hs : y0});
    path.line_to({cx, cy + vy * r});
    path.cubic_to({cx, cy + vy * k}, {cx + hx * k, cy}, {cx + hx * r, cy});
    path.line_to({hx > 0 ? x0 + ws : x0, cy});
    return path;
}

std::vector<ui::Path> diagonal_paths(char32_t c, float cell_x, float row_y, float cell_width, float line_height) {
    std::vector<ui::Path> paths;
    if (!is_diagonal(c)) return paths;
    const auto cell = snapped_cell(cell_x, row_y, cell_width, line_height);
    if (!cell) return paths;
    const auto [x0, y0, ws, hs] = *cell;
    // The ends overshoot the corners, by half a pixel along the longer side and proportionally
    // less along the shorter. In a 10 by 20 cell dx is 0.25 and dy 0.5, so the slope remains that
    // of the cell's diagonal.
    const float dx = 0.5f * std::min(ws / hs, 1.0f);
    const float dy = 0.5f * std::min(hs / ws, 1.0f);
    auto segment = [&](ui::Point<float> from, ui::Point<float> to) {
        ui::Path path;
        path.move_to(from);
        path.line_to(to);
        paths.push_back(std::move(path));
    };
    // U+2573 passes both tests and yields two separate paths.
    if (c == 0x2571 || c == 0x2573) segment({x0 + ws + dx, y0 - dy}, {x0 - dx, y0 + hs + dy});
    if (c == 0x2572 || c == 0x2573) segment({x0 - dx, y0 - dy}, {x0 + ws + dx, y0 + hs + dy});
    return paths;
}

}  // namespace terminal_ui::grid
