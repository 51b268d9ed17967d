// Styled text: highlight ranges (UTF-8 byte offsets) split the inherited style into runs, and styled text draws
// its highlights; the rem size scales rem lengths; frames save as PNG snapshots.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "quorvane_testing/temp_dir.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"

namespace ui {
namespace {

// Follows styled text from a base style and highlight ranges, through text runs, to the glyphs and
// underlines a window draws. The first two tests build runs directly and need no window. The
// others use a fixture that loads the Hack font, and open a small window, draw it, and then
// inspect its scene, element bounds or rendered image. Expected positions are computed from the
// font's own advance, which works because Hack is monospaced. A window has to be drawn before its
// scene or bounds are read, and again after each change.
TEST(StyledTextTest, HighlightsSplitTheInheritedStyleIntoRuns) {
    TextStyle base;
    base.color = rgb(0x000000);
    HighlightStyle red;
    red.color = rgb(0xff0000);
    HighlightStyle bold;
    bold.font_weight = FontWeight::bold();
    bold.background_color = rgb(0xffff00);
    // "héllo wörld": é and ö are two bytes each; 13 bytes in all.
    const std::string text = "h\xc3\xa9llo w\xc3\xb6rld";
    struct Case {
        const char* name;
        std::vector<Highlight> highlights;
        // Bytes per expected run; in each case they add up to the 13 bytes of the text.
        std::vector<std::size_t> lengths;
        std::vector<Hsla> colors;
    };
    // Ranges are half-open. {1, 3} covers the two bytes of é, giving 1 + 2 + 10. {7, 99} is cut to
    // {7, 13}, six bytes. In the last case {2, 2} is empty and {3, 8} starts inside the accepted
    // {1, 5}, so it is dropped whole and bytes 5 to 13 keep the base style. The bold highlight
    // sets no colour, so its run stays black.
    const std::vector<Case> cases = {
        {"none", {}, {13}, {rgb(0)}},
        {"middle", {{1, 3, red}}, {1, 2, 10}, {rgb(0), rgb(0xff0000), rgb(0)}},
        {"two, touching", {{0, 6, red}, {6, 13, bold}}, {6, 7}, {rgb(0xff0000), rgb(0)}},
        {"clamped to the text", {{7, 99, red}}, {7, 6}, {rgb(0), rgb(0xff0000)}},
        {"empty and overlapping ones skipped",
         {{2, 2, red}, {1, 5, red}, {3, 8, bold}},
         {1, 4, 8},
         {rgb(0), rgb(0xff0000), rgb(0)}},
    };
    for (const Case& c : cases) {
        std::vector<TextRun> runs = runs_with_highlights(text, base, c.highlights);
        std::vector<std::size_t> lengths;
        std::vector<Hsla> colors;
        for (const TextRun& r : runs) {
            lengths.push_back(r.len);
            colors.push_back(r.color);
        }
        EXPECT_EQ(lengths, c.lengths) << c.name;
        EXPECT_EQ(colors, c.colors) << c.name;
    }
    // The table compares only lengths and colours, so weight and background are checked here, on
    // the runs 0 to 6 and 6 to 13.
    std::vector<TextRun> runs = runs_with_highlights(text, base, {{6, 13, bold}});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].font.weight, FontWeight::bold());
    EXPECT_EQ(runs[1].background, rgb(0xffff00));
    EXPECT_EQ(runs[0].font.weight, FontWeight::normal());
}

TEST(StyledTextTest, AnUnderlineThatFollowsTheTextTakesEachRunsColour) {
    TextStyle base;
    base.color = rgb(0x334455);
    // With the last flag true the green given here is not used: each run's underline takes that
    // run's text colour.
    base.underline = UnderlineStyle{rgb(0x00ff00), 1, false, true};
    HighlightStyle red;
    red.color = rgb(0xff0000);
    // Splits into the red "link" (4 bytes) and " text" in the base colour.
    std::vector<TextRun> runs = runs_with_highlights("link text", base, {{0, 4, red}});
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_TRUE(runs[0].underline && runs[1].underline);
    EXPECT_EQ(runs[0].underline->color, rgb(0xff0000));
    EXPECT_EQ(runs[1].underline->color, rgb(0x334455));

    // The same style with the last flag false, so the underline keeps its own green.
    base.underline = UnderlineStyle{rgb(0x00ff00), 1, false, false};
    ASSERT_TRUE(base.to_run(4).underline);
    EXPECT_EQ(base.to_run(4).underline->color, rgb(0x00ff00)) << "a fixed underline colour stays";
}

class StyledTextWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        // A fatal failure in SetUp keeps the test body from running, so no test measures or draws
        // with the font missing.
        ASSERT_TRUE(platform_.text_system().add_font(ui::testing::read_file(ui::testing::kHackRegularPath)));
    }
    // Only creates the window; the caller draws it. The caller's window is a local of the test
    // body and so is gone before the fixture's app and platform are destroyed.
    std::unique_ptr<Window> open(Window::RootBuilder root) {
        WindowOptions options;
        options.bounds.size = {200, 60};
        return std::make_unique<Window>(test_.app(), platform_, platform_.open_window(options), options,
                                        std::move(root));
    }
    TestApp test_;
    TestPlatform platform_;
};

TEST_F(StyledTextWindowTest, HighlightBackgroundsCoverTheirBytes) {
    HighlightStyle marked;
    marked.background_color = rgb(0x00ff00);
    auto window = open([&](Window&, App&) {
        return AnyElement(div().size_full().items_start().font_family("Hack").text_size(px(20)).child(
            styled_text("abcdef", {{2, 4, marked}})));
    });
    window->draw(test_.app());
    QImage image = platform_.last_window()->render();
    // All glyphs of a monospaced font share one advance, so 'M' stands for every character, and in
    // ASCII text byte n is also cell n.
    const float cell = platform_.text_system().advance(platform_.text_system().font_id(font("Hack")), 20, 'M');
    // The highlight spans cells 2 and 3; probe the top of the line box, above the glyphs' ink.
    const int y = 3;
    // The half cell puts the probe in the middle of a cell, away from edges that rounding could
    // shift. Cells 1 and 4, probed below, are the nearest unmarked neighbours.
    EXPECT_EQ(ui::testing::pixel(image, static_cast<int>(2.5f * cell), y), 0x00ff00ffu);
    EXPECT_EQ(ui::testing::pixel(image, static_cast<int>(3.5f * cell), y), 0x00ff00ffu);
    EXPECT_EQ(ui::testing::pixel(image, static_cast<int>(1.5f * cell), y), 0xffffffffu);
    EXPECT_EQ(ui::testing::pixel(image, static_cast<int>(4.5f * cell), y), 0xffffffffu);
}

TEST_F(StyledTextWindowTest, AHoverStylesColourAndUnderlineReachTheTextInside) {
    auto window = open([&](Window&, App&) {
        return AnyElement(
            div()
                .size_full()
                .font_family("Hack")
                .text_color(rgb(0x000000))
                .child(
                    div()
                        .id("link")
                        .hover(
                            style_refinement().text_color(rgb(0x0000ff)).underline(UnderlineStyle{{}, 1, false, true}))
                        .child(text("abc"))));
    });
    window->draw(test_.app());
    // Reads the window's current scene at each call, so it can be called again after every redraw.
    // Each glyph run gives one colour.
    auto glyph_colors = [&] {
        std::vector<Hsla> colors;
        for (const Primitive& p : window->scene().primitives()) {
            if (const auto* g = std::get_if<GlyphRunPrimitive>(&p)) colors.push_back(g->color);
        }
        return colors;
    };
    auto underlines = [&] {
        std::vector<Hsla> colors;
        for (const Primitive& p : window->scene().primitives()) {
            if (const auto* u = std::get_if<Underline>(&p)) colors.push_back(u->color);
        }
        return colors;
    };
    // A single entry also shows that the text is drawn as one run.
    EXPECT_EQ(glyph_colors(), std::vector<Hsla>{rgb(0x000000)});
    EXPECT_TRUE(underlines().empty());
    platform_.last_window()->simulate_mouse_move({5, 5});
    window->draw_if_dirty(test_.app());
    EXPECT_EQ(glyph_colors(), std::vector<Hsla>{rgb(0x0000ff)});
    EXPECT_EQ(underlines(), std::vector<Hsla>{rgb(0x0000ff)}) << "the underline follows the hovered colour";
    // Leaves the link, so both the colour and the underline have to be taken back.
    platform_.last_window()->simulate_mouse_move({150, 50});
    window->draw_if_dirty(test_.app());
    EXPECT_EQ(glyph_colors(), std::vector<Hsla>{rgb(0x000000)});
    EXPECT_TRUE(underlines().empty());
}

TEST_F(StyledTextWindowTest, AlignmentPlacesLinesInTheirBox) {
    struct Case {
        TextAlign align;
        float want_left;  // in cells of free room: 0, half, all
    };
    const float cell = platform_.text_system().advance(platform_.text_system().font_id(font("Hack")), 20, 'M');
    // The four glyphs take four cells; what is left of the 200 px box is the room that alignment
    // shares out.
    const float free = 200 - 4 * cell;
    for (const Case& c : {Case{TextAlign::left, 0}, Case{TextAlign::center, free / 2}, Case{TextAlign::right, free}}) {
        auto window = open([&](Window&, App&) {
            // A column stretches the text across the box (in a row it would shrink-wrap, as in CSS).
            Div box = div().w(px(200)).flex_col().font_family("Hack").text_size(px(20));
            // Set on the box and not on the text, so the test also relies on the text inheriting
            // it.
            box.style().text.text_align = c.align;
            return AnyElement(div().size_full().items_start().child(std::move(box).child(text("abcd"))));
        });
        window->draw(test_.app());
        // Larger than any real position: if no glyph run is drawn it stays as it is and the check
        // below fails.
        float left = 1e9f;
        for (const Primitive& p : window->scene().primitives()) {
            if (const auto* g = std::get_if<GlyphRunPrimitive>(&p)) {
                // Glyph positions are relative to the run's origin, so the sum is where the first
                // glyph starts in the window.
                left = std::min(left, g->origin.x + static_cast<float>(g->run->positions().front().x()));
            }
        }
        EXPECT_NEAR(left, c.want_left, 0.01) << static_cast<int>(c.align);
    }
}

TEST_F(StyledTextWindowTest, AWrappedLineIsAlignedWithoutTheSpaceItEndsIn) {
    // "aaaa bbbb" wraps after the space in a box six and a half cells wide: both lines show four cells, the first
    // one's space hanging past its end, so both lines start at the same place.
    struct Case {
        TextAlign align;
        float want_left;  // in cells
    };
    const float cell = platform_.text_system().advance(platform_.text_system().font_id(font("Hack")), 20, 'M');
    // The free room is 6.5 - 4 = 2.5 cells: half of it is 1.25 for centred text, all of it for
    // right-aligned. Counting the trailing space would leave 1.5 cells on the first line and put
    // it at 0.75 or 1.5, out of step with the second.
    for (const Case& c : {Case{TextAlign::center, 1.25f}, Case{TextAlign::right, 2.5f}}) {
        auto window = open([&](Window&, App&) {
            Div box = div().w(px(6.5f * cell)).flex_col().font_family("Hack").text_size(px(20));
            box.style().text.text_align = c.align;
            return AnyElement(div().size_full().items_start().child(std::move(box).child(text("aaaa bbbb"))));
        });
        window->draw(test_.app());
        // One entry per glyph run. Each line has a single style and so a single run, which lets
        // the size stand for the number of lines.
        std::vector<float> lefts;
        for (const Primitive& p : window->scene().primitives()) {
            if (const auto* g = std::get_if<GlyphRunPrimitive>(&p)) {
                lefts.push_back(g->origin.x + static_cast<float>(g->run->positions().front().x()));
            }
        }
        ASSERT_EQ(lefts.size(), 2u) << "two lines";
        for (float left : lefts) EXPECT_NEAR(left, c.want_left * cell, 0.01) << static_cast<int>(c.align);
    }
}

// A flex layout measures a text at several widths by turns before it settles (its content sizes, the width it is
// given, again for the row around it); whatever was measured before, the text draws the lines of the width it gets,
// as the text system lays it out at that width alone.
TEST_F(StyledTextWindowTest, TextMeasuredAtSeveralWidthsDrawsTheLinesOfItsOwn) {
    struct Case {
        const char* name;
        bool truncate;  // else wrapped
        std::string text;
        float icon;  // width of the box beside the text, in a row 200 wide with a gap of 8
    };
    // The room left for the text is 200 less the icon and the gap of 8: 168 px beside a 24 px
    // icon, 72 beside 120, and 96 beside 96.
    const Case cases[] = {
        {"cut beside an icon", true, "deploy@host-0042:22 via bastion", 24},
        {"cut beside a wide box", true, "deploy@host-0042:22 via bastion", 120},
        {"fits beside an icon", true, "host-7", 24},
        {"wrapped beside an icon", false, "tail -f /var/log/app/worker-7.log now", 24},
        {"wrapped beside a wide box", false, "tail -f /var/log/app/worker-7.log now", 96},
    };
    // Has to match the font family and size set on the tree below, or the lines shaped for
    // comparison would differ from the drawn ones.
    TextStyle style;
    style.font_family = "Hack";
    style.font_size = px(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = open([&](Window&, App&) {
            // A flex item does not normally shrink below its content's width; a minimum of zero
            // lets the text get narrower and so be cut or wrapped.
            Div line = div().min_w(px(0));
            if (c.truncate) line.truncate();
            // Two texts in a column, each in its box, beside the icon: the row asks the column, and the column each
            // text, for its sizes more than once.
            return AnyElement(div().w(px(200)).flex_col().font_family("Hack").text_size(px(20)).child(
                div()
                    .flex_row()
                    .items_center()
                    .gap(px(8))
                    .child(div().w(px(c.icon)).h(px(10)).flex_none())
                    .child(div().flex_1().min_w(px(0)).flex_col().child(std::move(line).child(text(c.text))))));
        });
        window->draw(test_.app());
        // Glyph ids are compared instead of positions: they show which characters each line holds
        // and where the ellipsis was put.
        std::vector<std::vector<quint32>> drawn;
        for (const Primitive& p : window->scene().primitives()) {
            if (const auto* g = std::get_if<GlyphRunPrimitive>(&p)) {
                const QList<quint32> glyphs = g->run->glyphIndexes();
                drawn.emplace_back(glyphs.begin(), glyphs.end());
            }
        }
        // The width the layout should settle on for the text, worked out independently of it.
        const float width = 200 - c.icon - 8;
        const std::vector<TextRun> runs{style.to_run(c.text.size())};
        std::vector<std::shared_ptr<const ShapedLine>> lines;
        // The expected lines come straight from the text system, shaped once at the final width,
        // so no earlier measurement can influence them.
        if (c.truncate) {
            lines.push_back(platform_.text_system().truncate_line(c.text, 20, runs, width, "\u2026").line);
        } else {
            lines = platform_.text_system().shape_wrapped(c.text, 20, runs, width).lines;
        }
        std::vector<std::vector<quint32>> want;
        // Joins the runs of a line into one list. The drawn side has one list per glyph run, and
        // the two match because each line here has one style.
        for (const auto& l : lines) {
            std::vector<quint32> glyphs;
            for (const ShapedRun& r : l->runs) {
                for (const ShapedGlyph& g : r.glyphs) glyphs.push_back(g.id);
            }
            want.push_back(glyphs);
        }
        // Two empty lists would compare equal, so an empty expectation has to fail here.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(drawn, want);
    }
}

TEST_F(StyledTextWindowTest, TextsSideBySideKeepTheSpaceBetweenThem) {
    // "No account? " and its link on one line: the first text's own trailing space sets the two apart. Only a line
    // the wrap broke lets its spaces hang.
    const float cell = platform_.text_system().advance(platform_.text_system().font_id(font("Hack")), 20, 'M');
    auto window = open([&](Window&, App&) {
        return AnyElement(div()
                              .size_full()
                              .flex_row()
                              .items_start()
                              .font_family("Hack")
                              .text_size(px(20))
                              .child(text("ab "))
                              .child(div().id("link").child(text("cd"))));
    });
    window->draw(test_.app());
    const std::optional<Bounds> link = window->bounds_for_id(ElementId("link"));
    ASSERT_TRUE(link.has_value());
    // "ab " is three characters, so the link starts at three cells; had the space been dropped it
    // would start at two.
    EXPECT_NEAR(link->origin.x, 3 * cell, 0.01) << "the space after \"ab\" takes its cell";
}

TEST_F(StyledTextWindowTest, ExplicitRunsOverrideTheInheritedStyle) {
    TextStyle style;
    style.font_family = "Hack";
    style.font_size = px(20);
    // A run made from the style already carries its font and size, so only the colour needs
    // changing. The two runs of two bytes together cover the four bytes of "abcd".
    TextRun red = style.to_run(2);
    red.color = rgb(0xff0000);
    TextRun blue = style.to_run(2);
    blue.color = rgb(0x0000ff);
    auto window = open([&](Window&, App&) {
        // No font is set on the tree; it comes from the runs alone.
        return AnyElement(div().size_full().items_start().child(text("abcd").with_runs({red, blue})));
    });
    window->draw(test_.app());
    std::vector<Hsla> colors;
    for (const Primitive& p : window->scene().primitives()) {
        if (const auto* g = std::get_if<GlyphRunPrimitive>(&p)) {
            colors.push_back(g->color);
        }
    }
    // Runs of different colours are drawn as separate glyph runs, in text order.
    EXPECT_EQ(colors, (std::vector<Hsla>{rgb(0xff0000), rgb(0x0000ff)}));
}

TEST_F(StyledTextWindowTest, RemSizeScalesRemLengths) {
    auto window = open([](Window&, App&) {
        return AnyElement(div().size_full().items_start().child(div().id("box").w(rems(2)).h(rems(1))));
    });
    window->draw(test_.app());
    // Two rems wide and one high at the initial 16 px per rem.
    EXPECT_EQ(window->bounds_for_id("box")->size, (Size<float>{32, 16}));
    // The element tree does not change, but its rem lengths now resolve differently (2 × 20 = 40
    // and 1 × 20 = 20), so the window has to mark itself dirty.
    window->set_rem_size(20);
    EXPECT_TRUE(window->is_dirty());
    window->draw(test_.app());
    EXPECT_EQ(window->bounds_for_id("box")->size, (Size<float>{40, 20}));
}

TEST_F(StyledTextWindowTest, FramesSaveAsPngSnapshots) {
    auto window = open([](Window&, App&) { return AnyElement(div().size_full().bg(rgb(0x336699))); });
    window->draw(test_.app());
    auto dir = quorvane_testing::TempDir::create("ui_framework_snapshot_");
    ASSERT_TRUE(dir) << dir.error().message();
    const std::filesystem::path path = *dir / "frame.png";
    ASSERT_TRUE(save_png(platform_.last_window()->render(), path.string()));
    // Read back from disk, so the size and colour checks cover the written file and not just the
    // image in memory.
    QImage loaded(QString::fromStdString(path.string()));
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.size(), QSize(200, 60));
    EXPECT_EQ(ui::testing::pixel(loaded, 100, 30), 0x336699ffu);
    // The directory does not exist, so the write fails. The failure comes back as an error value
    // whose message quotes the path.
    auto refused = save_png(platform_.last_window()->render(), "/nonexistent-directory/x.png");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "could not write the PNG snapshot \"/nonexistent-directory/x.png\"");
}

}  // namespace
}  // namespace ui
