// Reading the typed command line back from a real terminal model, as the shell's echo left it.

#include "terminal_ui/view/input_snapshot.hpp"

#include <gtest/gtest.h>

#include "typed_terminal.hpp"

namespace terminal_ui::view {
namespace {

using runtime::Terminal;

struct SnapshotFixture {
    SnapshotFixture() : terminal(testing::make_typed_terminal(columns)) {}
    void feed(std::string_view bytes) { terminal->core()->feed_output(bytes); }
    // Anchors are row then column, so {0, 2} is the cell just after a "$ " prompt on the first
    // row.
    std::optional<TerminalInputSnapshot> snapshot(std::vector<TerminalPoint> anchors) const {
        return terminal_input_snapshot(*terminal, columns, anchors);
    }
    // Must stay declared before the terminal: members initialise in declaration order, and the
    // constructor passes this width to make_typed_terminal.
    std::uint16_t columns = 20;
    std::unique_ptr<Terminal> terminal;
};

TEST(InputSnapshotTest, TypedTextAndCursorAfterThePrompt) {
    struct Case {
        const char* name;
        const char* output;  // what the shell printed: prompt, echo and cursor moves
        std::vector<TerminalPoint> anchors;
        // The typed text and the cursor's offset in it, counted in characters and not bytes;
        // nullopt where no snapshot can be taken.
        std::optional<TerminalInputSnapshot> expected;
    };
    // Blanks count as typed only up to the cursor. "$ ls " leaves it at column 5, so the space
    // stays and the offset is 5 - 2 = 3; after three more columns and a move back by three it is
    // at column 4, giving "ls" and 2. Segments are joined by a line feed that counts as well: 5 +
    // 1 + 2 = 8.
    const Case cases[] = {
        {"nothing typed", "$ ", {{0, 2}}, TerminalInputSnapshot{"", 0}},
        {"a word and a space", "$ ls ", {{0, 2}}, TerminalInputSnapshot{"ls ", 3}},
        {"spaces after the cursor are not typed", "$ ls   \x1b[3D", {{0, 2}}, TerminalInputSnapshot{"ls", 2}},
        {"cursor inside the word", "$ git ch\x1b[2D", {{0, 2}}, TerminalInputSnapshot{"git ch", 4}},
        // 2 + 22 characters wrap onto the second row of a 20-column terminal
        {"a wrapped line is one line",
         "$ echo abcdefghijklmnopq",
         {{0, 2}},
         TerminalInputSnapshot{"echo abcdefghijklmnopq", 22}},
        {"a wide character is one character", "$ \xE6\x97\xA5x", {{0, 2}}, TerminalInputSnapshot{"\xE6\x97\xA5x", 2}},
        {"two anchors, two segments", "$ for x\r\n> do", {{0, 2}, {1, 2}}, TerminalInputSnapshot{"for x\ndo", 8}},
        {"duplicate anchors count once", "$ ls", {{0, 2}, {0, 2}}, TerminalInputSnapshot{"ls", 2}},
        {"no anchors", "$ ls", {}, std::nullopt},
        {"cursor left of the anchor", "$ ls\r", {{0, 2}}, std::nullopt},
        {"anchor right of the last column", "$ ls", {{0, 21}}, std::nullopt},
        {"anchor below the screen", "$ ls", {{6, 0}}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new terminal for each case, so no text or cursor position carries over from the one
        // before.
        SnapshotFixture f;
        f.feed(c.output);
        EXPECT_EQ(f.snapshot(c.anchors), c.expected) << c.name;
    }
}

TEST(InputSnapshotTest, HiddenAndControlCellsReadAsSpaces) {
    SnapshotFixture f;
    // SGR 8 hides only the "b". Its cell still takes up a place, so the offset after "c" is 3.
    f.feed("$ a\x1b[8mb\x1b[0mc");
    EXPECT_EQ(f.snapshot({{0, 2}}), (TerminalInputSnapshot{"a c", 3}));
}

TEST(InputSnapshotTest, RowReadersOutsideTheGridGiveNothing) {
    SnapshotFixture f;
    f.feed("$ echo abcdefghijklmnopq");
    f.terminal->core()->with_term([](terminal_engine::Term& term) {
        const auto& grid = term.grid();
        EXPECT_FALSE(grid_line_text(grid, 6, 20));
        EXPECT_FALSE(grid_line_text(grid, -1, 20));  // no scrollback yet
        // Comparing with true or false also demands a value; an empty optional would fail both
        // checks.
        EXPECT_EQ(grid_line_soft_wraps(grid, 0, 20), true);
        EXPECT_EQ(grid_line_soft_wraps(grid, 1, 20), false);
        // 24 characters fill the 20 columns of row 0 and leave 4 here, so the end is exclusive. A
        // blank row inside the grid gives 0, not an empty result.
        EXPECT_EQ(grid_line_content_end_col(grid, 1, 20), 4u);
        EXPECT_EQ(grid_line_content_end_col(grid, 3, 20), 0u);
        // Wider than the grid: the extra columns read as spaces.
        auto text = grid_line_text(grid, 1, 24);
        // A failed ASSERT returns from this lambda only, but that is enough to keep the lines
        // below from dereferencing an empty optional.
        ASSERT_TRUE(text);
        EXPECT_EQ(text->size(), 24u);
        EXPECT_EQ((*text)[23], U' ');
    });
}

}  // namespace
}  // namespace terminal_ui::view
