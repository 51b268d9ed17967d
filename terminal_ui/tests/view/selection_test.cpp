// The view's selection against a real engine: double-click tokens and blanks, triple-click lines, gestures and the
// kinds they end in, what is painted, and the exchange with the emulator when it drops its own copy.

#include "terminal_ui/view/selection.hpp"

#include <gtest/gtest.h>

#include "selection_gestures.hpp"
#include "terminal_fixture.hpp"

namespace terminal_ui::view {
namespace {

using testing::drag_select;
using testing::TerminalFixture;
using Sel = TerminalViewportSelection;

// A fresh 10 x 5 terminal showing `screen` (rows separated by "\r\n").
struct Screen {
    // The size defaults matter to the expected values below: with 10 columns and 5 lines, the last
    // column is 9 and the last row 4, and text longer than 10 characters wraps onto the next row.
    explicit Screen(std::string_view screen, std::uint16_t columns = 10, std::uint16_t lines = 5)
        : fixture(columns, lines) {
        fixture.feed(screen);
    }
    Terminal& terminal() { return *fixture.terminal; }
    TerminalFixture fixture;
    TerminalViewSelection view;
};

// An empty selection passes through as nullopt, so a test comparing the result with a string fails
// cleanly instead of dereferencing an empty optional.
std::optional<std::string> text_of(Screen& s, const std::optional<Sel>& selection) {
    if (!selection) return std::nullopt;
    return selected_text_from_viewport_selection(s.terminal(), *selection);
}

// The return value says whether there was something to clear. The calls before the gesture and
// after the first successful clear both return false, and the first of them leaves the revision at
// 0, so a redundant clear does not look like a change.
TEST(SelectionTest, ClearingResetsEverythingOnce) {
    Screen s("hello");
    EXPECT_FALSE(s.view.clear_selection(s.terminal()));
    EXPECT_EQ(s.view.selection_revision, 0u);

    // The press and the extension alone already hand the selection to the emulator; no release is
    // needed. Clearing therefore interrupts a gesture in progress and has to drop the press
    // position and drag anchor along with both copies of the selection.
    s.view.begin_selection_gesture(s.terminal(), 1, 0, 1, {10, 10});
    s.view.extend_selection_gesture(s.terminal(), 3, 0);
    ASSERT_TRUE(s.terminal().viewport_selection());
    // Taken after the gesture, whose own steps may raise the counter, so that the check below
    // measures the clear alone.
    const auto revision = s.view.selection_revision;
    EXPECT_TRUE(s.view.clear_selection(s.terminal()));
    EXPECT_EQ(s.view.selection_revision, revision + 1);
    EXPECT_FALSE(s.view.selection);
    EXPECT_FALSE(s.view.selection_in_progress);
    EXPECT_FALSE(s.view.mouse_down_position);
    EXPECT_FALSE(s.view.selection_drag_anchor);
    EXPECT_FALSE(s.terminal().viewport_selection());
    EXPECT_FALSE(s.view.clear_selection(s.terminal()));
}

// The revision counts real changes: two equal calls leave it at 1, and moving just the end column
// from 2 to 3 is enough to be reported as a change again.
TEST(SelectionTest, SettingTheSameGestureSelectionTwiceIsNoChange) {
    Screen s("hello");
    EXPECT_TRUE(s.view.set_selection_state(Sel{1, 0, 2, 0}));
    EXPECT_TRUE(s.view.selection_in_progress);
    EXPECT_FALSE(s.view.set_selection_state(Sel{1, 0, 2, 0}));
    EXPECT_EQ(s.view.selection_revision, 1u);
    EXPECT_TRUE(s.view.set_selection_state(Sel{1, 0, 3, 0}));
}

// The text has 11 characters, so its "z" wraps onto row 1. Column 5 is the "a" of "bar", which
// fills columns 4 to 6; the comma at 7 stops the word there.
TEST(SelectionTest, DoubleClickOnAWordTakesTheEmulatorsWord) {
    Screen s("foo bar,baz");
    EXPECT_TRUE(s.view.select_token_at_cell(s.terminal(), 5, 0));
    ASSERT_TRUE(s.view.selection);
    // The extra parentheses around the braces are required: the preprocessor does not group by
    // braces and would split the initializer at its commas into further macro arguments.
    EXPECT_EQ(*s.view.selection, (Sel{4, 0, 6, 0}));  // "," separates words ("." is a word character)
    EXPECT_EQ(s.view.selection_type, SelectionType::Semantic);
    EXPECT_EQ(s.view.selection_kind, SelectionKind::Persistent);
    EXPECT_EQ(text_of(s, s.view.selection_for_paint(s.terminal())), "bar");
}

TEST(SelectionTest, DoubleClickOnBlanks) {
    struct Case {
        std::string screen;
        std::size_t column;
        std::size_t row;
        Sel selection;
        SelectionKind kind;
        SelectionType type;
    };
    // Both ends of a selection are inclusive. In "ab   cd" the blanks fill columns 2, 3 and 4,
    // giving {2, 0, 4, 0}; after "abc" they run from 3 to the last column, 9.
    const std::vector<Case> cases = {
        // The blanks between two words, exactly.
        {"ab   cd", 3, 0, {2, 0, 4, 0}, SelectionKind::WhitespaceRun, SelectionType::Simple},
        // One blank between two words: a one-cell selection that is still painted.
        {"a b", 1, 0, {1, 0, 1, 0}, SelectionKind::WhitespaceRun, SelectionType::Simple},
        // The blanks after the last word up to the row's end.
        {"abc", 6, 0, {3, 0, 9, 0}, SelectionKind::TrailingBlank, SelectionType::Simple},
        // A blank row becomes a line selection.
        {"abc\r\n\r\nx", 4, 1, {0, 1, 9, 1}, SelectionKind::Persistent, SelectionType::Lines},
    };
    for (const Case& c : cases) {
        // A fresh screen for each case keeps the kind and type left by the previous double-click
        // from satisfying the checks of the next.
        Screen s(c.screen);
        EXPECT_TRUE(s.view.select_token_at_cell(s.terminal(), c.column, c.row)) << c.screen;
        ASSERT_TRUE(s.view.selection) << c.screen;
        EXPECT_EQ(*s.view.selection, c.selection) << c.screen;
        EXPECT_EQ(s.view.selection_kind, c.kind) << c.screen;
        EXPECT_EQ(s.view.selection_type, c.type) << c.screen;
        EXPECT_EQ(s.view.selection_for_paint(s.terminal()), c.selection) << c.screen;
    }
}

// Row 7 lies past the last row, 4. The call has to refuse it without leaving a selection in either
// the view or the emulator.
TEST(SelectionTest, DoubleClickOnABlankRowBelowTheTerminalSelectsNothingNew) {
    Screen s("abc");
    EXPECT_FALSE(s.view.select_token_at_cell(s.terminal(), 2, 7));
    EXPECT_FALSE(s.view.selection);
    EXPECT_FALSE(s.terminal().viewport_selection());
}

// The wide characters take two cells each: columns 2 and 3, then 4 and 5. Column 3 holds no
// character of its own, yet it must not be treated as a blank between words; the token found there
// is the whole pair.
TEST(SelectionTest, DoubleClickOnTheRightHalfOfAWideCharacterAsksTheEmulator) {
    Screen s("x \xe5\xad\x97\xe5\xad\x97 y");  // x, blank, two wide characters, blank, y
    EXPECT_TRUE(s.view.select_token_at_cell(s.terminal(), 3, 0));
    ASSERT_TRUE(s.view.selection);
    EXPECT_EQ(text_of(s, s.view.selection), "\xe5\xad\x97\xe5\xad\x97");
}

// The kind is settled by what the finished drag covers. The two blank drags differ in their end
// column alone: stopping at 5 gives a carried BlankArea, while reaching 9, the last column, gives
// BlankToLineEnd, which is not carried.
TEST(SelectionTest, GesturesEndInTheirKinds) {
    struct Case {
        std::string name;
        std::string screen;
        std::vector<std::pair<std::size_t, std::size_t>> cells;  // press, then drag positions
        bool dragged;
        std::optional<Sel> selection;
        SelectionKind kind;
        bool carried;
    };
    const std::vector<Case> cases = {
        {"click without drag", "hello", {{1, 0}}, false, std::nullopt, SelectionKind::Plain, false},
        {"drag over text", "hello world", {{1, 0}, {7, 0}}, true, Sel{1, 0, 7, 0}, SelectionKind::Persistent, false},
        {"drag back to the start",
         "hello",
         {{1, 0}, {3, 0}, {1, 0}},
         true,
         Sel{1, 0, 1, 0},
         SelectionKind::SingleCellDrag,
         true},
        {"drag over blanks",
         "ab\r\n\r\n\r\ncd",
         {{1, 1}, {5, 2}},
         true,
         Sel{1, 1, 5, 2},
         SelectionKind::BlankArea,
         true},
        {"drag over blanks to the last column",
         "ab\r\n\r\n\r\ncd",
         {{1, 1}, {9, 2}},
         true,
         Sel{1, 1, 9, 2},
         SelectionKind::BlankToLineEnd,
         false},
    };
    for (const Case& c : cases) {
        Screen s(c.screen);
        // Only the first cell is pressed. The pointer position {0, 0} is in pixels and separate
        // from the cell; the drag threshold is measured from it.
        s.view.begin_selection_gesture(s.terminal(), c.cells[0].first, c.cells[0].second, 1, {0, 0});
        EXPECT_TRUE(s.view.selection_in_progress) << c.name;
        if (c.dragged) {
            // A move of 3 pixels is 9 squared, just enough to start the drag. Without it the view
            // would take the extensions below as a press that has not become a drag.
            EXPECT_TRUE(s.view.note_pointer_moved({3, 0})) << c.name;
        }
        // Starts at 1 because cell 0 was the press; the plain click has no further cells and goes
        // straight to the release.
        for (std::size_t i = 1; i < c.cells.size(); ++i)
            s.view.extend_selection_gesture(s.terminal(), c.cells[i].first, c.cells[i].second);
        s.view.end_selection_gesture(s.terminal());
        EXPECT_FALSE(s.view.selection_in_progress) << c.name;
        EXPECT_FALSE(s.view.selection_drag_started) << c.name;
        EXPECT_FALSE(s.view.mouse_down_position) << c.name;
        EXPECT_EQ(s.view.selection, c.selection) << c.name;
        EXPECT_EQ(s.view.selection_kind, c.kind) << c.name;
        EXPECT_EQ(s.view.selection_carried, c.carried) << c.name;
        // Painting follows the presence of a selection and not whether it is carried:
        // BlankToLineEnd is painted too, and so is the single cell dragged back to its start.
        EXPECT_EQ(s.view.selection_for_paint(s.terminal()).has_value(), c.selection.has_value()) << c.name;
    }
}

// The distance is taken from the press, not from the previous position. The second move to {100,
// 103} is 9 squared pixels from the press but only 5 from {102, 102}, so measuring step by step
// would miss it.
TEST(SelectionTest, DragStartsAfterThreePixels) {
    Screen s("hello");
    s.view.begin_selection_gesture(s.terminal(), 1, 0, 1, {100, 100});
    EXPECT_FALSE(s.view.note_pointer_moved({102, 102}));  // 8 squared pixels
    EXPECT_FALSE(s.view.selection_drag_started);
    const auto revision = s.view.selection_revision;
    EXPECT_TRUE(s.view.note_pointer_moved({100, 103}));
    EXPECT_EQ(s.view.selection_revision, revision + 1);
    EXPECT_FALSE(s.view.note_pointer_moved({140, 140}));  // once
}

// The third argument after the cell is the click count; 3 makes the press itself select the line,
// with no drag or release.
TEST(SelectionTest, TripleClickSelectsTheLine) {
    Screen s("first\r\nsecond line\r\nthird");  // "second line" wraps onto a second row of 10 columns
    EXPECT_TRUE(s.view.begin_selection_gesture(s.terminal(), 3, 0, 3, {0, 0}));
    EXPECT_EQ(s.view.selection, (Sel{0, 0, 9, 0}));
    EXPECT_EQ(s.view.selection_type, SelectionType::Lines);
    EXPECT_EQ(s.view.selection_kind, SelectionKind::Persistent);
    // The press at column 3 falls within the five letters of "first", so the anchor remembers that
    // row's text and is not marked as reaching into the padding.
    ASSERT_TRUE(s.view.expansive_selection_anchor);
    EXPECT_EQ(s.view.expansive_selection_anchor->row_text, "first");
    EXPECT_FALSE(s.view.expansive_selection_anchor->to_padding);

    // The emulator takes a soft-wrapped line whole.
    EXPECT_TRUE(s.view.begin_selection_gesture(s.terminal(), 1, 2, 3, {0, 0}));
    EXPECT_EQ(s.view.selection, (Sel{0, 1, 9, 2}));
    // The text is read row by row, so the soft wrap shows up as a newline although the program
    // sent one unbroken line.
    EXPECT_EQ(text_of(s, s.view.selection), "second lin\ne");

    // Below the terminal: nothing new.
    Screen below("abc");
    below.view.begin_selection_gesture(below.terminal(), 1, 9, 3, {0, 0});
    EXPECT_FALSE(below.view.selection);
}

// The fields are set by hand to vary one condition at a time. Column 1 holds "e" and column 7 is
// blank: a lone text cell needs a started drag, a lone blank cell passes as a WhitespaceRun, and
// two cells are drawable without either.
TEST(SelectionTest, OneCellSelectionsArePaintedOnlyWithTextFromADragOrOnBlanks) {
    Screen s("hello");
    s.view.selection = Sel{1, 0, 1, 0};
    EXPECT_FALSE(s.view.selection_is_drawable(s.terminal(), Sel{1, 0, 1, 0}));
    s.view.selection_drag_started = true;
    EXPECT_TRUE(s.view.selection_is_drawable(s.terminal(), Sel{1, 0, 1, 0}));
    s.view.selection_drag_started = false;
    s.view.selection_kind = SelectionKind::WhitespaceRun;
    EXPECT_TRUE(s.view.selection_is_drawable(s.terminal(), Sel{7, 0, 7, 0}));
    EXPECT_FALSE(s.view.selection_is_drawable(s.terminal(), Sel{1, 0, 1, 0}));
    EXPECT_TRUE(s.view.selection_is_drawable(s.terminal(), Sel{1, 0, 2, 0}));
}

TEST(SelectionTest, FinishedSelectionOutlivesTheEmulatorsCopy) {
    Screen s("hello world");
    drag_select(s.view, s.terminal(), 0, 0, 4, 0);
    ASSERT_EQ(s.view.selection_kind, SelectionKind::Persistent);

    s.terminal().clear_selection();  // the emulator lets go of its copy
    // False means the emulator had no selection to give back, not that the view lost its own. The
    // persistent selection survives by turning into a carried plain one, and is still painted with
    // its text.
    EXPECT_FALSE(s.view.restore_selection_from_terminal(s.terminal()));
    EXPECT_TRUE(s.view.selection_carried);
    EXPECT_EQ(s.view.selection_kind, SelectionKind::Plain);
    const auto painted = s.view.selection_for_paint(s.terminal());
    ASSERT_TRUE(painted);
    EXPECT_EQ(*painted, (Sel{0, 0, 4, 0}));
    EXPECT_EQ(text_of(s, painted), "hello");

    // A plain selection that is not carried goes with the emulator's.
    Screen plain("hello");
    plain.view.selection = Sel{0, 0, 3, 0};
    EXPECT_FALSE(plain.view.restore_selection_from_terminal(plain.terminal()));
    EXPECT_FALSE(plain.view.selection);
}

// The drag ends at column 4, short of the last column, which is what makes it a BlankArea rather
// than BlankToLineEnd.
TEST(SelectionTest, BlankAreaStaysWhileTheEmulatorSelectionHasNoText) {
    Screen s("ab\r\n\r\n\r\ncd");
    drag_select(s.view, s.terminal(), 1, 1, 4, 2);
    ASSERT_EQ(s.view.selection_kind, SelectionKind::BlankArea);
    // The emulator's copy is wider or gone: the view's stays.
    s.terminal().clear_selection();
    EXPECT_FALSE(s.view.restore_selection_from_terminal(s.terminal()));
    EXPECT_EQ(s.view.selection, (Sel{1, 1, 4, 2}));
    EXPECT_EQ(s.view.selection_for_paint(s.terminal()), (Sel{1, 1, 4, 2}));
}

// True means that the emulator holds a selection, not that the view's changed. Code that needs to
// know about a change has to compare the selections itself.
TEST(SelectionTest, RestoreReportsTheEmulatorsSelectionEvenWhenUnchanged) {
    Screen s("hello world");
    s.view.selection = Sel{0, 0, 4, 0};
    s.view.save_selection_to_terminal(s.terminal());
    const auto before = s.view.selection;
    EXPECT_TRUE(s.view.restore_selection_from_terminal(s.terminal()));
    EXPECT_TRUE(s.view.restore_selection_from_terminal(s.terminal()));
    EXPECT_EQ(s.view.selection, before);
}

TEST(SelectionTest, PaddingColumns) {
    Screen s("abc\r\n\r\n0123456789");
    EXPECT_EQ(first_padding_column_for_row(s.terminal(), 0), 3u);
    EXPECT_EQ(first_padding_column_for_row(s.terminal(), 1), std::nullopt);  // blank
    EXPECT_EQ(first_padding_column_for_row(s.terminal(), 2), std::nullopt);  // content in the last column
    // The ends arrive in reverse, bottom row first. They are swapped so that row 0 leads, and its
    // column 5, which lies in the padding after "abc", moves back to 3, where that padding begins.
    EXPECT_EQ(normalize_right_padding_selection(s.terminal(), Sel{9, 3, 5, 0}), (Sel{3, 0, 9, 3}));
    // A blank row has no first padding column, as checked above, so there is nothing to snap to
    // and the result is empty.
    EXPECT_EQ(normalize_right_padding_selection(s.terminal(), Sel{0, 1, 5, 1}), std::nullopt);
}

// What counts is the entire row, not the selected cells: the "x" at column 7 of row 3 rules out a
// selection that covers just columns 0 to 3 there.
TEST(SelectionTest, EmptySpaceIsBlankRowsAcrossTheWholeWidth) {
    Screen s("abc\r\n\r\n\r\n       x");
    EXPECT_TRUE(selection_projects_empty_space(s.terminal(), Sel{2, 1, 3, 2}));
    EXPECT_FALSE(selection_projects_empty_space(s.terminal(), Sel{4, 1, 4, 1}));  // a single cell
    EXPECT_FALSE(selection_projects_empty_space(s.terminal(), Sel{5, 0, 9, 0}));  // blank columns of a row with text
    EXPECT_FALSE(selection_projects_empty_space(s.terminal(), Sel{0, 2, 3, 3}));  // the selected part is blank only
}

}  // namespace
}  // namespace terminal_ui::view
