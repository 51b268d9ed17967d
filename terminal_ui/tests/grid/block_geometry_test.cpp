// Glyph geometry: box-drawing arms checked against the Unicode character names (Debian's unicode-data), sextant
// and Braille coverage against their names, the band and merge arithmetic, and the path glyphs' end points.

#include "terminal_ui/grid/block_geometry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace terminal_ui::grid {
namespace {

constexpr const char* kUnicodeDataPath = "/usr/share/unicode/UnicodeData.txt";

// Code point -> character name, for the ranges these tests read.
const std::map<char32_t, std::string>& unicode_names() {
    static const std::map<char32_t, std::string> names = [] {
        std::map<char32_t, std::string> out;
        std::ifstream in(kUnicodeDataPath);
        std::string line;
        while (std::getline(in, line)) {
            const auto first = line.find(';');
            const auto second = line.find(';', first + 1);
            if (first == std::string::npos || second == std::string::npos) continue;
            const auto cp = static_cast<char32_t>(std::stoul(line.substr(0, first), nullptr, 16));
            if ((cp >= 0x2500 && cp <= 0x28ff) || (cp >= 0x1fb00 && cp <= 0x1fb3b))
                out.emplace(cp, line.substr(first + 1, second - first - 1));
        }
        return out;
    }();
    return names;
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Reads the arms out of a name such as "BOX DRAWINGS DOWN LIGHT AND RIGHT HEAVY": the name is clauses joined by
// AND, each naming directions and at most one weight; a clause without a weight shares the previous clause's.
// "DOUBLE DASH" names a dashed line, not a double one.
BoxArms arms_from_name(const std::string& name) {
    const std::string prefix = "BOX DRAWINGS ";
    std::string rest = name.substr(prefix.size());
    BoxArms arms;
    ArmWeight previous = ArmWeight::None;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const auto end = rest.find(" AND ", start);
        const auto words = words_of(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
        std::optional<ArmWeight> weight;
        std::vector<ArmWeight*> targets;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& w = words[i];
            const bool dash = i + 1 < words.size() && words[i + 1] == "DASH";
            if ((w == "LIGHT" || w == "SINGLE") && !dash) weight = ArmWeight::Light;
            if (w == "HEAVY" && !dash) weight = ArmWeight::Heavy;
            if (w == "DOUBLE" && !dash) weight = ArmWeight::Double;
            if (w == "UP" || w == "VERTICAL") targets.push_back(&arms.up);
            if (w == "DOWN" || w == "VERTICAL") targets.push_back(&arms.down);
            if (w == "LEFT" || w == "HORIZONTAL") targets.push_back(&arms.left);
            if (w == "RIGHT" || w == "HORIZONTAL") targets.push_back(&arms.right);
        }
        const ArmWeight applied = weight.value_or(previous);
        for (ArmWeight* target : targets) *target = applied;
        previous = applied;
        if (end == std::string::npos) break;
        start = end + 5;
    }
    return arms;
}

std::string describe(const BoxArms& a) {
    return "U" + std::to_string(int(a.up)) + " D" + std::to_string(int(a.down)) + " L" + std::to_string(int(a.left)) +
           " R" + std::to_string(int(a.right));
}

bool covers(const BlockElementGeometry& g, float x, float y) {
    for (std::size_t i = 0; i < g.count; ++i) {
        const BlockRect& r = g.rects[i];
        if (x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1) return true;
    }
    return false;
}

// True when no two rectangles share any area: merged glyphs must not paint a pixel twice (alpha would add up).
bool disjoint(const BlockElementGeometry& g) {
    for (std::size_t i = 0; i < g.count; ++i)
        for (std::size_t j = i + 1; j < g.count; ++j) {
            const BlockRect& a = g.rects[i];
            const BlockRect& b = g.rects[j];
            if (a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1) return false;
        }
    return true;
}

TEST(BlockGeometryTest, BoxDrawingArmsFollowTheUnicodeNames) {
    ASSERT_FALSE(unicode_names().empty()) << kUnicodeDataPath << " is missing (Debian package unicode-data)";
    int checked = 0;
    for (char32_t c = 0x2500; c <= 0x257f; ++c) {
        const auto arms = box_drawing_arms(c);
        const bool path_glyph = c >= 0x256d && c <= 0x2573;
        if (path_glyph) {
            EXPECT_FALSE(arms) << std::hex << unsigned(c);
            continue;
        }
        ASSERT_TRUE(arms) << std::hex << unsigned(c);
        const std::string& name = unicode_names().at(c);
        EXPECT_EQ(describe(*arms), describe(arms_from_name(name))) << std::hex << unsigned(c) << " " << name;
        ++checked;
    }
    EXPECT_EQ(checked, 121);
    EXPECT_FALSE(box_drawing_arms(0x24ff));
    EXPECT_FALSE(box_drawing_arms(0x2580));
}

TEST(BlockGeometryTest, SextantsCoverTheSixthsTheirNamesList) {
    ASSERT_FALSE(unicode_names().empty()) << kUnicodeDataPath << " is missing (Debian package unicode-data)";
    for (char32_t c = 0x1fb00; c <= 0x1fb3b; ++c) {
        const std::string& name = unicode_names().at(c);
        const std::string sixths = name.substr(name.find('-') + 1);
        const auto g = sextant_geometry(c);
        ASSERT_TRUE(g);
        EXPECT_TRUE(disjoint(*g)) << name;
        for (int sixth = 1; sixth <= 6; ++sixth) {
            const float x = (sixth % 2 == 1) ? 0.25f : 0.75f;
            const float y = (static_cast<float>((sixth - 1) / 2) + 0.5f) / 3.0f;
            const bool named = sixths.find(char('0' + sixth)) != std::string::npos;
            EXPECT_EQ(covers(*g, x, y), named) << name << " sixth " << sixth;
        }
    }
    EXPECT_FALSE(sextant_geometry(0x1fb3c));
}

TEST(BlockGeometryTest, SextantsMergeIntoFewestRectangles) {
    const auto first = sextant_geometry(0x1fb00);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->count, 1u);
    EXPECT_EQ(first->rects[0], (BlockRect{0, 0, 0.5f, 1.0f / 3.0f, 1}));

    const auto last = sextant_geometry(0x1fb3b);  // every sixth but the top-left one
    ASSERT_TRUE(last);
    ASSERT_EQ(last->count, 2u);
    EXPECT_EQ(last->rects[0], (BlockRect{0.5f, 0, 1, 1, 1}));
    EXPECT_EQ(last->rects[1], (BlockRect{0, 1.0f / 3.0f, 0.5f, 1, 1}));
    EXPECT_EQ(last->rects[2], BlockRect{});
}

TEST(BlockGeometryTest, BrailleDotsFollowTheUnicodeNames) {
    ASSERT_FALSE(unicode_names().empty()) << kUnicodeDataPath << " is missing (Debian package unicode-data)";
    // Centre of each dot's rectangle: dots 1-3 and 7 down the left column, 4-6 and 8 down the right.
    const std::map<char, std::pair<float, float>> centres = {
        {'1', {0.34f, 0.16f}}, {'2', {0.34f, 0.39f}}, {'3', {0.34f, 0.62f}}, {'7', {0.34f, 0.85f}},
        {'4', {0.76f, 0.16f}}, {'5', {0.76f, 0.39f}}, {'6', {0.76f, 0.62f}}, {'8', {0.76f, 0.85f}},
    };
    EXPECT_FALSE(braille_geometry(0x2800));  // blank: drawn by the font
    for (char32_t c = 0x2801; c <= 0x28ff; ++c) {
        const std::string& name = unicode_names().at(c);
        const std::string dots = name.substr(name.find('-') + 1);
        const auto g = braille_geometry(c);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->count, dots.size()) << name;
        for (const auto& [dot, centre] : centres)
            EXPECT_EQ(covers(*g, centre.first, centre.second), dots.find(dot) != std::string::npos)
                << name << " dot " << dot;
    }
}

TEST(BlockGeometryTest, BlockElementTable) {
    struct Case {
        char32_t c;
        std::vector<BlockRect> rects;
    };
    const std::vector<Case> cases = {
        {0x2580, {{0, 0, 1, 0.5f, 1}}},
        {0x2581, {{0, 0.875f, 1, 1, 1}}},
        {0x2584, {{0, 0.5f, 1, 1, 1}}},
        {0x2587, {{0, 0.125f, 1, 1, 1}}},
        {0x2588, {{0, 0, 1, 1, 1}}},
        {0x2589, {{0, 0, 0.875f, 1, 1}}},
        {0x258c, {{0, 0, 0.5f, 1, 1}}},
        {0x258f, {{0, 0, 0.125f, 1, 1}}},
        {0x2590, {{0.5f, 0, 1, 1, 1}}},
        {0x2591, {{0, 0, 1, 1, 0.25f}}},
        {0x2592, {{0, 0, 1, 1, 0.5f}}},
        {0x2593, {{0, 0, 1, 1, 0.75f}}},
        {0x2594, {{0, 0, 1, 0.125f, 1}}},
        {0x2595, {{0.875f, 0, 1, 1, 1}}},
        {0x2596, {{0, 0.5f, 0.5f, 1, 1}}},
        {0x2599, {{0, 0, 0.5f, 0.5f, 1}, {0, 0.5f, 0.5f, 1, 1}, {0.5f, 0.5f, 1, 1, 1}}},  // listed, not merged
        {0x259a, {{0, 0, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 1, 1, 1}}},
        {0x259f, {{0.5f, 0, 1, 0.5f, 1}, {0, 0.5f, 0.5f, 1, 1}, {0.5f, 0.5f, 1, 1, 1}}},
    };
    for (const Case& c : cases) {
        const auto g = block_element_geometry(c.c);
        ASSERT_TRUE(g) << std::hex << unsigned(c.c);
        ASSERT_EQ(g->count, c.rects.size()) << std::hex << unsigned(c.c);
        for (std::size_t i = 0; i < c.rects.size(); ++i)
            EXPECT_EQ(g->rects[i], c.rects[i]) << std::hex << unsigned(c.c);
    }
    EXPECT_FALSE(block_element_geometry(0x257f));
    EXPECT_FALSE(block_element_geometry(0x25a0));
    for (char32_t c : {0x25a0, 0x25aa, 0x25ae, 0x25fc, 0x25fd, 0x25fe, 0x2b1b}) EXPECT_TRUE(is_full_cell_square(c));
    for (char32_t c : {0x25a1, 0x25fb, 0x25ff, 0x2b1c}) EXPECT_FALSE(is_full_cell_square(c));
    EXPECT_EQ(full_cell_geometry().rects[0], (BlockRect{0, 0, 1, 1, 1}));
}

TEST(BlockGeometryTest, StrokeThicknessAndSnapping) {
    EXPECT_EQ(stroke_thickness(14), 1.0f);
    EXPECT_EQ(stroke_thickness(15), 2.0f);  // 1.0125 rounds up
    EXPECT_EQ(stroke_thickness(16), 2.0f);
    EXPECT_EQ(stroke_thickness(8), 1.0f);
    EXPECT_EQ(snap(2.5f), 3.0f);
    EXPECT_EQ(snap(-2.5f), -3.0f);
    EXPECT_EQ(snap(2.49f), 2.0f);
}

TEST(BlockGeometryTest, BandsOfAnOddCell) {
    const BoxBands b = box_bands(8, 17, stroke_thickness(14));
    EXPECT_EQ(b.ly0, 8.0f);
    EXPECT_EQ(b.ly1, 9.0f);
    EXPECT_EQ(b.lx0, 3.5f);
    EXPECT_EQ(b.lx1, 4.5f);
    EXPECT_EQ(b.dy0, 7.0f);
    EXPECT_EQ(b.dy3, 10.0f);

    const auto g = box_drawing_geometry(*box_drawing_arms(0x2500), b);
    ASSERT_EQ(g.count, 1u);
    EXPECT_EQ(g.rects[0], (BlockRect{0, 8.0f / 17, 1, 9.0f / 17, 1}));
}

TEST(BlockGeometryTest, HeavyLineIsTwiceTheStroke) {
    const float t = stroke_thickness(16);
    ASSERT_EQ(t, 2.0f);
    const BoxBands b = box_bands(10, 20, t);
    const auto g = box_drawing_geometry(*box_drawing_arms(0x2501), b);
    ASSERT_EQ(g.count, 1u);
    EXPECT_FLOAT_EQ((g.rects[0].y1 - g.rects[0].y0) * 20, 4.0f);
    EXPECT_FLOAT_EQ(g.rects[0].x1 - g.rects[0].x0, 1.0f);
}

TEST(BlockGeometryTest, JunctionsMeetTheLinesTheyJoin) {
    const float w = 10, h = 20;
    const BoxBands b = box_bands(w, h, 2);  // lx 4..6, ly 9..11, dx 2..8, dy 7..13
    auto px = [&](BlockRect r) { return BlockRect{r.x0 * w, r.y0 * h, r.x1 * w, r.y1 * h, r.alpha}; };
    struct Case {
        char32_t c;
        std::vector<BlockRect> rects;  // in pixels, after merging
    };
    const std::vector<Case> cases = {
        // Light vertical and right: the up and down arms join into one full-height line.
        {0x251c, {{4, 0, 6, 20, 1}, {6, 9, 10, 11, 1}}},
        // Light up and horizontal: the up arm stops at the line's near edge; left and right join.
        {0x2534, {{4, 0, 6, 9, 1}, {0, 9, 10, 11, 1}}},
        // Up heavy and right light: the heavy arm reaches the light line's far edge, which starts at the heavy
        // arm's left edge.
        {0x2516, {{3, 0, 7, 11, 1}, {3, 9, 10, 11, 1}}},
        // Down light and right heavy: the down arm starts at the heavy line's top edge.
        {0x250d, {{4, 8, 10, 12, 1}, {4, 8, 6, 20, 1}}},
        // Double down and right: each stroke turns at the inner stroke of the other direction.
        {0x2554, {{2, 7, 10, 9, 1}, {6, 11, 10, 13, 1}, {2, 7, 4, 20, 1}, {6, 11, 8, 20, 1}}},
        // Double vertical and horizontal: eight strokes, none of which merge.
        {0x256c,
         {{2, 0, 4, 9, 1},
          {6, 0, 8, 9, 1},
          {6, 7, 10, 9, 1},
          {6, 11, 10, 13, 1},
          {2, 11, 4, 20, 1},
          {6, 11, 8, 20, 1},
          {0, 7, 4, 9, 1},
          {0, 11, 4, 13, 1}}},
    };
    for (const Case& c : cases) {
        const auto g = box_drawing_geometry(*box_drawing_arms(c.c), b);
        ASSERT_EQ(g.count, c.rects.size()) << std::hex << unsigned(c.c);
        for (std::size_t i = 0; i < c.rects.size(); ++i) {
            const BlockRect got = px(g.rects[i]);
            EXPECT_NEAR(got.x0, c.rects[i].x0, 1e-4) << std::hex << unsigned(c.c) << " rect " << i;
            EXPECT_NEAR(got.y0, c.rects[i].y0, 1e-4) << std::hex << unsigned(c.c) << " rect " << i;
            EXPECT_NEAR(got.x1, c.rects[i].x1, 1e-4) << std::hex << unsigned(c.c) << " rect " << i;
            EXPECT_NEAR(got.y1, c.rects[i].y1, 1e-4) << std::hex << unsigned(c.c) << " rect " << i;
        }
    }
}

TEST(BlockGeometryTest, PushClampsDropsEmptyAndStopsAtEight) {
    BlockElementGeometry g;
    push_box_rect_px(g, -2, -1, 12, 25, 10, 20);  // clamped to the whole cell
    ASSERT_EQ(g.count, 1u);
    EXPECT_EQ(g.rects[0], (BlockRect{0, 0, 1, 1, 1}));
    push_box_rect_px(g, 5, 5, 5, 10, 10, 20);   // zero width
    push_box_rect_px(g, 11, 0, 12, 5, 10, 20);  // outside: clamps to nothing
    push_box_rect_px(g, 0, 0, 1, 1, 0, 20);     // a cell without width
    EXPECT_EQ(g.count, 1u);
    for (int i = 0; i < 10; ++i) push_box_rect_px(g, 0, 0, 1, 1, 10, 20);
    EXPECT_EQ(g.count, BlockElementGeometry::kCapacity);
}

TEST(BlockGeometryTest, MergeKeepsTheFirstSlotAndTheLargerAlpha) {
    BlockElementGeometry g;
    g.push({0, 0, 0.5f, 0.5f, 0.25f});
    g.push({0.6f, 0.6f, 0.9f, 0.9f, 1});        // apart from the others
    g.push({0, 0.5f + 5e-7f, 0.5f, 1, 0.75f});  // below the first, touching within tolerance
    g.push({0.5f, 0, 1, 0.5f, 1});              // right of the first: no longer the same height after it grew
    merge_collinear_overlaps(g);
    ASSERT_EQ(g.count, 3u);
    EXPECT_EQ(g.rects[0], (BlockRect{0, 0, 0.5f, 1, 0.75f}));
    EXPECT_EQ(g.rects[1], (BlockRect{0.6f, 0.6f, 0.9f, 0.9f, 1}));
    EXPECT_EQ(g.rects[2], (BlockRect{0.5f, 0, 1, 0.5f, 1}));
    EXPECT_EQ(g.rects[3], BlockRect{});

    BlockElementGeometry gap;
    gap.push({0, 0, 1, 0.4f, 1});
    gap.push({0, 0.5f, 1, 1, 1});  // a real gap stays
    merge_collinear_overlaps(gap);
    EXPECT_EQ(gap.count, 2u);
}

// The path's elements as (x, y) pairs in order (curve controls included).
std::vector<std::pair<float, float>> points_of(const ui::Path& path) {
    std::vector<std::pair<float, float>> out;
    const QPainterPath& p = path.painter_path();
    for (int i = 0; i < p.elementCount(); ++i) {
        const auto e = p.elementAt(i);
        out.emplace_back(static_cast<float>(e.x), static_cast<float>(e.y));
    }
    return out;
}

TEST(BlockGeometryTest, RoundedCornersCurveAroundTheSnappedCentre) {
    // Cell 8 x 16 at (0, 0), t = 1: centre (4.5, 8.5), radius 3.5, controls a quarter of it from the centre. Arcs
    // to the right end on the cell edge already, so their closing line has no length and the path drops it.
    using Points = std::vector<std::pair<float, float>>;
    const std::vector<std::pair<char32_t, Points>> cases = {
        {0x256d, {{4.5f, 16}, {4.5f, 12}, {4.5f, 9.375f}, {5.375f, 8.5f}, {8, 8.5f}}},
        {0x256e, {{4.5f, 16}, {4.5f, 12}, {4.5f, 9.375f}, {3.625f, 8.5f}, {1, 8.5f}, {0, 8.5f}}},
        {0x256f, {{4.5f, 0}, {4.5f, 5}, {4.5f, 7.625f}, {3.625f, 8.5f}, {1, 8.5f}, {0, 8.5f}}},
        {0x2570, {{4.5f, 0}, {4.5f, 5}, {4.5f, 7.625f}, {5.375f, 8.5f}, {8, 8.5f}}},
    };
    for (const auto& [c, want] : cases) {
        const auto path = rounded_corner_path(c, 0, 0, 8, 16, 1);
        ASSERT_TRUE(path) << std::hex << unsigned(c);
        EXPECT_EQ(points_of(*path), want) << std::hex << unsigned(c);
    }
    EXPECT_FALSE(rounded_corner_path(0x2571, 0, 0, 8, 16, 1));
    EXPECT_FALSE(rounded_corner_path(0x256d, 0, 0, 0.4f, 16, 1));  // snaps to no width
}

TEST(BlockGeometryTest, DiagonalsReachPastTheirCornersToJoinNeighbours) {
    // Two U+2571 cells, the second up and to the right of the first: both pass through the shared corner (8, 16)
    // and each reaches half a pixel (along the taller side) beyond it.
    const auto lower = diagonal_paths(0x2571, 0, 16, 8, 16);
    const auto upper = diagonal_paths(0x2571, 8, 0, 8, 16);
    ASSERT_EQ(lower.size(), 1u);
    ASSERT_EQ(upper.size(), 1u);
    using Points = std::vector<std::pair<float, float>>;
    EXPECT_EQ(points_of(lower[0]), (Points{{8.25f, 15.5f}, {-0.25f, 32.5f}}));
    EXPECT_EQ(points_of(upper[0]), (Points{{16.25f, -0.5f}, {7.75f, 16.5f}}));

    const auto cross = diagonal_paths(0x2573, 0, 0, 8, 16);
    ASSERT_EQ(cross.size(), 2u);
    EXPECT_EQ(points_of(cross[1]), (Points{{-0.25f, -0.5f}, {8.25f, 16.5f}}));
    EXPECT_TRUE(diagonal_paths(0x2570, 0, 0, 8, 16).empty());
}

}  // namespace
}  // namespace terminal_ui::grid
