// The flexbox engine against layouts computed by hand. Every case lists the expected border boxes in root
// coordinates; the comment above each expectation shows the arithmetic.

#include "ui_framework/layout/layout_engine.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ui {
namespace {

// A fluent way to write styles in tables.
struct S {
    // The style built up by the chain. It starts default-constructed, so a case states just what
    // it changes, and `build` hands this member to the engine.
    LayoutStyle s;
    // The comma operator assigns first and then yields `*this`, which keeps the setter to one
    // expression that can be chained. The chain returns a reference to a temporary, so the helpers
    // below take `S` by value and copy it before the temporary dies.
    S& w(Length l) { return s.size.width = l, *this; }
    S& h(Length l) { return s.size.height = l, *this; }
    // Replaces both axes at once with pixel lengths, so an earlier `w` or `h` in the same chain is
    // lost. Sizes in percent or rems need the two single-axis setters.
    S& wh(float ww, float hh) { return s.size = {px(ww), px(hh)}, *this; }
    S& min_w(Length l) { return s.min_size.width = l, *this; }
    S& max_w(Length l) { return s.max_size.width = l, *this; }
    S& min_h(Length l) { return s.min_size.height = l, *this; }
    S& max_h(Length l) { return s.max_size.height = l, *this; }
    S& dir(FlexDirection d) { return s.flex_direction = d, *this; }
    S& column() { return dir(FlexDirection::column); }
    // Called without an argument it turns on plain wrapping; the wrap-reverse case passes its
    // value explicitly.
    S& wrap(FlexWrap w = FlexWrap::wrap) { return s.flex_wrap = w, *this; }
    S& grow(float g) { return s.flex_grow = g, *this; }
    S& shrink(float v) { return s.flex_shrink = v, *this; }
    S& basis(Length l) { return s.flex_basis = l, *this; }
    S& items(AlignItems a) { return s.align_items = a, *this; }
    S& self(AlignSelf a) { return s.align_self = a, *this; }
    S& content(AlignContent a) { return s.align_content = a, *this; }
    S& justify(JustifyContent j) { return s.justify_content = j, *this; }
    // Sets the horizontal and vertical gap together. A later `gap_x` or `gap_y` in the chain
    // overrides one axis and keeps the other.
    S& gap(Length l) { return s.gap = {l, l}, *this; }
    S& gap_x(Length l) { return s.gap.width = l, *this; }
    S& gap_y(Length l) { return s.gap.height = l, *this; }
    // The order is top, right, bottom, left, the same as in `inset`. Swapping two arguments still
    // compiles, because the four have the same type.
    S& margin(Length t, Length r, Length b, Length l) { return s.margin = {t, r, b, l}, *this; }
    // Overwrites the four sides, so a `margin_left` has to come after it in a chain to survive.
    S& margin_all(Length l) { return s.margin = Edges<Length>::all(l), *this; }
    S& margin_left(Length l) { return s.margin.left = l, *this; }
    S& padding_all(Length l) { return s.padding = Edges<Length>::all(l), *this; }
    S& border(float b) { return s.border_widths = Edges<float>::all(b), *this; }
    S& absolute() { return s.position = Position::absolute, *this; }
    // The order is top, right, bottom, left, and an empty `{}` means the side is not anchored. For
    // example `inset({}, px(5), px(6), {})` pins a box 5 px from the right and 6 px from the
    // bottom.
    S& inset(std::optional<Length> t, std::optional<Length> r, std::optional<Length> b, std::optional<Length> l) {
        // A missing side is written as an auto length rather than zero. The difference matters:
        // zero on opposite sides would size the box, while auto on both leaves it at its static
        // position.
        s.inset = {t.value_or(auto_length()), r.value_or(auto_length()), b.value_or(auto_length()),
                   l.value_or(auto_length())};
        return *this;
    }
    S& hidden() { return s.display = Display::none, *this; }
    // Changes the horizontal axis alone. The clipped text case uses it to lift the automatic
    // minimum width, so that a text can become narrower than its longest word.
    S& clip_x() { return s.overflow.x = Overflow::hidden, *this; }
    S& grid(unsigned columns) { return s.grid_columns = columns, *this; }
};

// A tree node for the tables. `words` makes a text-like leaf: words of the given widths separated by `space`,
// wrapped greedily at the available width, `line_height` per line (a word wider than the line stays whole).
struct N {
    // The key under which `build` stores the node's id and `run` finds it again. It has to be
    // unique within a case, since a repeated label would replace the earlier id.
    std::string label;
    S style;
    // Laid out in this order. `build` does not look at the children of a node that has words.
    std::vector<N> children;
    // A non-empty list makes the node a measured leaf; an empty one makes it an ordinary box, with
    // or without children.
    std::vector<float> words;
    std::optional<float> baseline;  // a text-like leaf's first baseline below its content top
};

// Counted between two words on the same line, never before the first word of a line or after the
// last.
constexpr float kSpace = 10;
constexpr float kLineHeight = 20;

// Stands in for a text shaper with numbers that can be checked by hand. Words of 50, 50, 50 and 50
// in 200 px give line widths 50, 110 and 170; the fourth would reach 230, so it starts a second
// line and the result is 170 x 40.
Size<float> measure_words(const std::vector<float>& words, Size<std::optional<float>> known,
                          Size<AvailableSpace> available) {
    // With neither a known width nor a definite or min-content space, the limit stays infinite.
    // Nothing wraps then, and the result is the max-content width: 230 for four 50 px words.
    float limit = std::numeric_limits<float>::infinity();
    // A width already decided by the engine wins over the available space, so the line count, and
    // with it the height, matches the width the box will really have.
    if (known.width) {
        limit = *known.width;
    } else if (available.width.is_definite()) {
        limit = available.width.value;
    } else if (available.width.kind == AvailableSpace::Kind::min_content) {
        // With a limit of zero no second word fits on a line, so each word gets its own line and
        // the widest line is the longest word. That is the min-content width.
        limit = 0;
    }
    float widest = 0;
    // Negative means that no word has been placed yet. Zero would not do, because the first word
    // would then be given a leading space and be checked against the limit. This relies on word
    // widths not being negative.
    float line = -1;
    // The first line is counted up front, since the loop adds to the count only when it breaks. An
    // empty list has no lines and so no height.
    int lines = words.empty() ? 0 : 1;
    for (float w : words) {
        if (line < 0) {
            line = w;
        } else if (line + kSpace + w <= limit) {
            // The test above uses `<=`, so a line that ends exactly at the limit still fits.
            line += kSpace + w;
        } else {
            // The word moves to a new line without a check of its own width, which is how a word
            // wider than the limit stays whole and makes `widest` exceed it.
            ++lines;
            line = w;
        }
        widest = std::max(widest, line);
    }
    // A known dimension is returned unchanged, even if the words are wider. Four 50 px words at a
    // known width of 20 report 20 x 80: four lines, each overflowing.
    return {known.width.value_or(widest), known.height.value_or(static_cast<float>(lines) * kLineHeight)};
}

// Walks the tree depth first and registers children before their parent, because a parent's
// request needs the ids of its children. Ids are collected by label on the way up, and the return
// value is the id of `n` itself.
LayoutId build(LayoutEngine& engine, const N& n, std::map<std::string, LayoutId>& ids) {
    LayoutId id;
    if (!n.words.empty()) {
        // The measuring callback is called later, during `compute_layout`, so it captures its own
        // copy of the words and does not depend on the node staying alive.
        std::vector<float> words = n.words;
        // Stays default-constructed when the node names no baseline, as for leaves made with
        // `text`.
        BaselineFunction baseline;
        if (n.baseline) {
            // Captures the number by value for the same reason as the words. The result is
            // constant: it does not vary with the width or the number of lines.
            baseline = [b = *n.baseline] { return b; };
        }
        id = engine.request_measured_layout(
            n.style.s, [words](auto known, auto available) { return measure_words(words, known, available); },
            baseline);
    } else {
        std::vector<LayoutId> children;
        // Keeps the order of the table, which is the flow order the expected positions assume.
        for (const N& c : n.children) {
            children.push_back(build(engine, c, ids));
        }
        // A leaf without words also ends up here, with an empty child list, and takes its size
        // from its style.
        id = engine.request_layout(n.style.s, children);
    }
    ids[n.label] = id;
    return id;
}

// One box to check. A case lists the boxes that matter to it; boxes that are not listed, often the
// root, are laid out but not compared.
struct Expect {
    std::string label;
    Bounds bounds;
};

// One row of a table: a tree and the boxes it should produce. The members are filled by position,
// so their order is part of how the tables are written.
struct Case {
    std::string name;
    N root;
    std::vector<Expect> expected;
    // Last, so that a row can leave it out. The case with rems sets it to 10, which turns 2rem
    // into 20 px and 1.5rem into 15 px.
    float rem_size = 16;
};

// Takes position first and then size, not two corners: `rect(50, 0, 70, 30)` spans x from 50 to
// 120.
Bounds rect(float x, float y, float w, float h) { return {{x, y}, {w, h}}; }

// A box without children or words. Its size comes from the style and from what the parent does
// with it, such as stretching or growing.
N leaf(std::string label, S s) { return {std::move(label), s, {}, {}, std::nullopt}; }
N box(std::string label, S s, std::vector<N> children) {
    return {std::move(label), s, std::move(children), {}, std::nullopt};
}
// A text without a baseline function; use `text_on` where the baseline matters.
N text(std::string label, S s, std::vector<float> words) {
    return {std::move(label), s, {}, std::move(words), std::nullopt};
}
// The baseline is measured from the top of the content, so padding on the leaf or a wrapper comes
// on top of it.
N text_on(std::string label, S s, std::vector<float> words, float baseline) {
    return {std::move(label), s, {}, std::move(words), baseline};
}

// Lays out one case in a fresh engine, so no nodes or ids carry over from the case before. The
// steps have to run in this order: register the tree, compute, then read the bounds.
void run(const Case& c) {
    LayoutEngine engine;
    std::map<std::string, LayoutId> ids;
    LayoutId root = build(engine, c.root, ids);
    // The root is offered 800 x 600. Cases that need another size set it on the root's own style,
    // or nest the box of interest inside an 800 x 600 root.
    engine.compute_layout(root, {AvailableSpace::definite(800), AvailableSpace::definite(600)}, c.rem_size);
    for (const Expect& e : c.expected) {
        // `at` throws for a label that is not in the tree, so a typing error in a table fails the
        // test instead of comparing against a default id.
        Bounds got = engine.absolute_bounds(ids.at(e.label));
        // The four checks below are shared by the whole table, so their line numbers alone would
        // not tell which case and box went wrong.
        SCOPED_TRACE(c.name + " / " + e.label);
        // The tolerance absorbs rounding in results such as 53.333. A failed check does not stop
        // the function, so one run reports the wrong coordinates together and goes on to the next
        // box.
        EXPECT_NEAR(got.origin.x, e.bounds.origin.x, 0.01);
        EXPECT_NEAR(got.origin.y, e.bounds.origin.y, 0.01);
        EXPECT_NEAR(got.size.width, e.bounds.size.width, 0.01);
        EXPECT_NEAR(got.size.height, e.bounds.size.height, 0.01);
    }
}

TEST(LayoutEngineTest, SizesGrowShrinkAndBasis) {
    // Where a child has no height, the expected 100 comes from stretching across the root.
    // Positions follow from the sizes before them: in the percentage case `b` starts at 10 + 190 =
    // 200. The full-size child is 300 - 20 = 280 by 200 - 20 = 180, since the padding is taken off
    // first.
    const std::vector<Case> cases = {
        {"fixed children keep their sizes",
         box("root", S().wh(300, 100).items(AlignItems::start), {leaf("a", S().wh(50, 20)), leaf("b", S().wh(70, 30))}),
         {{"a", rect(0, 0, 50, 20)}, {"b", rect(50, 0, 70, 30)}}},
        {"grow shares free space by factor",
         // free = 350 - 100 = 250; a gets 250 * 1/4 = 62.5, b gets 250 * 3/4 = 187.5
         box("root", S().wh(350, 100), {leaf("a", S().w(px(50)).grow(1)), leaf("b", S().w(px(50)).grow(3))}),
         {{"a", rect(0, 0, 112.5, 100)}, {"b", rect(112.5, 0, 237.5, 100)}}},
        {"shrink is weighted by base size",
         // overflow 100; scaled factors a 1*150 = 150, b 3*150 = 450; a loses 100*150/600 = 25, b 75
         box("root", S().wh(200, 100), {leaf("a", S().w(px(150)).shrink(1)), leaf("b", S().w(px(150)).shrink(3))}),
         {{"a", rect(0, 0, 125, 100)}, {"b", rect(125, 0, 75, 100)}}},
        {"a min width freezes and the rest shrinks further",
         // each would lose 50 -> a 100 < min 140: a frozen at 140, b takes 200 - 140 = 60
         box("root", S().wh(200, 100), {leaf("a", S().w(px(150)).min_w(px(140))), leaf("b", S().w(px(150)))}),
         {{"a", rect(0, 0, 140, 100)}, {"b", rect(140, 0, 60, 100)}}},
        {"a max width freezes and the rest grows further",
         // each would get 150 -> a capped at 50, b gets 300 - 50 = 250
         box("root", S().wh(300, 100), {leaf("a", S().grow(1).max_w(px(50))), leaf("b", S().grow(1))}),
         {{"a", rect(0, 0, 50, 100)}, {"b", rect(50, 0, 250, 100)}}},
        {"basis before growing",
         // bases 100 and 0, free 300 split evenly: 250 and 150
         box("root", S().wh(400, 100), {leaf("a", S().basis(px(100)).grow(1)), leaf("b", S().basis(px(0)).grow(1))}),
         {{"a", rect(0, 0, 250, 100)}, {"b", rect(250, 0, 150, 100)}}},
        {"percent basis and gap",
         // basis 25% of 400 = 100; gap 5% of 400 = 20
         box("root", S().wh(400, 100).gap_x(percent(5)), {leaf("a", S().basis(percent(25))), leaf("b", S().w(px(10)))}),
         {{"a", rect(0, 0, 100, 100)}, {"b", rect(120, 0, 10, 100)}}},
        {"grow factors below one leave space unused",
         // factor sum 0.5 < 1: only half of the 200 free is handed out
         box("root", S().wh(300, 100).items(AlignItems::start), {leaf("a", S().wh(100, 10).grow(0.5f))}),
         {{"a", rect(0, 0, 200, 10)}}},
        {"percentages resolve against the content box; rems against the root size",
         // inner 400-2*10 = 380 x 200-2*10 = 180: 50% = 190, 25% = 45; 2rem at 10px = 20
         box("root", S().wh(400, 200).padding_all(px(10)).items(AlignItems::start),
             {leaf("a", S().w(percent(50)).h(percent(25))), leaf("b", S().w(rems(2)).h(rems(1.5f)))}),
         {{"a", rect(10, 10, 190, 45)}, {"b", rect(200, 10, 20, 15)}},
         10},
        {"size_full fills the parent's content box",
         box("root", S().wh(300, 200).padding_all(px(10)), {leaf("a", S().w(relative(1)).h(relative(1)))}),
         {{"a", rect(10, 10, 280, 180)}}},
        {"a container clamps its content size to its max",
         // content wants 150 but max width 100: the container is 100, the unshrinkable child overflows
         box("root", S().wh(800, 600).items(AlignItems::start),
             {box("c", S().max_w(px(100)), {leaf("a", S().wh(150, 10).shrink(0))})}),
         {{"c", rect(0, 0, 100, 10)}, {"a", rect(0, 0, 150, 10)}}},
        {"a column container honours its min height",
         box("root", S().wh(800, 600).items(AlignItems::start),
             {box("c", S().column().min_h(px(100)), {leaf("a", S().wh(30, 20))})}),
         {{"c", rect(0, 0, 30, 100)}, {"a", rect(0, 0, 30, 20)}}},
        {"display none takes no room",
         box("root", S().wh(300, 100), {leaf("gone", S().wh(50, 50).hidden()), leaf("a", S().w(px(40)))}),
         {{"gone", rect(0, 0, 0, 0)}, {"a", rect(0, 0, 40, 100)}}},
        {"border and padding are inside the size",
         // inner box starts at 3 + 7 = 10
         box("root", S().wh(100, 100).border(3).padding_all(px(7)), {leaf("a", S().wh(20, 20))}),
         {{"a", rect(10, 10, 20, 20)}}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(LayoutEngineTest, JustifyAndAlign) {
    // Three 50 px items in 300 px: 150 px free.
    auto three = [](JustifyContent j) {
        // The items have a width but no height, so they stretch to 100 and only their x positions
        // depend on the value under test.
        return box("root", S().wh(300, 100).justify(j),
                   {leaf("a", S().w(px(50))), leaf("b", S().w(px(50))), leaf("c", S().w(px(50)))});
    };
    // Expected boxes for `three`; the arguments are the left edges of the items in order.
    auto xs = [](float a, float b, float c) {
        return std::vector<Expect>{{"a", rect(a, 0, 50, 100)}, {"b", rect(b, 0, 50, 100)}, {"c", rect(c, 0, 50, 100)}};
    };
    // One 20 px high item in a 100 px high row.
    auto one = [](AlignItems items, AlignSelf self = AlignSelf::automatic) {
        // With the default `automatic` the item follows the container's `items`; passing a value
        // shows that the item's own setting wins. At the end the item sits at 100 - 20 = 80, in
        // the centre at 80 / 2 = 40.
        return box("root", S().wh(300, 100).items(items), {leaf("a", S().w(px(10)).h(px(20)).self(self))});
    };
    // The free 150 px is placed before the items for end, half of it, 75, for center. With
    // space-between a single item has no neighbour to share the space with, so it stays at 0. In
    // the column case `b` grows into 300 - 50 = 250.
    const std::vector<Case> cases = {
        {"start", three(JustifyContent::start), xs(0, 50, 100)},
        {"end", three(JustifyContent::end), xs(150, 200, 250)},
        {"center", three(JustifyContent::center), xs(75, 125, 175)},
        // 150 / 2 between
        {"space-between", three(JustifyContent::space_between), xs(0, 125, 250)},
        // 150 / 3 = 50 per item, 25 at each end
        {"space-around", three(JustifyContent::space_around), xs(25, 125, 225)},
        // 150 / 4 = 37.5 before, between and after: 37.5, 37.5+50+37.5, 125+50+37.5
        {"space-evenly", three(JustifyContent::space_evenly), xs(37.5, 125, 212.5)},
        {"space-between with one item starts",
         box("root", S().wh(300, 100).justify(JustifyContent::space_between), {leaf("a", S().w(px(50)))}),
         {{"a", rect(0, 0, 50, 100)}}},
        {"space-around overflowing centres",
         // free = 300 - 400 = -100 -> starts at -50
         box("root", S().wh(300, 100).justify(JustifyContent::space_around),
             {leaf("a", S().w(px(200)).shrink(0)), leaf("b", S().w(px(200)).shrink(0))}),
         {{"a", rect(-50, 0, 200, 100)}, {"b", rect(150, 0, 200, 100)}}},
        {"align start", one(AlignItems::start), {{"a", rect(0, 0, 10, 20)}}},
        {"align end", one(AlignItems::end), {{"a", rect(0, 80, 10, 20)}}},
        {"align center", one(AlignItems::center), {{"a", rect(0, 40, 10, 20)}}},
        {"stretch keeps a definite height", one(AlignItems::stretch), {{"a", rect(0, 0, 10, 20)}}},
        {"stretch fills an auto height",
         box("root", S().wh(300, 100), {leaf("a", S().w(px(10)))}),
         {{"a", rect(0, 0, 10, 100)}}},
        {"stretch respects max height",
         box("root", S().wh(300, 100), {leaf("a", S().w(px(10)).max_h(px(30)))}),
         {{"a", rect(0, 0, 10, 30)}}},
        {"align-self overrides align-items", one(AlignItems::start, AlignSelf::end), {{"a", rect(0, 80, 10, 20)}}},
        {"column main axis and cross stretch",
         box("root", S().wh(100, 300).column(), {leaf("a", S().h(px(50))), leaf("b", S().grow(1))}),
         {{"a", rect(0, 0, 100, 50)}, {"b", rect(0, 50, 100, 250)}}},
        {"row-reverse starts at the right",
         // a: 300 - 50 = 250; b: 250 - 70 = 180
         box("root", S().wh(300, 100).dir(FlexDirection::row_reverse),
             {leaf("a", S().w(px(50))), leaf("b", S().w(px(70)))}),
         {{"a", rect(250, 0, 50, 100)}, {"b", rect(180, 0, 70, 100)}}},
        {"column-reverse with justify end packs at the top",
         // forward end: a at 300-30-20 = 250, b at 270; mirrored: a 300-250-20 = 30, b 0
         box("root", S().wh(100, 300).dir(FlexDirection::column_reverse).justify(JustifyContent::end),
             {leaf("a", S().h(px(20))), leaf("b", S().h(px(30)))}),
         {{"a", rect(0, 30, 100, 20)}, {"b", rect(0, 0, 100, 30)}}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

// Each baseline item has a distance from its outer top to its baseline, and the largest distance
// in the row sets the shared line. An item moves down by the difference, so 16 against 12 puts the
// small text at 4. Items aligned otherwise take no part: `other` stays at 0. The wrapper is 6 + 30
// + 6 = 42 wide and 6 + 20 + 6 = 32 high.
TEST(LayoutEngineTest, BaselineAlignment) {
    // Text leaves are one 20 px line; a big label's baseline sits 16 px down, a small one's 12 px down.
    const std::vector<Case> cases = {
        {"two texts share the lower baseline",
         // max above = 16: big at 0, small at 16 - 12 = 4
         box("root", S().wh(300, 100).items(AlignItems::baseline),
             {text_on("big", S(), {40}, 16), text_on("small", S(), {30}, 12)}),
         {{"big", rect(0, 0, 40, 20)}, {"small", rect(40, 4, 30, 20)}}},
        {"a padded wrapper counts its padding and its text's baseline",
         // wrap: padding 6 -> baseline 6 + 12 = 18; big: 16 -> big at 2, wrap at 0, label at 6 inside it
         box("root", S().wh(300, 100).items(AlignItems::baseline),
             {text_on("big", S(), {40}, 16), box("wrap", S().padding_all(px(6)), {text_on("label", S(), {30}, 12)})}),
         {{"big", rect(0, 2, 40, 20)}, {"wrap", rect(40, 0, 42, 32)}, {"label", rect(46, 6, 30, 20)}}},
        {"margins move the baseline; a box without one uses its bottom edge",
         // big: margin 10 + 16 = 26 above; plain 30 high: 30 above -> big at 4 + 10 = 14, plain at 0
         box("root", S().wh(300, 100).items(AlignItems::baseline),
             {text_on("big", S().margin(px(10), px(0), px(0), px(0)), {40}, 16), leaf("plain", S().wh(10, 30))}),
         {{"big", rect(0, 14, 40, 20)}, {"plain", rect(40, 0, 10, 30)}}},
        {"align-self baseline among start items",
         box("root", S().wh(300, 100),
             {text_on("big", S().self(AlignSelf::baseline), {40}, 16),
              text_on("small", S().self(AlignSelf::baseline), {30}, 12),
              leaf("other", S().wh(10, 10).self(AlignSelf::start))}),
         {{"big", rect(0, 0, 40, 20)}, {"small", rect(40, 4, 30, 20)}, {"other", rect(70, 0, 10, 10)}}},
        {"a row sized by its content grows to hold both sides of the baseline",
         // above: max(16, 12 + 8) = 20 (small has margin-top 8); below: max(20 - 16, 20 - 12) = 8 -> 28 high
         box("root", S().w(px(300)).column(),
             {box(
                 "row", S().items(AlignItems::baseline),
                 {text_on("big", S(), {40}, 16), text_on("small", S().margin(px(8), px(0), px(0), px(0)), {30}, 12)})}),
         {{"row", rect(0, 0, 300, 28)}, {"big", rect(0, 4, 40, 20)}, {"small", rect(40, 8, 30, 20)}}},
        {"in a column baseline falls back to start",
         box("root", S().wh(300, 100).column().items(AlignItems::baseline), {text_on("big", S(), {40}, 16)}),
         {{"big", rect(0, 0, 40, 20)}}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(LayoutEngineTest, GapsAndMargins) {
    // A negative gap of 10 puts `b` at 50 - 10 = 40 and `c` at 40 + 50 - 10 = 80. An auto margin
    // takes the free space before justify sees it: 300 - 100 = 200 goes to the left of `b`, which
    // lands at 50 + 200 = 250, and nothing is left to centre. In the percent case a top margin
    // taken from the height would be 10, not 40.
    const std::vector<Case> cases = {
        {"negative gap overlaps items",
         box("root", S().wh(300, 100).gap_x(px(-10)),
             {leaf("a", S().w(px(50))), leaf("b", S().w(px(50))), leaf("c", S().w(px(50)))}),
         {{"a", rect(0, 0, 50, 100)}, {"b", rect(40, 0, 50, 100)}, {"c", rect(80, 0, 50, 100)}}},
        {"auto left margin pushes to the end",
         box("root", S().wh(300, 100), {leaf("a", S().wh(50, 20).margin_left(auto_length()))}),
         {{"a", rect(250, 0, 50, 20)}}},
        {"auto margins on both sides centre on both axes",
         // (300-50)/2 = 125; (100-20)/2 = 40
         box("root", S().wh(300, 100), {leaf("a", S().wh(50, 20).margin_all(auto_length()))}),
         {{"a", rect(125, 40, 50, 20)}}},
        {"auto margin between siblings wins over justify",
         box("root", S().wh(300, 100).justify(JustifyContent::center),
             {leaf("a", S().w(px(50))), leaf("b", S().w(px(50)).margin_left(auto_length()))}),
         {{"a", rect(0, 0, 50, 100)}, {"b", rect(250, 0, 50, 100)}}},
        {"negative margin pulls a sibling back",
         box("root", S().wh(300, 100), {leaf("a", S().w(px(50))), leaf("b", S().w(px(50)).margin_left(px(-20)))}),
         {{"a", rect(0, 0, 50, 100)}, {"b", rect(30, 0, 50, 100)}}},
        {"margins offset and shrink the stretched cross size",
         // stretched height 100 - 10 - 10 = 80
         box("root", S().wh(200, 100), {leaf("a", S().w(px(50)).margin_all(px(10)))}),
         {{"a", rect(10, 10, 50, 80)}}},
        {"percent margins resolve against the width",
         // 10% of 400 on every side, including the top
         box("root", S().wh(400, 100).items(AlignItems::start), {leaf("a", S().wh(10, 10).margin_all(percent(10)))}),
         {{"a", rect(40, 40, 10, 10)}}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(LayoutEngineTest, WrappingAndAlignContent) {
    // Four 100 x 20 items in a 200 x 200 wrapping box: two lines of 20, 160 free on the cross axis.
    auto four = [](AlignContent a) {
        std::vector<N> items;
        for (const char* l : {"a", "b", "c", "d"}) {
            // Two items fill the 200 px line exactly, so the third wraps. The fixed height keeps
            // the items at 20 even where their line is taller.
            items.push_back(leaf(l, S().wh(100, 20)));
        }
        return box("root", S().wh(200, 200).wrap().content(a), items);
    };
    // Expected boxes for `four`: `a` and `b` on the first line at `y1`, `c` and `d` on the second
    // at `y2`.
    auto lines = [](float y1, float y2) {
        return std::vector<Expect>{{"a", rect(0, y1, 100, 20)},
                                   {"b", rect(100, y1, 100, 20)},
                                   {"c", rect(0, y2, 100, 20)},
                                   {"d", rect(100, y2, 100, 20)}};
    };
    std::vector<N> five;
    for (const char* l : {"a", "b", "c", "d", "e"}) {
        // Three items and two gaps come to exactly 200, which still fits; a fourth would need 270.
        five.push_back(leaf(l, S().wh(60, 20)));
    }
    // The second line starts below the first line and the space between them: space-around gives
    // 40 + 20 + 80 = 140, space-evenly 53.33 + 20 + 53.33 = 126.67. For end, the lines take 40 of
    // 200, so they start at 160 and 180. In the stretch case `b` has a height and keeps its 20
    // although its line is 100 high.
    const std::vector<Case> cases = {
        {"wrap breaks where the next item would not fit, with gaps",
         // 60+10+60+10+60 = 200 fits; the fourth starts a line at y = 20 + 10; the box height is 20+10+20
         box("root", S().wh(800, 600).items(AlignItems::start),
             {box("w", S().w(px(200)).wrap().gap(px(10)).content(AlignContent::start), five)}),
         {{"w", rect(0, 0, 200, 50)},
          {"a", rect(0, 0, 60, 20)},
          {"c", rect(140, 0, 60, 20)},
          {"d", rect(0, 30, 60, 20)},
          {"e", rect(70, 30, 60, 20)}}},
        {"align-content start", four(AlignContent::start), lines(0, 20)},
        {"align-content end", four(AlignContent::end), lines(160, 180)},
        {"align-content center", four(AlignContent::center), lines(80, 100)},
        {"align-content space-between", four(AlignContent::space_between), lines(0, 180)},
        // 160 / 2 = 80 per line, 40 at each end
        {"align-content space-around", four(AlignContent::space_around), lines(40, 140)},
        // 160 / 3 = 53.33 everywhere
        {"align-content space-evenly", four(AlignContent::space_evenly), lines(53.333f, 126.667f)},
        {"align-content stretch grows lines and stretches auto heights",
         // lines of 20 and 20, 160 free: each line 20 + 80 = 100; items without a height fill their line
         box("root", S().wh(200, 200).wrap(),
             {leaf("a", S().w(px(100)).min_h(px(20))), leaf("b", S().wh(100, 20)),
              leaf("c", S().w(px(100)).min_h(px(20)))}),
         {{"a", rect(0, 0, 100, 100)}, {"b", rect(100, 0, 100, 20)}, {"c", rect(0, 100, 100, 100)}}},
        {"wrap-reverse stacks lines from the bottom",
         // line 1 (a, b) at 100 - 20 = 80; line 2 (c) at 80 - 20 = 60
         box("root", S().wh(200, 100).wrap(FlexWrap::wrap_reverse).content(AlignContent::start),
             {leaf("a", S().wh(100, 20)), leaf("b", S().wh(100, 20)), leaf("c", S().wh(100, 20))}),
         {{"a", rect(0, 80, 100, 20)}, {"b", rect(100, 80, 100, 20)}, {"c", rect(0, 60, 100, 20)}}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(LayoutEngineTest, AbsolutePositioning) {
    // The containing block is the padding box: 300 x 200 minus a 2 px border = 296 x 196 at (2, 2).
    auto frame = [](N child) {
        // The in-flow sibling comes first, so a child that wrongly took part in the flow would be
        // placed after it. The sibling itself belongs at 2 + 10 = 12 on both axes.
        return box("root", S().wh(300, 200).border(2).padding_all(px(10)),
                   {leaf("flow", S().wh(20, 20)), std::move(child)});
    };
    // Insets count from the inside of the border and ignore the padding: left 5 and top 6 give (7,
    // 8). Without insets the padding does count, and the box lands at (12, 12), on top of the
    // in-flow sibling rather than beside it. With margins the offsets add up to 2 + 1 + 3 = 6.
    const std::vector<Case> cases = {
        {"left and top insets",
         frame(leaf("a", S().absolute().wh(40, 30).inset(px(6), {}, {}, px(5)))),
         // in-flow sibling unaffected at 2 + 10
         {{"a", rect(7, 8, 40, 30)}, {"flow", rect(12, 12, 20, 20)}}},
        {"right and bottom insets",
         // x = 2 + 296 - 5 - 40 = 253; y = 2 + 196 - 6 - 30 = 162
         frame(leaf("a", S().absolute().wh(40, 30).inset({}, px(5), px(6), {}))),
         {{"a", rect(253, 162, 40, 30)}}},
        {"opposite insets size the box",
         // w = 296 - 10 - 20 = 266 at 2 + 10; h = 196 - 0 - 0
         frame(leaf("a", S().absolute().inset(px(0), px(20), px(0), px(10)))),
         {{"a", rect(12, 2, 266, 196)}}},
        {"percent insets",
         // 50% of 296 = 148 -> 150; 25% of 196 = 49 -> 51
         frame(leaf("a", S().absolute().wh(10, 10).inset(percent(25), {}, {}, percent(50)))),
         {{"a", rect(150, 51, 10, 10)}}},
        {"no insets: the static position inside the padding",
         frame(leaf("a", S().absolute().wh(10, 10))),
         {{"a", rect(12, 12, 10, 10)}}},
        {"margins add to insets",
         frame(leaf("a", S().absolute().wh(10, 10).margin_all(px(3)).inset(px(1), {}, {}, px(1)))),
         {{"a", rect(6, 6, 10, 10)}}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(LayoutEngineTest, MeasuredTextLeaves) {
    // Four 50 px words, 10 px spaces: max-content 230, min-content 50, 20 px lines.
    const std::vector<float> words = {50, 50, 50, 50};
    // The height follows from the final width, so the cases check both. At 50 px or less no two
    // words share a line, giving 4 lines and a height of 80, even where the box is just 20 wide.
    // Padding is added around the measured text: 30 + 8 = 38 by 20 + 8 = 28. The outer row is 90 +
    // 5 + 10 = 105 wide.
    const std::vector<Case> cases = {
        {"text shrinks to the row and wraps",
         // base 230 > 200 -> 200 wide; at 200: 50+60+60 = 170, next word wraps -> 2 lines
         box("root", S().wh(800, 600).items(AlignItems::start),
             {box("row", S().w(px(200)).items(AlignItems::start), {text("t", S(), words)})}),
         {{"t", rect(0, 0, 200, 40)}, {"row", rect(0, 0, 200, 40)}}},
        {"text does not shrink below its longest word",
         // room 200 - 180 = 20, but the automatic minimum is 50 (it overflows)
         box("root", S().wh(200, 100).items(AlignItems::start),
             {leaf("fixed", S().wh(180, 10).shrink(0)), text("t", S(), words)}),
         {{"t", rect(180, 0, 50, 80)}}},
        {"clipped text may shrink below its longest word",
         box("root", S().wh(200, 100).items(AlignItems::start),
             {leaf("fixed", S().wh(180, 10).shrink(0)), text("t", S().clip_x(), words)}),
         {{"t", rect(180, 0, 20, 80)}}},
        {"an explicit min width of zero also lets text shrink",
         box("root", S().wh(200, 100).items(AlignItems::start),
             {leaf("fixed", S().wh(180, 10).shrink(0)), text("t", S().min_w(px(0)), words)}),
         {{"t", rect(180, 0, 20, 80)}}},
        {"stretched text in a column wraps at the column width",
         // 120 wide: 50+60 = 110 per line -> 2 lines
         box("root", S().wh(800, 600).items(AlignItems::start),
             {box("col", S().column().w(px(120)), {text("t", S(), words)})}),
         {{"t", rect(0, 0, 120, 40)}, {"col", rect(0, 0, 120, 40)}}},
        {"padding around text",
         box("root", S().wh(800, 600).items(AlignItems::start), {text("t", S().padding_all(px(4)), {30})}),
         {{"t", rect(0, 0, 38, 28)}}},
        {"nested auto rows take their content width",
         box("root", S().wh(800, 600).items(AlignItems::start),
             {box("outer", S().gap_x(px(5)),
                  {box("inner", S(), {text("t", S(), {40, 40})}), leaf("x", S().wh(10, 10))})}),
         // inner = 40+10+40 = 90; x at 95
         {{"inner", rect(0, 0, 90, 20)}, {"x", rect(95, 0, 10, 10)}, {"outer", rect(0, 0, 105, 20)}}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(LayoutEngineTest, EqualColumnGrids) {
    // Columns depend on the column count and not on how many cells there are, so a lone card gets
    // 120 and not 400. Columns start 120 + 20 = 140 apart. A row is as high as its tallest cell,
    // so `d` starts at 50 + 20 = 70 and the grid ends at 80. A cell's margins count towards its
    // row: 10 + 5 + 5 = 20, plus 20 of padding, makes the last grid 40 high.
    const std::vector<Case> cases = {
        {"cells fill columns row by row",
         // column width (400 - 2*20) / 3 = 120; rows 50 and 10 high, 20 apart
         box("root", S().wh(800, 600).items(AlignItems::start),
             {box("g", S().w(px(400)).grid(3).gap(px(20)),
                  {leaf("a", S().h(px(30))), leaf("b", S().h(px(50))), leaf("c", S().h(px(40))),
                   leaf("d", S().h(px(10)))})}),
         {{"a", rect(0, 0, 120, 30)},
          {"b", rect(140, 0, 120, 50)},
          {"c", rect(280, 0, 120, 40)},
          {"d", rect(0, 70, 120, 10)},
          {"g", rect(0, 0, 400, 80)}}},
        {"a lone card keeps its column width",
         box("root", S().wh(800, 600).items(AlignItems::start),
             {box("g", S().w(px(400)).grid(3).gap(px(20)), {leaf("a", S().h(px(30)))})}),
         {{"a", rect(0, 0, 120, 30)}}},
        {"cells without a height stretch to their row",
         box("root", S().wh(800, 600).items(AlignItems::start),
             {box("g", S().w(px(200)).grid(2), {leaf("a", S().h(px(30))), text("b", S(), {50, 50, 50})})}),
         // b: 100 wide, 50+60 = 110 > 100 -> 3 lines of 20 = 60; a stays 30 (definite height)
         {{"a", rect(0, 0, 100, 30)}, {"b", rect(100, 0, 100, 60)}}},
        {"padding and margins inside cells",
         box("root", S().wh(800, 600).items(AlignItems::start),
             {box("g", S().w(px(220)).padding_all(px(10)).grid(2), {leaf("a", S().h(px(10)).margin_all(px(5)))})}),
         // column (220 - 20) / 2 = 100; cell 100 - 10 = 90 at 10 + 5
         {{"a", rect(15, 15, 90, 10)}, {"g", rect(0, 0, 220, 40)}}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

// Talks to the engine directly instead of through `run`, which reads absolute bounds and never
// clears the engine.
TEST(LayoutEngineTest, BoundsAreRelativeToTheParent) {
    LayoutEngine engine;
    S child_style;
    child_style.wh(10, 10);
    // Nodes are requested from the innermost outwards, because each parent needs the id of its
    // child.
    LayoutId child = engine.request_layout(child_style.s);
    S mid_style;
    mid_style.wh(50, 50).padding_all(px(5));
    LayoutId mid = engine.request_layout(mid_style.s, std::vector<LayoutId>{child});
    S root_style;
    // The two paddings differ, 20 here and 5 in the middle box, so a mix-up of relative and
    // absolute bounds cannot go unnoticed.
    root_style.wh(200, 200).padding_all(px(20));
    LayoutId root = engine.request_layout(root_style.s, std::vector<LayoutId>{mid});
    engine.compute_layout(root, {AvailableSpace::definite(800), AvailableSpace::definite(600)}, 16);
    // Relative to the middle box the child is offset by that box's padding alone. The absolute
    // position below adds the root's: 20 + 5 = 25. Exact comparison works because these whole
    // numbers have exact float values.
    EXPECT_EQ(engine.relative_bounds(child), rect(5, 5, 10, 10));
    EXPECT_EQ(engine.absolute_bounds(child), rect(25, 25, 10, 10));
    // Comes after the bounds have been read, since clearing is expected to leave the engine
    // without nodes.
    engine.clear();
    EXPECT_EQ(engine.node_count(), 0u);
}

}  // namespace
}  // namespace ui
