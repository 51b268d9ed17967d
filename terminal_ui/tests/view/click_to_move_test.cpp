// Click-to-move: which cells of the command line a click reaches and the arrow keys that take the cursor there.

#include "terminal_ui/view/click_to_move.hpp"

#include <gtest/gtest.h>

#include "terminal_fixture.hpp"

namespace terminal_ui::view {
namespace {

using testing::TerminalFixture;

// n arrow keys in the normal cursor-key form.
std::string keys(int n, char direction, bool app = false) {
    std::string out;
    for (int i = 0; i < n; ++i) out += std::string("\x1b") + (app ? 'O' : '[') + direction;
    return out;
}

struct Scenario {
    std::string name;
    std::string output;  // fed to a 10 x 5 terminal
    PromptPhase phase;
    std::optional<std::size_t> input_start;
    std::vector<TerminalPoint> anchors;
    std::size_t column, row;
    std::optional<std::string> expected;
};

TEST(ClickToMoveTest, MovesAlongTheCommandLine) {
    // "$ echo hi" with the cursor moved back onto the "o" (column 5); the command line starts at column 2.
    const std::string line = "$ echo hi\x1b[4D";
    const std::string wrapped = "$ echo hello world\x1b[A\x1b[5G";  // wraps after column 9; cursor on row 0, column 4
    const std::vector<Scenario> cases = {
        {"three cells right", line, PromptPhase::Input, 2, {}, 8, 0, keys(3, 'C')},
        {"beyond the text stops at its end", line, PromptPhase::Input, 2, {}, 9, 0, keys(4, 'C')},
        {"on the prompt goes to the start column", line, PromptPhase::Input, 2, {}, 0, 0, keys(3, 'D')},
        {"the start column is only known while typing", line, PromptPhase::Prompt, 2, {}, 0, 0, keys(5, 'D')},
        {"on the cursor: nothing to send", line, PromptPhase::Input, 2, {}, 5, 0, std::string()},
        {"earlier output is no command line", "out\r\n$ ab", PromptPhase::Input, 2, {}, 1, 0, std::nullopt},
        {"while a command runs", line, PromptPhase::Running, 2, {}, 8, 0, std::nullopt},
        {"over a soft wrap: right moves, not down", wrapped, PromptPhase::Input, 2, {}, 2, 1, keys(8, 'C')},
        {"back over a soft wrap", "$ echo hello world", PromptPhase::Input, 2, {}, 7, 0, keys(11, 'D')},
        // A prompt mark at (line 1, column 2): line 0 (the prompt's first line) is out of reach.
        {"prompt mark bounds", "user@host\r\n> ls -la", PromptPhase::Input, std::nullopt, {{1, 2}}, 0, 1, keys(6, 'D')},
        {"above the prompt mark",
         "user@host\r\n> ls -la",
         PromptPhase::Input,
         std::nullopt,
         {{1, 2}},
         3,
         0,
         std::nullopt},
        {"marks in history are ignored", "$ ab", PromptPhase::Input, 2, {{-3, 0}}, 2, 0, keys(2, 'D')},
        {"right half of a wide character",
         "$ \xe5\xad\x97\xe5\xad\x97x\x1b[5D",
         PromptPhase::Input,
         2,
         {},
         5,
         0,
         keys(2, 'C')},
    };
    for (const Scenario& c : cases) {
        TerminalFixture f(10, 5);
        f.feed(c.output);
        const CommandLineMarks marks{c.phase, c.input_start, c.anchors};
        EXPECT_EQ(click_to_move_sequence(*f.terminal, c.column, c.row, marks), c.expected) << c.name;
    }
}

TEST(ClickToMoveTest, ApplicationCursorKeys) {
    TerminalFixture f(10, 5);
    f.feed("\x1b[?1h$ echo hi\x1b[4D");
    const CommandLineMarks marks{PromptPhase::Input, 2, {}};
    EXPECT_EQ(click_to_move_sequence(*f.terminal, 8, 0, marks), keys(3, 'C', true));
}

TEST(ClickToMoveTest, AlternateScreenGoesVerticallyThenHorizontally) {
    TerminalFixture f(10, 5);
    f.feed("\x1b[?1049h\x1b[4;7H");  // the cursor at row 3, column 6
    const CommandLineMarks running{PromptPhase::Running, std::nullopt, {}};
    EXPECT_EQ(click_to_move_sequence(*f.terminal, 2, 1, running), keys(2, 'A') + keys(4, 'D'));
    EXPECT_EQ(click_to_move_sequence(*f.terminal, 9, 4, running), keys(1, 'B') + keys(3, 'C'));
}

TEST(ClickToMoveTest, NotWhileScrolledBack) {
    TerminalFixture f(10, 3);
    f.feed("a\r\nb\r\nc\r\nd\r\n$ ls");
    ASSERT_TRUE(f.terminal->scroll_display(1));
    EXPECT_EQ(click_to_move_sequence(*f.terminal, 2, 2, {PromptPhase::Input, 2, {}}), std::nullopt);
}

TEST(ClickToMoveTest, BoundsOfASoftWrappedRegion) {
    terminal_engine::Grid grid(6, 3, 2);
    grid.scroll_up(0, 3, 1, terminal_engine::Cell{});  // one line of history: lines -1..2
    for (std::size_t c = 0; c < 6; ++c) grid[0][c].ch = U'a';
    grid[0].set_wrapped(true);
    grid[1][0].ch = U'b';
    grid[1][1].ch = U'c';
    using Bounds = std::vector<ClickMoveBound>;
    struct Case {
        std::int32_t first, last;
        std::size_t start;
        std::int32_t cursor_line;
        std::size_t cursor_column;
        std::optional<Bounds> bounds;
    };
    const std::vector<Case> cases = {
        {0, 1, 2, 1, 1, Bounds{{0, 2, 6}, {1, 0, 2}}},  // wrapped line reaches the width
        {0, 1, 9, 1, 4, Bounds{{0, 6, 6}, {1, 0, 4}}},  // start limited to the width; the cursor beyond text
        {1, 1, 5, 1, 0, Bounds{{1, 5, 5}}},             // never below the lowest column
        {0, 0, 0, 1, 0, Bounds{{0, 0, 6}}},             // the last line ends at its content
        {1, 0, 0, 1, 0, std::nullopt},                  // empty region
        {-1, 0, 0, 0, 0, std::nullopt},                 // history
        {2, 3, 0, 2, 0, std::nullopt},                  // line 3 is beyond the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            click_move_bounds_for_soft_wrap_region(grid, c.first, c.last, c.start, c.cursor_line, c.cursor_column, 6),
            c.bounds)
            << c.first << ".." << c.last;
}

}  // namespace
}  // namespace terminal_ui::view
