#include <gtest/gtest.h>

#include "support.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::testing {
namespace {

// The last two numbers of the geometry are columns and lines, so the default is a screen of 10 by
// 5, small enough to fill with a few lines.
struct Fixture {
    explicit Fixture(TerminalGeometry size = {8, 16, 10, 5}, TerminalRuntimeConfig config = {}) {
        auto made =
            Terminal::create_with_backend(size, std::nullopt, std::move(config),
                                          [&](TerminalBackendHost h) -> Result<std::unique_ptr<TerminalBackend>> {
                                              // The host handed to the backend factory is kept for
                                              // the life of the fixture. The recording backend
                                              // shares its record with the fixture, so the tests
                                              // can read what the terminal told it.
                                              host.emplace(std::move(h));
                                              return std::make_unique<RecordingBackend>(record);
                                          });
        EXPECT_TRUE(made.has_value());
        terminal = std::move(*made);
    }
    void feed(std::string_view bytes) { terminal->core()->feed_output(bytes); }
    // Lines "L0".."L<n-1>", each on its own line.
    void feed_lines(int count) {
        // The line break comes before each line but the first, so the cursor stays at the end of
        // the last one and no empty row follows. With 5 screen lines, feeding 8 leaves L0 to L2 in
        // the history and L3 to L7 on the screen.
        for (int i = 0; i < count; ++i) feed((i ? "\r\nL" : "L") + std::to_string(i));
    }
    // Rows count from the top of the view, so scrolled back by 2 with 2 lines of history row 0 is
    // L0. Characters are narrowed to char, which suits ASCII text only. For a blank row
    // find_last_not_of gives npos, and adding 1 wraps to 0, so the result is empty.
    std::string row_text(std::int32_t row) {
        const auto snap = terminal->snapshot();
        std::string out;
        for (const auto& cell : snap.cells)
            if (cell.line == row) out += static_cast<char>(cell.character);
        return out.substr(0, out.find_last_not_of(' ') + 1);
    }
    std::uint64_t changes() { return terminal->core()->change_count(); }

    std::shared_ptr<BackendRecord> record = std::make_shared<BackendRecord>();
    std::optional<TerminalBackendHost> host;
    // Declared last and so destroyed first, while the host and the record still exist.
    std::unique_ptr<Terminal> terminal;
};

TEST(TerminalQueriesTest, ModesFollowWhatTheProgramSwitched) {
    Fixture f;
    EXPECT_EQ(f.terminal->mouse_mode(), MouseMode{});
    EXPECT_FALSE(f.terminal->bracketed_paste_mode());
    // In order: mouse reports while a button is held, SGR mouse encoding, bracketed paste,
    // application cursor keys and the alternate screen. The final sequence pushes keyboard flags
    // 5, which is 1 (disambiguate) plus 4 (alternate keys); event types would be 2 and so stay
    // off.
    f.feed("\x1b[?1002h\x1b[?1006h\x1b[?2004h\x1b[?1h\x1b[?1049h\x1b[>5u");
    EXPECT_EQ(f.terminal->mouse_mode(), (MouseMode{true, false, true, false, true, false}));
    EXPECT_TRUE(f.terminal->bracketed_paste_mode());
    EXPECT_TRUE(f.terminal->alternate_screen_mode());
    const auto keyboard = f.terminal->keyboard_mode();
    EXPECT_TRUE(keyboard.app_cursor);
    EXPECT_TRUE(keyboard.disambiguate_escape_codes);
    EXPECT_TRUE(keyboard.report_alternate_keys);
    EXPECT_FALSE(keyboard.report_event_types);
}

TEST(TerminalQueriesTest, CursorShapeDefaultsFromConfigurationAndHidesWithTheProgram) {
    Fixture beam;
    EXPECT_EQ(beam.terminal->cursor_state().kind, CursorKind::Beam);
    TerminalRuntimeConfig config;
    config.block_cursor = true;
    Fixture block({8, 16, 10, 5}, config);
    block.feed("ab\r\ncd");
    // The cursor state is written column first and the position line first, so {2, 1} and {1, 2}
    // are the same cell, just after "cd".
    EXPECT_EQ(block.terminal->cursor_state(), (CursorState{2, 1, CursorKind::Block}));
    EXPECT_EQ(block.terminal->cursor_position(), (TerminalPoint{1, 2}));
    block.feed("\x1b[?25l");
    EXPECT_EQ(block.terminal->cursor_state().kind, CursorKind::Hidden);
}

TEST(TerminalQueriesTest, PointFromViewportCellAccountsForTheDisplayOffset) {
    Fixture f;
    f.feed_lines(8);  // 3 lines of history
    EXPECT_EQ(f.terminal->point_from_viewport_cell(1, 1), (TerminalPoint{0, 0}));
    ASSERT_TRUE(f.terminal->scroll_display(2));
    // A position of 0 is taken as the first cell, so at offset 2 this is the top left of the view,
    // line -2.
    EXPECT_EQ(f.terminal->point_from_viewport_cell(0, 0), (TerminalPoint{-2, 0}));
    EXPECT_EQ(f.terminal->point_from_viewport_cell(4, 3), (TerminalPoint{0, 3}));
    // The cursor's grid point stays on its screen line however far back the view is scrolled.
    EXPECT_EQ(f.terminal->core()->with_term([](terminal_engine::Term& t) { return terminal_cursor_point(t); }),
              (TerminalPoint{4, 2}));
    EXPECT_EQ(f.terminal->cursor_position(), (TerminalPoint{4, 2}));
}

TEST(TerminalQueriesTest, ScrollingIsClampedToTheHistoryAndCountsChanges) {
    Fixture f;
    f.feed_lines(7);  // 2 lines of history
    EXPECT_EQ(f.terminal->scroll_state(), (ScrollState{0, 2}));
    const auto before = f.changes();
    EXPECT_FALSE(f.terminal->scroll_display(0));
    // Asking for 3 with 2 lines of history moves by 2 and still counts as a change. The same
    // request again finds the view at the top, returns false and leaves the change count alone.
    EXPECT_TRUE(f.terminal->scroll_display(3));
    EXPECT_EQ(f.terminal->scroll_state().display_offset, 2u);
    EXPECT_FALSE(f.terminal->scroll_display(3));
    EXPECT_EQ(f.changes(), before + 1);
    EXPECT_EQ(f.row_text(0), "L0");
    EXPECT_TRUE(f.terminal->scroll_to_bottom());
    EXPECT_FALSE(f.terminal->scroll_to_bottom());
    EXPECT_EQ(f.changes(), before + 2);
}

TEST(TerminalQueriesTest, SelectionWithEndBeforeStartStillSelectsBothEndCells) {
    Fixture f;
    f.feed("abcdef\r\nghijkl");
    f.terminal->set_selection_with_points(SelectionType::Simple, TerminalPoint{1, 2}, TerminalPoint{0, 3});
    EXPECT_EQ(f.terminal->selection_text(), "def\nghi");
    f.terminal->set_selection_with_points(SelectionType::Simple, TerminalPoint{0, 1}, TerminalPoint{0, 1});
    EXPECT_EQ(f.terminal->selection_text(), "b");
}

TEST(TerminalQueriesTest, SelectAllCoversHistoryAndScreen) {
    Fixture f;
    f.feed_lines(105);  // 100 lines of history
    const auto before = f.changes();
    EXPECT_TRUE(f.terminal->select_all());
    EXPECT_EQ(f.changes(), before + 1);
    const auto text = f.terminal->selection_text();
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("L0\n"));
    EXPECT_TRUE(text->ends_with("L104"));
    // Seen at offset 0 the selection starts above the view: clipped to the first cell.
    EXPECT_EQ(f.terminal->viewport_selection(), (ViewportSelection{1, 1, 10, 5}));
    f.terminal->clear_selection();
    EXPECT_FALSE(f.terminal->selection_text().has_value());
    EXPECT_FALSE(f.terminal->viewport_selection().has_value());
}

TEST(TerminalQueriesTest, ViewportSelectionIsClippedOrAbsentOutsideTheView) {
    Fixture f;
    f.feed_lines(10);  // 5 lines of history
    // Entirely in the history: nothing to show at offset 0.
    f.terminal->set_selection_with_points(SelectionType::Simple, TerminalPoint{-4, 0}, TerminalPoint{-2, 1});
    EXPECT_FALSE(f.terminal->viewport_selection().has_value());
    // Scrolled back by 3 the same selection shows on rows 0..2 of the view (1-based 1..3, start clipped).
    f.terminal->scroll_display(3);
    // At offset 3 the view shows lines -3 to 1. The start on line -4 lies above it and is clipped
    // to column 1, row 1; the end on line -2 is the second row, and its column index 1 becomes 2.
    EXPECT_EQ(f.terminal->viewport_selection(), (ViewportSelection{1, 1, 2, 2}));
    // A block selection keeps its columns on every clipped line.
    f.terminal->set_selection_with_points(SelectionType::Block, TerminalPoint{-5, 1}, TerminalPoint{1, 2});
    EXPECT_EQ(f.terminal->viewport_selection(), (ViewportSelection{2, 1, 3, 5}));
    // Setting a selection in viewport positions while scrolled back must read back as the same
    // four numbers, so both directions have to apply the offset.
    f.terminal->set_viewport_selection_with_type(SelectionType::Simple, 1, 2, 2, 3);
    EXPECT_EQ(f.terminal->viewport_selection(), (ViewportSelection{1, 2, 2, 3}));
}

TEST(TerminalQueriesTest, BlockAndLineSelectionTexts) {
    Fixture f;
    f.feed("abcd  \r\nefgh\r\nijkl");
    f.terminal->set_selection_with_points(SelectionType::Block, TerminalPoint{0, 1}, TerminalPoint{2, 2});
    EXPECT_EQ(f.terminal->selection_text(), "bc\nfg\njk");
    // A line selection ignores the column: one point anywhere on the line takes all of it, and the
    // text ends with a line break.
    f.terminal->set_selection_with_points(SelectionType::Lines, TerminalPoint{1, 2}, TerminalPoint{1, 2});
    EXPECT_EQ(f.terminal->selection_text(), "efgh\n");
}

// Taking damage also resets it, so the first take throws away what feeding the lines left behind
// and the next shows the idle state.
TEST(TerminalQueriesTest, DamageWidensTheTypedSpanAndIsFullWhileScrolledBack) {
    Fixture f;
    f.feed_lines(7);
    (void)f.terminal->take_damage_snapshot();
    // With nothing written, at most the cursor's line is reported (the engine repaints the cursor cell).
    const auto idle = f.terminal->take_damage_snapshot();
    ASSERT_TRUE(std::holds_alternative<std::vector<DamagedLine>>(idle));
    for (const auto& line : std::get<std::vector<DamagedLine>>(idle)) EXPECT_EQ(line.line, 4u);
    f.feed("\x1b[3;5Hx");
    const auto damage = f.terminal->take_damage_snapshot();
    ASSERT_TRUE(std::holds_alternative<std::vector<DamagedLine>>(damage));
    const auto& lines = std::get<std::vector<DamagedLine>>(damage);
    ASSERT_FALSE(lines.empty());
    // Searched for and not taken by position, because the line the cursor left may be reported as
    // well.
    const auto typed = std::find_if(lines.begin(), lines.end(), [](const DamagedLine& l) { return l.line == 2; });
    ASSERT_NE(typed, lines.end());
    EXPECT_LE(typed->first, 3u);
    EXPECT_GE(typed->last, 5u);
    f.terminal->scroll_display(1);
    (void)f.terminal->take_damage_snapshot();
    // Damage was taken just before, so only this character is new, yet the report must be full
    // because the view is still scrolled back.
    f.feed("y");
    EXPECT_EQ(f.terminal->take_damage_snapshot(), TerminalDamage(FullDamage{}));
}

TEST(TerminalQueriesTest, SnapshotCopiesTheViewportWithColoursFlagsAndModes) {
    Fixture f;
    // The literal is split because a hex escape takes in all hex digits that follow, and the "e"
    // would otherwise become part of \xad. The three bytes before it are one wide character
    // filling cells 2 and 3; the "e" and its combining accent share cell 4, which leaves the
    // cursor at column 5.
    f.feed(
        "\x1b[1;31mA\x1b[0m\x1b[4;48;2;1;2;3mB\x1b[0m\xe4\xb8\xad"
        "e\xcc\x81\x1b[?2004h");
    const auto snap = f.terminal->snapshot();
    ASSERT_EQ(snap.cells.size(), 50u);
    EXPECT_EQ(snap.cells[0].character, U'A');
    EXPECT_TRUE(snap.cells[0].bold);
    // Bold does not change the colour: 31 stays named colour 1.
    EXPECT_EQ(snap.cells[0].foreground, terminal_engine::Color::make_named(1));
    EXPECT_TRUE(snap.cells[1].underline);
    EXPECT_EQ(snap.cells[1].background, terminal_engine::Color::make_rgb({1, 2, 3}));
    EXPECT_TRUE(snap.cells[2].wide_char);
    EXPECT_TRUE(snap.cells[3].wide_char_spacer);
    EXPECT_EQ(snap.cells[4].zero_width, U"\u0301");
    EXPECT_EQ(snap.cursor_column, 5u);
    EXPECT_EQ(snap.cursor_line, 0);
    EXPECT_TRUE(snap.modes.bracketed_paste);
    EXPECT_EQ(snap.columns, 10u);
    EXPECT_EQ(snap.screen_lines, 5u);
}

TEST(TerminalQueriesTest, ResizeTellsTheBackendFirstAndNarrowingWhileGrowingKeepsText) {
    Fixture f({8, 16, 10, 3});
    f.feed("0123456789\r\nab");
    const auto before = f.changes();
    f.terminal->resize(TerminalGeometry{8, 16, 5, 6});
    // Changing both columns and lines counts as one change, and the backend hears of it once with
    // the final size.
    EXPECT_EQ(f.changes(), before + 1);
    ASSERT_EQ(f.record->resizes.size(), 1u);
    EXPECT_EQ(f.record->resizes[0], (TerminalGeometry{8, 16, 5, 6}));
    EXPECT_EQ(f.terminal->size(), (TerminalGeometry{8, 16, 5, 6}));
    const auto snap = f.terminal->snapshot();
    EXPECT_EQ(snap.columns, 5u);
    EXPECT_EQ(snap.screen_lines, 6u);
    // Reflowed: the long line wraps onto two rows, nothing was pulled from or lost to history.
    EXPECT_EQ(f.row_text(0), "01234");
    EXPECT_EQ(f.row_text(1), "56789");
    EXPECT_EQ(f.row_text(2), "ab");
    // The text needs three rows at the new width and the screen has six, so nothing has to move
    // into the history.
    EXPECT_EQ(f.terminal->scroll_state().history_size, 0u);
}

TEST(TerminalQueriesTest, ClearKeepsTheCursorLineOnTopAndDropsEverythingElse) {
    Fixture f({8, 16, 10, 6});
    f.feed_lines(8);
    // Eight lines on six rows leave two in the history. The prompt is written over L6 on the fifth
    // row, so there is text both above and below the cursor line that has to go.
    f.feed("\x1b[5;1Hprompt$ ");
    f.terminal->select_all();
    const auto before = f.changes();
    f.terminal->clear_scrollback_and_screen();
    EXPECT_EQ(f.changes(), before + 1);
    EXPECT_EQ(f.row_text(0), "prompt$");
    for (int row = 1; row < 6; ++row) EXPECT_EQ(f.row_text(row), "") << row;
    // The cursor keeps its column: "prompt$ " is 8 characters with its trailing space, which
    // row_text trims.
    EXPECT_EQ(f.terminal->cursor_position(), (TerminalPoint{0, 8}));
    EXPECT_EQ(f.terminal->scroll_state(), (ScrollState{0, 0}));
    EXPECT_FALSE(f.terminal->selection_text().has_value());
}

}  // namespace
}  // namespace terminal_ui::testing
