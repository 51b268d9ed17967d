/*
 * Checks the bytes sent back to a program that queries the terminal for colours, cursor position,
 * text area size or clipboard. ReplyFixture builds a Terminal over a recording backend, and its
 * ask() feeds a query to the core, drains the raised events and turns the emulator ones into reply
 * bytes. The terminal lives as long as the fixture, so a colour set by one ask() affects the
 * answers of later ones. Tests that need no terminal call the colour resolver or the reply
 * function directly with hand-made arguments.
 */
#include "terminal_ui/protocol/replies.hpp"

#include <gtest/gtest.h>

#include "support.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::testing {
namespace {

using protocol::query_colors::TerminalQueryColors;
using protocol::replies::reply_bytes_for_event;
using terminal_engine::Rgb;

// A missing colour becomes "none", so indexes with and without a colour fit in one table of
// strings.
std::string hex(const std::optional<Rgb>& rgb) {
    if (!rgb) return "none";
    return fmt::format("{:02x}{:02x}{:02x}", rgb->r, rgb->g, rgb->b);
}

TEST(QueryColorsTest, ResolvesEveryIndexRange) {
    const auto colors = TerminalQueryColors::defaults();
    const terminal_engine::ColorTable table;
    // From 16 the indexes form a 6x6x6 cube: 196 is 16 + 36*5, full red, and 21 is 16 + 5, full
    // blue. From 232 they are greys in steps of 10 starting at 8, so 255 is 8 + 23*10 = 238, or
    // ee. Indexes past the last known one, such as 5000, must give no colour.
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {0, "000000"},   {1, "cd0000"},   {15, "ffffff"},  {16, "000000"},  {21, "0000ff"},
        {196, "ff0000"}, {231, "ffffff"}, {232, "080808"}, {255, "eeeeee"}, {256, "e5e5e5"},
        {257, "1e1e1e"}, {258, "none"},   {259, "000000"}, {260, "cd0000"}, {266, "e5e5e5"},
        {267, "e5e5e5"}, {268, "e5e5e5"}, {269, "none"},   {5000, "none"},
    };
    for (const auto& [index, expected] : cases) EXPECT_EQ(hex(colors.resolve_color(index, table)), expected) << index;
}

struct ReplyFixture {
    explicit ReplyFixture(TerminalRuntimeConfig config = {}) {
        auto made =
            Terminal::create_with_backend(TerminalGeometry{8.6f, 17.2f, 80, 24}, std::nullopt, std::move(config),
                                          [&](TerminalBackendHost) -> Result<std::unique_ptr<TerminalBackend>> {
                                              return std::make_unique<RecordingBackend>(record);
                                          });
        EXPECT_TRUE(made.has_value());
        terminal = std::move(*made);
    }
    // Feeds a query and answers every event it raised the way the view does; returns the bytes written back.
    std::string ask(std::string_view query, protocol::replies::ClipboardReader clipboard = {}) {
        terminal->core()->feed_output(query);
        std::string replies;
        for (auto& event : drain(terminal->events())) {
            const auto* emulator = event.as_emulator();
            if (!emulator) continue;
            // The colour table is read from the engine while the reply is formed, so it holds what
            // earlier queries set.
            auto reply = terminal->core()->with_term([&](terminal_engine::Term& t) {
                return reply_bytes_for_event(*emulator, terminal->size(), t.colors(), terminal->query_colors(),
                                             clipboard);
            });
            // An event without a reply adds nothing, so an unanswered query makes ask() return an
            // empty string.
            if (reply) replies += *reply;
        }
        return replies;
    }
    // Initialised before the constructor body, where the backend factory uses it.
    std::shared_ptr<BackendRecord> record = std::make_shared<BackendRecord>();
    std::unique_ptr<Terminal> terminal;
};

TEST(RepliesTest, ColourQueriesAnswerFromTheProgramsTableElseTheTheme) {
    ReplyFixture f;
    // Each 8-bit channel is repeated to make 16 bits, so cd is reported as cdcd.
    EXPECT_EQ(f.ask("\x1b]4;1;?\x07"), "\x1b]4;1;rgb:cdcd/0000/0000\x07");
    f.ask("\x1b]4;1;#123456\x07");
    EXPECT_EQ(f.ask("\x1b]4;1;?\x07"), "\x1b]4;1;rgb:1212/3434/5656\x07");
    // OSC 104 without an index resets the whole palette, which brings back the theme's red.
    f.ask("\x1b]104\x07");
    EXPECT_EQ(f.ask("\x1b]4;1;?\x07"), "\x1b]4;1;rgb:cdcd/0000/0000\x07");
    EXPECT_EQ(f.ask("\x1b]11;?\x07"), "\x1b]11;rgb:1e1e/1e1e/1e1e\x07");
    // No cursor colour in the default configuration: the program gets no answer.
    EXPECT_EQ(f.ask("\x1b]12;?\x07"), "");
}

TEST(RepliesTest, ThemeCursorColourIsAnswered) {
    TerminalRuntimeConfig config;
    config.query_colors.cursor = Rgb{0xaa, 0xbb, 0xcc};
    ReplyFixture f(config);
    EXPECT_EQ(f.ask("\x1b]12;?\x07"), "\x1b]12;rgb:aaaa/bbbb/cccc\x07");
}

TEST(RepliesTest, StatusReportsAreWrittenBackAsTheEngineFormedThem) {
    ReplyFixture f;
    f.terminal->core()->feed_output("ab");
    // Positions count from 1: after "ab" the cursor stands in row 1, column 3.
    EXPECT_EQ(f.ask("\x1b[6n"), "\x1b[1;3R");
}

TEST(RepliesTest, TextAreaSizeUsesWholeCellPixels) {
    ReplyFixture f;
    // 8.6 x 17.2 pixel cells count as 8 x 17: 80 columns are 640 pixels, 24 lines 408.
    EXPECT_EQ(f.ask("\x1b[14t"), "\x1b[4;408;640t");
}

TEST(RepliesTest, ClipboardLoadAnswersOnlyWhenTheClipboardHoldsText) {
    // The brackets come from the event's own formatter, so "<hi>" shows that the reply passes
    // through it.
    const auto load = terminal_engine::Event(
        terminal_engine::event::ClipboardLoad{terminal_engine::ClipboardType::Clipboard,
                                              [](std::string_view text) { return "<" + std::string(text) + ">"; }});
    const terminal_engine::ColorTable table;
    const auto colors = TerminalQueryColors::defaults();
    const TerminalGeometry size{8, 16, 80, 24};
    EXPECT_EQ(reply_bytes_for_event(load, size, table, colors, [] { return std::optional<std::string>("hi"); }),
              "<hi>");
    EXPECT_EQ(reply_bytes_for_event(load, size, table, colors, [] { return std::optional<std::string>(); }),
              std::nullopt);
    EXPECT_EQ(reply_bytes_for_event(terminal_engine::event::Bell{}, size, table, colors, {}), std::nullopt);
}

TEST(RepliesTest, ProgramsCannotReadTheClipboard) {
    ReplyFixture f;
    // An empty reply alone would not tell whether the reader had been called; this flag does.
    bool read = false;
    EXPECT_EQ(f.ask("\x1b]52;c;?\x07",
                    [&] {
                        read = true;
                        return std::optional<std::string>("secret");
                    }),
              "");
    EXPECT_FALSE(read);
}

}  // namespace
}  // namespace terminal_ui::testing
