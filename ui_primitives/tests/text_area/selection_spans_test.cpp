// Where the text area draws its selection: one span per row, reaching 0.3 row heights past the end of every row
// the selection continues from, a block on empty lines inside it, none on the final row, and the small marks of a
// lone selected line feed; and how far a caret reveal scrolls.

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "ui_primitives/text_area/text_area_element.hpp"

namespace ui_primitives::text_area {
namespace {

constexpr float kRow = 12;
constexpr float kEnd = 0.3f * kRow;  // how far a selection runs past a row's end
constexpr ui::Point<float> kOrigin{10, 20};

class SelectionSpansTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        ASSERT_TRUE(text_.add_font(ui::testing::read_file(ui::testing::kHackRegularPath)));
        w_ = text_.advance(text_.font_id(ui::font("Hack")), 10, U'M');
    }
    std::vector<VisualLine> rows(const std::string& content, float wrap_columns = 80) {
        content_ = content;
        const ui::TextRun run{content.size(), ui::font("Hack"), ui::black(), {}, {}, {}};
        VisualLineSource source;
        source.content = content_;
        source.content_runs = std::span(&run, 1);
        source.empty_row_run = run;
        source.font_size = 10;
        source.line_height = kRow;
        source.wrap_width = wrap_columns * w_;
        return build_visual_lines(text_, source);
    }
    // A span on row `row` from x0 to x1 (relative to the text's left edge).
    SelectionPaintSpan span(std::size_t row, float x0, float x1) const {
        const float top = kOrigin.y + row * kRow;
        return {kOrigin.x + x0, kOrigin.x + x1, top, top + kRow};
    }
    std::vector<SelectionPaintSpan> spans(const std::string& content, std::size_t s, std::size_t e,
                                          bool reversed = false, float wrap_columns = 80) {
        const auto r = rows(content, wrap_columns);
        return selection_spans(r, content_, {s, e}, reversed, kOrigin, 0);
    }

    ui::TextSystem text_;
    float w_ = 0;
    std::string content_;
};

TEST_F(SelectionSpansTest, SpansByRow) {
    struct Case {
        const char* name;
        std::string content;
        std::size_t s, e;
        bool reversed;
        std::vector<SelectionPaintSpan> want;
    };
    const float w = w_;
    const Case cases[] = {
        {"middle of the first line to the middle of the third",
         "abcd\nefgh\nijkl",
         2,
         12,
         false,
         {span(0, 2 * w, 4 * w + kEnd), span(1, 0, 4 * w + kEnd), span(2, 0, 2 * w)}},
        {"an empty line inside shows a block",
         "ab\n\ncd",
         1,
         5,
         false,
         {span(0, w, 2 * w + kEnd), span(1, 0, kEnd), span(2, 0, w)}},
        {"the final row gets none", "ab", 0, 2, false, {span(0, 0, 2 * w)}},
        {"a lone line feed, caret before it", "ab\ncd", 2, 3, true, {span(0, 2 * w, 2 * w + kEnd)}},
        {"a lone line feed, caret after it", "ab\ncd", 2, 3, false, {span(1, 2, 4)}},
        {"a lone line feed before an empty line, caret after it",
         "ab\n\ncd",
         2,
         3,
         false,
         {span(1, 0, std::max(kEnd, 2.0f))}},
        {"an empty line selected from its start", "ab\n\ncd", 3, 5, false, {span(1, 0, kEnd), span(2, 0, w)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spans(c.content, c.s, c.e, c.reversed), c.want) << c.name;
    }
}

TEST_F(SelectionSpansTest, ASelectionOverASoftWrapReachesPastTheRowsEnd) {
    // "foo bar baz" at 6.5 columns: rows 0..4, 4..8, 8..11.
    const auto got = spans("foo bar baz", 2, 6, false, 6.5f);
    EXPECT_EQ(got, (std::vector<SelectionPaintSpan>{span(0, 2 * w_, 4 * w_ + kEnd), span(1, 0, 2 * w_)}));
}

TEST_F(SelectionSpansTest, ScrolledRowsMoveUp) {
    const auto r = rows("ab\ncd");
    const auto got = selection_spans(r, content_, {3, 4}, false, kOrigin, 5);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FLOAT_EQ(got[0].top, kOrigin.y + kRow - 5);
}

TEST_F(SelectionSpansTest, RevealKeepsTwoPixelsAndClampsToTheContent) {
    const auto r = rows("a\nb\nc\nd\ne\nf");  // 7 rows, 84 px
    const float box = 36;
    EXPECT_FLOAT_EQ(scroll_to_reveal(r, 5, 0, box), 6 * kRow - (box - 2)) << "bottom 2 px above the edge";
    EXPECT_FLOAT_EQ(scroll_to_reveal(r, 2, 40, box), 2 * kRow - 2) << "top 2 px below the edge";
    EXPECT_FLOAT_EQ(scroll_to_reveal(r, 0, 40, box), 0) << "never above the text";
    EXPECT_FLOAT_EQ(scroll_to_reveal(r, 1, 10, box), 10) << "a row in view stays";
    EXPECT_FLOAT_EQ(scroll_to_reveal(r, 6, 0, box), 84 - box) << "the final row's margin is clamped to the content";
}

}  // namespace
}  // namespace ui_primitives::text_area
