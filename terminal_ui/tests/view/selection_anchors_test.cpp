// Selected text, the anchors that remember a selection by its rows' text, and how a selection follows its text
// through scrolling and through a resize that reflows the grid.

#include <gtest/gtest.h>

#include "selection_gestures.hpp"
#include "terminal_fixture.hpp"
#include "terminal_ui/view/line_text.hpp"
#include "terminal_ui/view/selection.hpp"

namespace terminal_ui::view {
namespace {

using testing::drag_select;
using testing::TerminalFixture;
using Sel = TerminalViewportSelection;

std::string numbered_lines(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += (i > from ? "\r\n" : "") + ("l" + std::to_string(i));
    return out;
}

TEST(SelectionTextTest, RowsInReadingOrder) {
    TerminalFixture f(10, 5);
    f.feed("0123456789abcdef  \r\n\r\nx\xe5\xad\x97y   \r\n   ");
    // Rows: "0123456789", "abcdef", blank, "x" + wide + "y", three blanks.
    struct Case {
        Sel selection;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {{5, 0, 2, 1}, "56789\nabc"},
        {{2, 1, 5, 0}, "56789\nabc"},                      // the ends in either order
        {{3, 1, 2, 3}, "def\n          \nx\xe5\xad\x97"},  // a blank row keeps its blanks; trailing ones go
        {{0, 3, 9, 3}, "x\xe5\xad\x97y"},                  // the wide character once
        {{1, 3, 1, 3}, "\xe5\xad\x97"},                    // its left half
        {{2, 3, 2, 3}, ""},                                // its right half alone: a row, but no character
        {{0, 4, 9, 4}, "          "},
        {{12, 0, 15, 0}, std::nullopt},  // the range lies beyond the last column: nothing
        {{12, 0, 3, 1}, "abcd"},         // the first row contributes nothing, not even an empty line
    };
    for (const Case& c : cases)
        EXPECT_EQ(selected_text_from_viewport_selection(*f.terminal, c.selection), c.text)
            << c.selection.start_column << "," << c.selection.start_row << " " << c.selection.end_column << ","
            << c.selection.end_row;
}

TEST(SelectionAnchorsTest, LineSelectionIsFoundAgainAfterOutputScrollsIt) {
    TerminalFixture f(10, 8);
    f.feed(numbered_lines(0, 7));
    TerminalViewSelection view;
    view.begin_selection_gesture(*f.terminal, 0, 4, 3, {0, 0});
    view.selection = Sel{0, 4, 9, 6};
    view.save_selection_to_terminal(*f.terminal);
    ASSERT_TRUE(view.expansive_selection_anchor);
    const ExpansiveSelectionAnchor anchor = *view.expansive_selection_anchor;
    EXPECT_EQ(anchor, (ExpansiveSelectionAnchor{"l4", 4, 2, false}));

    f.feed("\r\nl8\r\nl9\r\nl10");  // three more lines: "l4" is now on row 1
    EXPECT_EQ(view.restore_expansive_selection_from_anchor(*f.terminal, anchor), (Sel{0, 1, 9, 3}));
}

TEST(SelectionAnchorsTest, AnchorsThatFindNothing) {
    TerminalFixture f(10, 4);
    f.feed("full row!!\r\nabc");
    TerminalViewSelection view;
    // A trailing-blank anchor on a row that has no padding any more.
    EXPECT_EQ(view.restore_expansive_selection_from_anchor(*f.terminal, {"full row!!", 0, 0, true}), std::nullopt);
    // The same row with padding restores from the padding to the end.
    EXPECT_EQ(view.restore_expansive_selection_from_anchor(*f.terminal, {"abc", 0, 0, true}), (Sel{3, 1, 9, 1}));
    // Empty text of a line selection below the last row.
    EXPECT_EQ(view.restore_expansive_selection_from_anchor(*f.terminal, {"", 4, 0, false}), std::nullopt);
    // Empty text within the rows matches the nearest blank row; the span stops at the last row.
    EXPECT_EQ(view.restore_expansive_selection_from_anchor(*f.terminal, {"", 3, 5, false}), (Sel{0, 3, 9, 3}));
    EXPECT_EQ(view.restore_expansive_selection_from_anchor(*f.terminal, {"gone", 0, 0, false}), std::nullopt);
}

TEST(SelectionAnchorsTest, ResizeAnchorsOnlyForSelectionsWithText) {
    TerminalFixture f(10, 4);
    f.feed("abc\r\n\r\n\r\nxyz");
    TerminalViewSelection view;
    EXPECT_FALSE(view.capture_resize_selection_anchor_if_applicable(*f.terminal, Sel{1, 0, 1, 0}, false));
    EXPECT_FALSE(view.capture_resize_selection_anchor_if_applicable(*f.terminal, Sel{1, 1, 5, 2}, true));
    const auto anchor = view.capture_resize_selection_anchor_if_applicable(*f.terminal, Sel{9, 3, 1, 0}, false);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->start, (ResizeSelectionEndpoint{true, 9, "xyz", 3}));  // in the trailing blank at the end
    EXPECT_EQ(anchor->end, (ResizeSelectionEndpoint{false, 1, "abc", 0}));
}

TEST(SelectionAnchorsTest, ScrollingKeepsTheSelectionOnItsText) {
    TerminalFixture f(10, 3);
    f.feed(numbered_lines(0, 5));  // history l0..l2; screen l3, l4, l5
    TerminalViewSelection view;
    view.begin_selection_gesture(*f.terminal, 1, 1, 3, {0, 0});
    ASSERT_EQ(view.selection, (Sel{0, 1, 9, 1}));

    ASSERT_TRUE(f.terminal->scroll_display(1));
    const auto revision = view.selection_revision;
    view.finalize_viewport_scroll(*f.terminal);
    EXPECT_EQ(view.selection, (Sel{0, 2, 9, 2}));  // the emulator's copy moved with its line
    EXPECT_EQ(view.selection_revision, revision + 1);

    // Without the emulator's copy the remembered first row finds it.
    f.terminal->clear_selection();
    ASSERT_TRUE(f.terminal->scroll_display(-1));
    view.finalize_viewport_scroll(*f.terminal);
    EXPECT_EQ(view.selection, (Sel{0, 1, 9, 1}));
    EXPECT_TRUE(f.terminal->viewport_selection());
    EXPECT_EQ(normalized_row_text(*f.terminal, 1), "l4");
}

TEST(SelectionResizeTest, LineSelectionKeepsItsTextThroughReflow) {
    TerminalFixture f(10, 5);
    f.feed("abc\r\nhello world\r\nxyz");  // "hello world" wraps onto row 2; "xyz" is row 3
    TerminalViewSelection view;
    view.begin_selection_gesture(*f.terminal, 1, 3, 3, {0, 0});
    ASSERT_EQ(view.selection, (Sel{0, 3, 9, 3}));
    const auto revision = view.selection_revision;

    view.resize_terminal(*f.terminal, {8, 16, 11, 5});  // "hello world" fits one row now
    EXPECT_EQ(view.selection, (Sel{0, 2, 10, 2}));
    EXPECT_EQ(selected_text_from_viewport_selection(*f.terminal, *view.selection), "xyz");
    EXPECT_TRUE(f.terminal->viewport_selection());
    EXPECT_GT(view.selection_revision, revision);
    ASSERT_TRUE(view.expansive_selection_anchor);
    EXPECT_EQ(view.expansive_selection_anchor->first_row, 2u);
}

TEST(SelectionResizeTest, SelectionFollowsTextPushedIntoHistory) {
    TerminalFixture f(10, 8);
    f.feed(numbered_lines(0, 7));  // cursor on the last row
    TerminalViewSelection view;
    drag_select(view, *f.terminal, 0, 5, 1, 6);
    ASSERT_EQ(view.selection_kind, SelectionKind::Persistent);

    view.resize_terminal(*f.terminal, {8, 16, 10, 5});  // three rows fewer: three lines go into history
    EXPECT_EQ(view.selection, (Sel{0, 2, 1, 3}));
    EXPECT_EQ(selected_text_from_viewport_selection(*f.terminal, *view.selection), "l5\nl6");
    EXPECT_EQ(view.selection_kind, SelectionKind::Plain);
    EXPECT_FALSE(view.selection_carried);
}

TEST(SelectionResizeTest, BlankSelectionsMoveWithTheCursorOrFallAway) {
    // Rows 4 and 5 blank, the cursor on row 7: three rows fewer move everything up by three.
    TerminalFixture f(10, 8);
    f.feed("a\r\nb\r\nc\r\nd\r\n\r\n\r\ne\r\nf");
    TerminalViewSelection view;
    drag_select(view, *f.terminal, 2, 4, 5, 5);
    ASSERT_EQ(view.selection_kind, SelectionKind::BlankArea);

    view.resize_terminal(*f.terminal, {8, 16, 10, 5});
    EXPECT_EQ(view.selection, (Sel{2, 1, 5, 2}));
    EXPECT_TRUE(view.selection_carried);
    EXPECT_EQ(view.selection_kind, SelectionKind::BlankArea);

    // A blank selection below the new last row, with the cursor near the top: it falls away.
    TerminalFixture top(10, 8);
    top.feed("a\r\nb");
    TerminalViewSelection low;
    drag_select(low, *top.terminal, 1, 6, 3, 7);
    ASSERT_EQ(low.selection_kind, SelectionKind::BlankArea);
    low.resize_terminal(*top.terminal, {8, 16, 10, 5});
    EXPECT_FALSE(low.selection);
    EXPECT_EQ(low.selection_kind, SelectionKind::Plain);
    EXPECT_FALSE(top.terminal->viewport_selection());
}

TEST(SelectionResizeTest, CarryClampsIntoTheNewGrid) {
    TerminalFixture f(6, 4);
    struct Case {
        Sel selection;
        SelectionKind kind;
        std::int32_t before, after;
        std::optional<Sel> carried;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3, 3}, SelectionKind::Persistent, 7, 3, Sel{1, 0, 3, 0}},      // moved up, clamped at the top
        {{8, 1, 2, 2}, SelectionKind::Persistent, 0, 1, Sel{5, 2, 2, 3}},      // column clamped, moved down
        {{4, 2, 1, 1}, SelectionKind::BlankToLineEnd, 0, 0, Sel{1, 1, 5, 2}},  // ordered, to the line end
        {{2, 5, 2, 5}, SelectionKind::SingleCellDrag, 0, 0, std::nullopt},     // below the grid: gone
        {{2, 5, 4, 6}, SelectionKind::BlankArea, 0, 0, std::nullopt},
        {{2, 5, 4, 6}, SelectionKind::Persistent, 0, 0, Sel{2, 3, 4, 3}},  // kept, clamped
    };
    for (const Case& c : cases)
        EXPECT_EQ(carry_selection_across_resize(*f.terminal, c.selection, c.kind, c.before, c.after), c.carried)
            << int(c.kind) << " " << c.selection.start_column << "," << c.selection.start_row;
}

}  // namespace
}  // namespace terminal_ui::view
