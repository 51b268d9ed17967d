#include "quorvane_core/terminal/terminal_core.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane_core/terminal/snapshot.hpp"

namespace quorvane_core::terminal {
namespace {

// These tests read the grid; what the engine reports is not their concern.
class DroppingListener final : public terminal_engine::EventListener {
public:
    void send_event(terminal_engine::Event) override {}
};

// A 20 x 5 terminal with the engine's default history.
struct Fixture {
    TerminalCore core{std::make_unique<terminal_engine::Term>(terminal_engine::Config{},
                                                              terminal_engine::TerminalSize{160, 80, 20, 5},
                                                              std::make_unique<DroppingListener>())};

    std::size_t history() {
        return core.with_term([](terminal_engine::Term& t) {
            const auto& grid = t.grid();
            return grid.total_lines() > grid.screen_lines() ? grid.total_lines() - grid.screen_lines() : 0;
        });
    }
    char32_t first_character() {
        return core.with_term([](terminal_engine::Term& t) { return snapshot_from_term(t).cells.at(0).character; });
    }
};

std::string lines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "line " + std::to_string(i) + "\r\n";
    return out;
}

// The history lines, oldest first, trailing blanks cut.
std::vector<std::string> history_lines(TerminalCore& core) {
    return core.with_term([](terminal_engine::Term& term) {
        std::vector<std::string> out;
        const auto& grid = term.grid();
        for (std::int32_t line = grid.topmost_line(); line < 0; ++line) {
            std::string text;
            for (const auto& cell : grid[line].cells) text += static_cast<char>(cell.ch);
            out.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
        }
        return out;
    });
}

// A typical "clear" (home, erase screen, erase saved lines) drops all history, and the lines printed after it that
// scroll off the screen are kept: the same, wherever the reads split the output.
TEST(TerminalCoreTest, ErasingSavedLinesKeepsOnlyWhatScrolledInAfterItWhereverTheReadsSplit) {
    const std::string output = "\x1b[H\x1b[2J\x1b[3J" + lines(12);
    std::vector<std::string> expected;
    for (int i = 0; i < 8; ++i) expected.push_back("line " + std::to_string(i));
    for (std::size_t cut = 0; cut <= output.size(); ++cut) {
        Fixture f;
        f.core.feed_output(lines(10));
        ASSERT_GT(f.history(), 0u);
        f.core.feed_output(output.substr(0, cut));
        f.core.feed_output(output.substr(cut));
        EXPECT_EQ(history_lines(f.core), expected) << "cut at " << cut;
    }
}

// A read fed in runs with a look at the engine between them: each look sees the runs before it, a stop that is not
// past the last one feeds nothing and one beyond the read ends it; the grid ends as the read fed whole leaves it,
// the read counts as one change, and a blank fill is told by the read's whole shape.
TEST(TerminalCoreTest, AReadFedInRunsIsOneReadSeenBetweenItsRuns) {
    struct Case {
        std::string read;
        std::vector<std::size_t> stops;
        std::vector<std::size_t> columns;  // the cursor's column at each stop
    };
    const std::vector<Case> cases = {
        {"ab\r\ncd", {2, 1, 4, 99}, {2, 2, 0, 2}},
        {"ab\r\ncd", {}, {}},
        {"\x1b[2J\r\n\x1b[H", {4, 6}, {0, 0}},
        {"\x1b[2J\r\n\x1b[H", {0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.read) + " " + ::testing::PrintToString(c.stops));
        Fixture whole;
        Fixture runs;
        for (Fixture* f : {&whole, &runs}) f->core.feed_output(lines(10));
        whole.core.feed_output(c.read);
        const auto before = runs.core.change_count();
        std::vector<std::size_t> columns;
        EXPECT_TRUE(runs.core.feed_output_in_runs(as_bytes(c.read), [&](TerminalCore::ReadFeed& feed) {
            for (const std::size_t stop : c.stops) {
                feed.feed_to(stop);
                columns.push_back(feed.term().grid().cursor.point.column);
            }
        }));
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(runs.core.change_count(), before + 1);
        EXPECT_EQ(history_lines(runs.core), history_lines(whole.core));
        EXPECT_EQ(runs.first_character(), whole.first_character());
    }
}

TEST(TerminalCoreTest, StartUpBlankFillClearsHistory) {
    Fixture f;
    f.core.feed_output(lines(10));
    ASSERT_GT(f.history(), 0u);
    f.core.feed_output("\x1b[2J\r\n\x1b[H");
    EXPECT_EQ(f.history(), 0u);
}

TEST(TerminalCoreTest, BlankFillRule) {
    struct Case {
        std::string chunk;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"\x1b[2J\r\n\x1b[H", true},
        {"\x1b[2J \t\r\n\x1b]0;t\x07\x1b[1;1f", true},
        {"\x1b[2J\n\x1b[f", true},
        {"\x1b[2J\x1b[H\r\n", false},        // home before the first line break does not count
        {"\x1b[2Jx\r\n\x1b[H", false},       // printable text
        {"\x1b[2J", false},                  // nothing after the erase
        {"\x1b[2J\r\n\x1b[2;1H", false},     // not a home sequence
        {"\x1b[2J\r\n\x1b[H\x1b(B", false},  // escape other than CSI or OSC
        {"\x1b[2J\r\n\x1b]0;t", false},      // OSC cut off
        {"\x1b[2J\r\n\x1b[", false},         // CSI cut off
        {"\x1b[2J  \x1b[H", false},          // no line break at all
        {"ab", false},
        // The erase found anywhere in a long read: after other sequences, across a 16-byte boundary, at the end.
        {"\x1b[31m\x1b[3J\x1b[1m\x1b[0m\x1b[32m\x1b[2J\r\n\x1b[H", true},
        {std::string(14, 'x') + "\x1b[2J\r\n\x1b[H", true},
        {std::string(15, '\x1b') + "[2J\r\n\x1b[H", true},
        {std::string(40, 'x') + "\x1b[2J\r\n\x1b[H", true},
        {std::string(40, 'x') + "\x1b[2J", false},
        {std::string(40, 'x') + "\x1b[2K\r\n\x1b[H", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_conhost_startup_blank_fill(c.chunk), c.expected) << ::testing::PrintToString(c.chunk);
}

TEST(TerminalCoreTest, ChunkHeldBackBySynchronizedUpdateIsNoChangeUntilTheUpdateEnds) {
    Fixture f;
    const auto before = f.core.change_count();
    EXPECT_TRUE(f.core.feed_output("\x1b[?2026h"));
    const auto after_start = f.core.change_count();
    EXPECT_EQ(after_start, before + 1);
    EXPECT_FALSE(f.core.feed_output("held text"));
    EXPECT_EQ(f.core.change_count(), after_start);
    EXPECT_TRUE(f.core.sync_deadline().has_value());
    EXPECT_TRUE(f.core.feed_output("\x1b[?2026l"));
    EXPECT_EQ(f.core.change_count(), after_start + 1);
    EXPECT_EQ(f.first_character(), U'h');
}

TEST(TerminalCoreTest, EndingAnExpiredUpdateAppliesTheHeldOutput) {
    Fixture f;
    f.core.feed_output("\x1b[?2026hpending");
    ASSERT_TRUE(f.core.sync_deadline().has_value());
    const auto before = f.core.change_count();
    f.core.end_synchronized_update();
    EXPECT_FALSE(f.core.sync_deadline().has_value());
    EXPECT_EQ(f.core.change_count(), before + 1);
    EXPECT_EQ(f.first_character(), U'p');
}

}  // namespace
}  // namespace quorvane_core::terminal
