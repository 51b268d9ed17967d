// The colour table: set, reset and queried by programs.

#include "terminal_engine/colors.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace terminal_engine::testing {
namespace {

// Checks how colour specifications are parsed and how escape sequences change or query a
// terminal's colour table. An entry without a value means no program has set that colour, so a
// reset is checked as the value going away. Queries are not answered by the terminal itself: each
// raises a ColorRequest event, whose format() turns a colour supplied by the receiver into the
// reply.
TEST(ColorSpec, ParsesX11Forms) {
    struct Case {
        const char* spec;
        std::optional<Rgb> rgb;
    };
    // The two notations treat short channels differently. After rgb: a value is scaled to its
    // digit count, so 8 becomes 8 * 255 / 15 = 136; after # the digits are the high bits, so 8
    // becomes 0x80 = 128 and f becomes 240. Five digits cannot be split into three equal channels.
    const Case cases[] = {
        {"rgb:ff/00/80", Rgb{255, 0, 128}},
        {"rgb:f/0/8", Rgb{255, 0, 136}},
        {"rgb:ffff/0000/8080", Rgb{255, 0, 128}},
        {"rgb:fff/000/888", Rgb{255, 0, 136}},
        {"#ff0080", Rgb{255, 0, 128}},
        {"#f08", Rgb{240, 0, 128}},
        {"#ffff00008080", Rgb{255, 0, 128}},
        {"rgb:ff/00", std::nullopt},
        {"rgb:gg/00/00", std::nullopt},
        {"rgb:fffff/0/0", std::nullopt},
        {"#12345", std::nullopt},
        {"red", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_color_spec(c.spec), c.rgb) << c.spec;
}

TEST(ColorTableTest, Osc4SetsAndOsc104Resets) {
    TestTerm t(10, 2);
    t.feed("\x1b]4;1;#102030;200;rgb:ff/ff/ff\x07");
    EXPECT_EQ(t.term.colors()[1], (Rgb{0x10, 0x20, 0x30}));
    EXPECT_EQ(t.term.colors()[200], (Rgb{255, 255, 255}));
    t.feed("\x1b]104;1\x07");
    EXPECT_FALSE(t.term.colors()[1].has_value());
    EXPECT_TRUE(t.term.colors()[200].has_value());
    t.feed("\x1b]104\x07");
    EXPECT_FALSE(t.term.colors()[200].has_value());
}

TEST(ColorTableTest, DynamicColoursSetResetAndCascade) {
    TestTerm t(10, 2);
    // Extra specifications move on to the next dynamic colour: the first sets 10, the second 11,
    // the third 12.
    t.feed("\x1b]10;#010203;#040506;#070809\x07");
    EXPECT_EQ(t.term.colors()[named::kForeground], (Rgb{1, 2, 3}));
    EXPECT_EQ(t.term.colors()[named::kBackground], (Rgb{4, 5, 6}));
    EXPECT_EQ(t.term.colors()[named::kCursor], (Rgb{7, 8, 9}));
    t.feed("\x1b]110\x07");
    EXPECT_FALSE(t.term.colors()[named::kForeground].has_value());
    t.feed("\x1b]111\x07\x1b]112\x07");
    EXPECT_FALSE(t.term.colors()[named::kBackground].has_value());
    EXPECT_FALSE(t.term.colors()[named::kCursor].has_value());
}

TEST(ColorTableTest, InvalidIndexOrSpecChangesNothing) {
    TestTerm t(10, 2);
    t.feed("\x1b]4;256;#ffffff\x07\x1b]4;1;bogus\x07\x1b]4;x;#ffffff\x07");
    // Scans the whole table, so a rejected write landing in another slot would show up too.
    for (std::size_t i = 0; i < named::kCount; ++i) EXPECT_FALSE(t.term.colors()[i].has_value()) << i;
}

TEST(ColorQueries, RequestsCarryIndexAndFormatReplyWithSameTerminator) {
    struct Case {
        const char* query;
        std::size_t index;
        const char* reply;
    };
    const Case cases[] = {
        {"\x1b]4;1;?\x07", 1, "\x1b]4;1;rgb:cdcd/0000/0000\x07"},
        {"\x1b]4;196;?\x1b\\", 196, "\x1b]4;196;rgb:cdcd/0000/0000\x1b\\"},
        {"\x1b]10;?\x07", named::kForeground, "\x1b]10;rgb:cdcd/0000/0000\x07"},
        {"\x1b]11;?\x07", named::kBackground, "\x1b]11;rgb:cdcd/0000/0000\x07"},
        {"\x1b]12;?\x1b\\", named::kCursor, "\x1b]12;rgb:cdcd/0000/0000\x1b\\"},
    };
    for (const auto& c : cases) {
        TestTerm t(10, 2);
        t.feed(c.query);
        const auto requests = t.events_of<event::ColorRequest>();
        // Adding 1 skips the ESC byte in the message; the assertion stops the test before
        // requests[0] is read from an empty list.
        ASSERT_EQ(requests.size(), 1u) << c.query + 1;
        EXPECT_EQ(requests[0].index, c.index);
        // Each 8-bit channel is written twice to make 16 bits: 0xcd becomes cdcd.
        EXPECT_EQ(requests[0].format(Rgb{0xcd, 0, 0}), c.reply);
    }
}

TEST(ColorQueries, SeveralQueriesInOneSequence) {
    TestTerm t(10, 2);
    t.feed("\x1b]4;1;?;2;?\x07\x1b]10;?;?\x07");
    const auto requests = t.events_of<event::ColorRequest>();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].index, 1u);
    EXPECT_EQ(requests[1].index, 2u);
    EXPECT_EQ(requests[2].index, named::kForeground);
    EXPECT_EQ(requests[3].index, named::kBackground);
    // The second ? after 10 asks for the background, so its reply carries 11.
    EXPECT_EQ(requests[3].format(Rgb{1, 2, 3}), "\x1b]11;rgb:0101/0202/0303\x07");
}

}  // namespace
}  // namespace terminal_engine::testing
