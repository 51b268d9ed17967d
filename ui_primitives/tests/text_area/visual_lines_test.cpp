// The text area's rows over a real monospace font: hard lines, soft wraps, the final row, placeholders, where a
// caret offset sits, the step to the row above or below towards an x, points to offsets and the page step's row.

#include "ui_primitives/text_area/visual_lines.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "text_metrics.hpp"

namespace ui_primitives::text_area {
namespace {

struct Row {
    std::size_t start, end;
    std::string text;
    friend bool operator==(const Row&, const Row&) = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << r.start << ".." << r.end << " \"" << r.text << "\"";
}

// A row with where and how it is drawn.
struct Placed {
    std::size_t start, end;
    std::string text;
    float y, height;
    float font_size, width;
    std::optional<ui::Hsla> color;  // of the row's first piece of text
    friend bool operator==(const Placed&, const Placed&) = default;
};

std::ostream& operator<<(std::ostream& out, const Placed& r) {
    out << r.start << ".." << r.end << " \"" << r.text << "\" at " << r.y << " (" << r.height << "), size "
        << r.font_size << ", " << r.width << " wide";
    if (r.color) out << ", lightness " << r.color->l;
    return out;
}

class VisualLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        ASSERT_TRUE(text_.add_font(ui::testing::read_file(ui::testing::kHackRegularPath)));
        w_ = text_.advance(text_.font_id(ui::font("Hack")), kFontSize, U'M');
        ASSERT_GT(w_, 0);
    }

    ui::TextRun run(std::size_t len) const { return ui::TextRun{len, ui::font("Hack"), ui::black(), {}, {}, {}}; }

    // Rows of `content` wrapped at `columns` characters (none: not wrapped).
    std::vector<VisualLine> build(std::string_view content, std::optional<float> columns = std::nullopt,
                                  std::string_view placeholder = "") {
        content_ = std::string(content);
        const ui::TextRun content_run = run(content.size());
        const ui::TextRun placeholder_run = run(placeholder.size());
        VisualLineSource source;
        source.content = content_;
        source.content_runs = std::span(&content_run, 1);
        source.placeholder = placeholder;
        source.placeholder_runs = std::span(&placeholder_run, 1);
        source.empty_row_run = run(0);
        source.font_size = kFontSize;
        source.line_height = kRowHeight;
        source.soft_wrap = columns.has_value();
        source.wrap_width = columns.value_or(0) * w_;
        return build_visual_lines(text_, source);
    }

    static std::vector<Row> rows_of(const std::vector<VisualLine>& lines) {
        std::vector<Row> out;
        for (const VisualLine& l : lines) out.push_back({l.start, l.end, l.shaped_line->text});
        return out;
    }

    std::optional<VisualPosition> place(const std::vector<VisualLine>& rows, std::size_t offset) {
        return resolve_caret_visual_position(rows, content_, offset);
    }

    ui::TextSystem text_;
    float w_ = 0;
    std::string content_;
};

TEST_F(VisualLinesTest, HardLinesGiveRowsAndTheFinalRow) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"empty content", "", {{0, 0, ""}}},
        {"one line", "abc", {{0, 3, "abc"}, {3, 3, ""}}},
        {"a trailing line feed gives an empty last line", "abc\n", {{0, 3, "abc"}, {4, 4, ""}, {4, 4, ""}}},
        {"two line feeds give an empty line between", "a\n\nb", {{0, 1, "a"}, {2, 2, ""}, {3, 4, "b"}, {4, 4, ""}}},
        {"a carriage return stays in its row", "a\r\nb", {{0, 2, "a\r"}, {3, 4, "b"}, {4, 4, ""}}},
    };
    for (const Case& c : cases) {
        const auto rows = build(c.content, 80);
        EXPECT_EQ(rows_of(rows), c.rows) << c.name;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_FLOAT_EQ(rows[i].y, kRowHeight * i) << c.name;
            EXPECT_FLOAT_EQ(rows[i].height, kRowHeight) << c.name;
        }
        EXPECT_FLOAT_EQ(content_height(rows), kRowHeight * rows.size()) << c.name;
    }
}

TEST_F(VisualLinesTest, ControlCharactersStayInTheTextButTakeNoRoom) {
    const auto rows = build(
        "a\r\nb\x1b"
        "c",
        80);
    ASSERT_EQ(rows.size(), 3u);
    const ui::ShapedLine& first = *rows[0].shaped_line;
    EXPECT_EQ(first.text, "a\r");
    EXPECT_FLOAT_EQ(first.width, w_);
    EXPECT_FLOAT_EQ(first.x_for_index(1), w_) << "the caret after a sits before the carriage return";
    const ui::ShapedLine& second = *rows[1].shaped_line;
    EXPECT_FLOAT_EQ(second.width, 2 * w_);
    EXPECT_FLOAT_EQ(second.x_for_index(2), w_) << "c follows b directly";
    std::size_t glyphs = 0;
    for (const ui::ShapedRun& run : second.runs) {
        for (const ui::ShapedGlyph& g : run.glyphs) {
            ++glyphs;
            EXPECT_NE(g.index, 1u) << "no glyph for the escape";
            if (g.index == 2) {
                EXPECT_FLOAT_EQ(g.position.x, w_);
            }
        }
    }
    EXPECT_EQ(glyphs, 2u);
}

TEST_F(VisualLinesTest, LongLinesWrapByTheRule) {
    EXPECT_EQ(rows_of(build("foo bar baz", 6.5f)),
              (std::vector<Row>{{0, 4, "foo "}, {4, 8, "bar "}, {8, 11, "baz"}, {11, 11, ""}}));
    EXPECT_EQ(rows_of(build("abcdefgh", 3.5f)),
              (std::vector<Row>{{0, 3, "abc"}, {3, 6, "def"}, {6, 8, "gh"}, {8, 8, ""}}));
    // At a width of 1 px every character is on its own row; offsets stay those of the content.
    EXPECT_EQ(rows_of(build("ab\ncd", 1.0f / w_)),
              (std::vector<Row>{{0, 1, "a"}, {1, 2, "b"}, {3, 4, "c"}, {4, 5, "d"}, {5, 5, ""}}));
    // Unwrapped, a hard line is one row whatever its width.
    EXPECT_EQ(rows_of(build("a very long line that would wrap\nb")),
              (std::vector<Row>{{0, 32, "a very long line that would wrap"}, {33, 34, "b"}, {34, 34, ""}}));
}

TEST_F(VisualLinesTest, UnchangedHardLinesKeepTheirRowsBetweenBuilds) {
    HardLineCache cache;
    auto build_with = [&](std::string_view content, float columns, HardLineCache* c) {
        content_ = std::string(content);
        const ui::TextRun r = run(content_.size());
        VisualLineSource source;
        source.content = content_;
        source.content_runs = std::span(&r, 1);
        source.empty_row_run = run(0);
        source.font_size = kFontSize;
        source.line_height = kRowHeight;
        source.wrap_width = columns * w_;
        return build_visual_lines(text_, source, c);
    };
    // "foo bar baz" wraps into "foo " and "bar baz" at 7.5 columns.
    const auto first = build_with("foo bar baz\nsecond\nthird", 7.5f, &cache);
    const auto second = build_with("foo bar baz\nsecond!\nthird", 7.5f, &cache);
    EXPECT_EQ(rows_of(second), rows_of(build_with("foo bar baz\nsecond!\nthird", 7.5f, nullptr)));
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[0].shaped_line, first[0].shaped_line) << "the wrapped first line is reused";
    EXPECT_EQ(second[1].shaped_line, first[1].shaped_line);
    EXPECT_NE(second[2].shaped_line, first[2].shaped_line) << "the edited line is shaped again";
    EXPECT_EQ(second[3].start, 20u) << "a reused line's rows take the line's new offsets";
    EXPECT_EQ(second[3].shaped_line, first[3].shaped_line);

    const auto wider = build_with("foo bar baz\nsecond!\nthird", 80, &cache);
    EXPECT_EQ(rows_of(wider), rows_of(build_with("foo bar baz\nsecond!\nthird", 80, nullptr)))
        << "another width wraps anew";

    // A line styled by more than one run (a composition's underline) is never taken from the cache.
    content_ = "abc";
    ui::TextRun plain = run(1);
    ui::TextRun underlined = run(2);
    underlined.underline = ui::UnderlineStyle{ui::black(), 1, false, false};
    const ui::TextRun runs[] = {plain, underlined};
    VisualLineSource source;
    source.content = content_;
    source.content_runs = runs;
    source.empty_row_run = run(0);
    source.font_size = kFontSize;
    source.line_height = kRowHeight;
    source.wrap_width = 80 * w_;
    (void)build_with("abc", 80, &cache);
    const auto composed = build_visual_lines(text_, source, &cache);
    const auto& decorations = composed[0].shaped_line->decorations;
    EXPECT_TRUE(std::any_of(decorations.begin(), decorations.end(), [](const auto& d) { return d.underline; }))
        << "the underline is drawn";
}

// Each step below is an edit of the one before, or the same text at another width, size, line height or colour;
// built from the previous build's rows, its rows must be those a build from scratch gives (offsets, texts, tops,
// heights, sizes, widths and colours), also when the previous rows came from such a build. A step that changes how
// the text is laid out or painted must not keep any row built the old way, edited or not.
TEST_F(VisualLinesTest, AnEditBuildsItsLinesAndMovesTheOthers) {
    struct Step {
        std::string content;
        float columns = 7.5f;  // "foo bar baz qux" wraps into three rows
        float font_size = kFontSize;
        float line_height = kRowHeight;
        bool white = false;
    };
    const std::vector<Step> steps = {
        {"alpha\nbeta\ngamma"},
        {"alpha\nbetaX\ngamma"},     // typed into a line
        {"alpha\nXbetaX\ngamma"},    // at a line's start
        {"alpha\nXbe\ntaX\ngamma"},  // a line split
        {"alpha\nXbetaX\ngamma"},    // and joined again
        {"alpha\ngamma"},            // a line removed
        {"alpha\ngamma\n"},          // a line feed at the end
        {"alpha\ngamma\n\n"},
        {"alpha\ngamma"},   // both removed
        {"Xalpha\ngamma"},  // at the very start
        {"aa\naa\naa"},     // everything replaced
        {"aa\naaa\naa"},    // the same characters on both sides of the edit
        {"aa\naa\naa"},
        {"foo bar baz qux\nend"},  // wrapped lines
        {"foo bar! baz qux\nend"},
        {"foo bar! baz qux\nend\nfoo bar baz qux"},
        // Another width, with and without an edit: the untouched lines wrap anew too.
        {"foo bar! baz qux\nend\nfoo bar baz qux", 11.5f},
        {"foo bar! baz qux\nend\nfoo bar baz qux!", 4.5f},
        {"foo bar! baz qux\nend\nfoo bar baz qux!", 4.5f, kFontSize * 2},                        // a larger font
        {"foo bar! baz qux\nend\nfoo bar baz qux", 4.5f, kFontSize * 2, kRowHeight * 3},         // taller rows
        {"foo bar! baz qux\nend\nfoo bar baz qux!", 4.5f, kFontSize * 2, kRowHeight * 3, true},  // recoloured
        {"foo bar! baz qux\nend\nfoo bar baz qux", 4.5f, kFontSize * 2, kRowHeight * 3, true},
        {"\n\n\nend"},
        {"\n\nx\n\nend"},
        {""},  // emptied, then filled again
        {"abc"},
    };
    auto placed = [](const std::vector<VisualLine>& lines) {
        std::vector<Placed> out;
        for (const VisualLine& l : lines) {
            const ui::ShapedLine& s = *l.shaped_line;
            out.push_back({l.start, l.end, s.text, l.y, l.height, s.font_size, s.width,
                           s.decorations.empty() ? std::nullopt : std::optional(s.decorations.front().color)});
        }
        return out;
    };
    auto run_of = [&](std::size_t len, const Step& step) {
        ui::TextRun r = run(len);
        if (step.white) r.color = ui::white();
        return r;
    };
    HardLineCache cache;
    std::string previous_content;
    std::vector<VisualLine> previous_rows;
    for (const Step& step : steps) {
        const ui::TextRun r = run_of(step.content.size(), step);
        VisualLineSource source;
        source.content = step.content;
        source.content_runs = std::span(&r, 1);
        source.empty_row_run = run_of(0, step);
        source.font_size = step.font_size;
        source.line_height = step.line_height;
        source.wrap_width = step.columns * w_;
        std::vector<VisualLine> rows =
            build_visual_lines(text_, source, &cache, PreviousRows{previous_content, previous_rows});
        EXPECT_EQ(placed(rows), placed(build_visual_lines(text_, source)))
            << "\"" << previous_content << "\" -> \"" << step.content << "\" at " << step.columns << " columns, size "
            << step.font_size << ", rows " << step.line_height << (step.white ? ", white" : "");
        previous_content = step.content;
        previous_rows = std::move(rows);
    }
    auto source_of = [&](const std::string& content, const ui::TextRun& r) {
        VisualLineSource source;
        source.content = content;
        source.content_runs = std::span(&r, 1);
        source.empty_row_run = run(0);
        source.font_size = kFontSize;
        source.line_height = kRowHeight;
        source.wrap_width = 7.5f * w_;  // "foo bar baz qux" wraps into three rows
        return source;
    };

    // Only the edited line is built: the empty row above it is still the one of the previous build (a build of
    // every line shapes its empty rows anew).
    const std::string before = "\nfirst\nsecond";
    const std::string after = "\nfirst\nsecond!";
    const ui::TextRun r_before = run(before.size());
    const ui::TextRun r_after = run(after.size());
    const auto old_rows = build_visual_lines(text_, source_of(before, r_before), &cache);
    const auto new_rows = build_visual_lines(text_, source_of(after, r_after), &cache, PreviousRows{before, old_rows});
    ASSERT_EQ(new_rows.size(), old_rows.size());
    EXPECT_EQ(new_rows[0].shaped_line, old_rows[0].shaped_line);
    EXPECT_EQ(new_rows[2].shaped_line->text, "second!");
}

TEST_F(VisualLinesTest, PlaceholderRowsAreItsLinesWithoutAFinalRow) {
    EXPECT_EQ(rows_of(build("", 3, "Type a\ncommand")), (std::vector<Row>{{0, 6, "Type a"}, {0, 7, "command"}}));
    EXPECT_EQ(rows_of(build("x", 80, "ignored")), (std::vector<Row>{{0, 1, "x"}, {1, 1, ""}}));
}

TEST_F(VisualLinesTest, CaretOffsetsResolveToRows) {
    struct Case {
        const char* name;
        std::string content;
        float columns;
        std::size_t offset;
        std::optional<VisualPosition> at;
    };
    const Case cases[] = {
        {"empty content", "", 80, 0, VisualPosition{0, 0}},
        {"end of text without a line feed: last row of text", "abc", 80, 3, VisualPosition{0, 3}},
        {"past the end counts as the end", "abc", 80, 9, VisualPosition{0, 3}},
        {"before a line feed: the row ending there", "abc\n", 80, 3, VisualPosition{0, 3}},
        {"after a final line feed: the empty last line", "abc\n", 80, 4, VisualPosition{1, 0}},
        {"on an empty line between two", "a\n\nb", 80, 2, VisualPosition{1, 0}},
        {"at a soft-wrap position: the lower row", "foo bar baz", 6.5f, 4, VisualPosition{1, 0}},
        {"inside a wrapped row", "foo bar baz", 6.5f, 6, VisualPosition{1, 2}},
        {"end of a wrapped line", "foo bar baz", 6.5f, 11, VisualPosition{2, 3}},
    };
    for (const Case& c : cases) {
        const auto rows = build(c.content, c.columns);
        EXPECT_EQ(place(rows, c.offset), c.at) << c.name;
    }
    EXPECT_EQ(resolve_caret_visual_position({}, "abc", 1), std::nullopt) << "no rows yet";
}

TEST_F(VisualLinesTest, StepsToTheRowAboveOrBelowTowardsAnX) {
    auto rows = build("abc", 80);
    EXPECT_EQ(visual_line_below(rows, content_, 1, *caret_x(rows, content_, 1)), 3u) << "into the final row";
    EXPECT_EQ(visual_line_above(rows, content_, 2, w_ * 2), 0u) << "up from the first row";

    rows = build("", 80);
    EXPECT_EQ(visual_line_above(rows, content_, 0, 0), 0u);
    EXPECT_EQ(visual_line_below(rows, content_, 0, 0), std::nullopt) << "the only row has none below";
    EXPECT_EQ(visual_line_below({}, "abc", 0, 0), std::nullopt) << "no rows yet";

    // A long line, a short one, a long one: each step aims at where the caret actually is.
    rows = build("first long line\nab\nthird long line", 80);
    std::size_t caret = content_.size();
    caret = *visual_line_above(rows, content_, caret, *caret_x(rows, content_, caret));
    EXPECT_EQ(caret, 18u) << "the end of the short line";
    caret = *visual_line_above(rows, content_, caret, *caret_x(rows, content_, caret));
    EXPECT_EQ(caret, 2u) << "the short line's column in the first line";

    // Soft-wrapped rows are steps of their own.
    rows = build("foo bar baz", 6.5f);
    EXPECT_EQ(visual_line_below(rows, content_, 1, w_), 5u);
    EXPECT_EQ(visual_line_above(rows, content_, 9, w_), 5u);
}

TEST_F(VisualLinesTest, PointsMapToOffsets) {
    const auto rows = build("abc\nde", 80);
    EXPECT_EQ(offset_for_text_point(rows, content_, 50, -1), 0u) << "above the text";
    EXPECT_EQ(offset_for_text_point(rows, content_, 0, kRowHeight * 3 + 1), 6u) << "below the last row";
    EXPECT_EQ(offset_for_text_point(rows, content_, w_ * 1.4f, 1), 1u) << "nearest glyph edge";
    EXPECT_EQ(offset_for_text_point(rows, content_, w_ * 1.6f, kRowHeight + 1), 6u) << "past a row's end";
    EXPECT_EQ(offset_for_text_point(rows, content_, w_ * 9, kRowHeight * 0.5f), 3u) << "line end, not the feed";
    EXPECT_EQ(offset_for_text_point(rows, content_, w_ * 9, kRowHeight * 2.5f), 6u) << "the final row";

    const auto placeholder = build("", 80, "some placeholder");
    EXPECT_EQ(offset_for_text_point(placeholder, content_, w_ * 3, 1), 0u) << "an empty content answers 0";
}

TEST_F(VisualLinesTest, PageStepPicksTheNearestRowTheUpperOnATie) {
    const auto rows = build("abc\ndef\nghi", 80);  // rows at 0, 12, 24 and the final row at 36
    EXPECT_EQ(page_step_candidate(rows, 9, 6, w_ * 2), 2u) << "the first row's middle";
    EXPECT_EQ(page_step_candidate(rows, 9, 12, w_ * 2), 2u) << "between rows 0 and 1: the upper";
    EXPECT_EQ(page_step_candidate(rows, 2, 1000, w_ * 2), 11u) << "far below: the final row";
    EXPECT_EQ(page_step_candidate({}, 4, 0, 0), 4u) << "no rows: the caret itself";
}

}  // namespace
}  // namespace ui_primitives::text_area
