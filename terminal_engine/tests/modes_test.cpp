// Modes programs set and query, replies written back, and the events the engine raises.

#include <gtest/gtest.h>

#include "support.hpp"

namespace terminal_engine::testing {
namespace {

// Sends control sequences to a TestTerm and compares the modes, cursor style and keyboard flags
// they leave, the replies written back and the events raised. Mode switching and simple replies
// run from tables, one named test per row; behaviour that depends on several steps has its own
// test. Replies and events pile up across feed() calls until they are cleared, so a test either
// expects the whole sequence or clears them in between.
struct ModeCase {
    const char* name;
    std::string set;
    std::string reset;
    TermMode mode;
    std::uint16_t number;
    bool dec;
};

class ModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeTest, SetResetAndReportedByDecrqm) {
    const auto& c = GetParam();
    TestTerm t(10, 3);
    // Private modes carry a ? in both the query and the reply, ANSI modes do not. In the reply 1
    // means set and 2 means reset.
    const std::string query = std::string(c.dec ? "\x1b[?" : "\x1b[") + std::to_string(c.number) + "$p";
    const std::string prefix = std::string(c.dec ? "\x1b[?" : "\x1b[") + std::to_string(c.number) + ";";
    // Setting before resetting makes the test work the same whether or not the mode is on in a new
    // terminal.
    t.feed(c.set);
    EXPECT_TRUE(contains(t.term.mode(), c.mode));
    t.feed(query);
    EXPECT_EQ(t.replies(), prefix + "1$y");
    // Drops the first reply, so the second comparison sees only the answer given after the reset.
    t.events->clear();
    t.feed(c.reset);
    EXPECT_FALSE(contains(t.term.mode(), c.mode));
    t.feed(query);
    EXPECT_EQ(t.replies(), prefix + "2$y");
}

// The mode number appears in the set string, the reset string and the number field, and all three
// have to agree. The last two rows are ANSI modes and so have no ? in their sequences.
const ModeCase kModeCases[] = {
    {"Decckm", "\x1b[?1h", "\x1b[?1l", TermMode::AppCursor, 1, true},
    {"Origin", "\x1b[?6h", "\x1b[?6l", TermMode::Origin, 6, true},
    {"Autowrap", "\x1b[?7h", "\x1b[?7l", TermMode::LineWrap, 7, true},
    {"CursorBlink", "\x1b[?12h", "\x1b[?12l", TermMode::BlinkingCursor, 12, true},
    {"ShowCursor", "\x1b[?25h", "\x1b[?25l", TermMode::ShowCursor, 25, true},
    {"AltScreen", "\x1b[?1049h", "\x1b[?1049l", TermMode::AltScreen, 1049, true},
    {"MouseClick", "\x1b[?1000h", "\x1b[?1000l", TermMode::MouseReportClick, 1000, true},
    {"MouseDrag", "\x1b[?1002h", "\x1b[?1002l", TermMode::MouseDrag, 1002, true},
    {"MouseMotion", "\x1b[?1003h", "\x1b[?1003l", TermMode::MouseMotion, 1003, true},
    {"Focus", "\x1b[?1004h", "\x1b[?1004l", TermMode::FocusInOut, 1004, true},
    {"Utf8Mouse", "\x1b[?1005h", "\x1b[?1005l", TermMode::Utf8Mouse, 1005, true},
    {"SgrMouse", "\x1b[?1006h", "\x1b[?1006l", TermMode::SgrMouse, 1006, true},
    {"BracketedPaste", "\x1b[?2004h", "\x1b[?2004l", TermMode::BracketedPaste, 2004, true},
    {"Insert", "\x1b[4h", "\x1b[4l", TermMode::Insert, 4, false},
    {"LineFeedNewLine", "\x1b[20h", "\x1b[20l", TermMode::LineFeedNewLine, 20, false},
};

// The name field becomes part of the test name, so GoogleTest needs it to be unique in the table
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Modes, ModeTest, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Modes, UnknownModeReportedAsNotRecognised) {
    TestTerm t(10, 3);
    // An unknown mode still gets an answer, with 0 as its state, and the reply keeps the ? only
    // where the query had one.
    t.feed("\x1b[?9999$p\x1b[77$p");
    EXPECT_EQ(t.replies(), "\x1b[?9999;0$y\x1b[77;0$y");
}

TEST(Modes, MouseReportingLevelsExcludeEachOther) {
    TestTerm t(10, 3);
    // The later mode replaces the earlier one instead of adding to it, and each of the two
    // switches raises its own MouseCursorDirty.
    t.feed("\x1b[?1000h\x1b[?1003h");
    EXPECT_FALSE(contains(t.term.mode(), TermMode::MouseReportClick));
    EXPECT_TRUE(contains(t.term.mode(), TermMode::MouseMotion));
    EXPECT_EQ(t.events_of<event::MouseCursorDirty>().size(), 2u);
}

TEST(Modes, SeveralModesInOneSequence) {
    TestTerm t(10, 3);
    t.feed("\x1b[?1;2004;1006h");
    EXPECT_TRUE(contains(t.term.mode(), TermMode::AppCursor | TermMode::BracketedPaste | TermMode::SgrMouse));
}

struct ReplyCase {
    const char* name;
    std::string input;
    std::string reply;
};

class ReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTest, WritesReplyBack) {
    const auto& c = GetParam();
    TestTerm t(20, 5);
    t.feed(c.input);
    EXPECT_EQ(t.replies(), c.reply);
}

// With origin mode on, positions count from the top of the scroll region: with the region on rows
// 2 to 4, a cursor sent to 2;3 stands on screen row 3 but is reported as 2;3. The size report
// gives rows before columns, the reverse of the TestTerm arguments, so 20 by 5 becomes 5;20.
const ReplyCase kReplyCases[] = {
    {"PrimaryDeviceAttributes", "\x1b[c", "\x1b[?6c"},
    {"PrimaryDeviceAttributesZero", "\x1b[0c", "\x1b[?6c"},
    {"SecondaryDeviceAttributes", "\x1b[>c", "\x1b[>0;10;1c"},
    {"StatusReport", "\x1b[5n", "\x1b[0n"},
    {"CursorPositionReport", "\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
    {"CursorPositionReportOrigin", "\x1b[2;4r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
    {"CursorPositionReportPrivate", "\x1b[2;2H\x1b[?6n", "\x1b[?2;2R"},
    {"TextAreaCells", "\x1b[18t", "\x1b[8;5;20t"},
    {"NothingForUnknown", "\x1b[99n", ""},
};

INSTANTIATE_TEST_SUITE_P(Replies, ReplyTest, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Replies, TextAreaPixelsComeFromTheOwner) {
    TestTerm t(20, 5);
    t.feed("\x1b[14t\x1b[16t");
    const auto requests = t.events_of<event::TextAreaSizeRequest>();
    ASSERT_EQ(requests.size(), 2u);
    // Five lines and twenty columns of cells 8 wide and 17 high: 5 * 17 = 85 and 20 * 8 = 160.
    // Both replies put height before width.
    const WindowSize size{5, 20, 8, 17};
    EXPECT_EQ(requests[0].format(size), "\x1b[4;85;160t");
    EXPECT_EQ(requests[1].format(size), "\x1b[6;17;8t");
}

TEST(CursorStyleTest, DecscusrShapesAndDefault) {
    struct Case {
        const char* seq;
        CursorStyle style;
    };
    // Odd numbers blink and even ones are steady, in the pairs block, underline and beam. The last
    // row expects the configured default after 0.
    const Case cases[] = {
        {"\x1b[1 q", {CursorShape::Block, true}},         {"\x1b[2 q", {CursorShape::Block, false}},
        {"\x1b[3 q", {CursorShape::Underline, true}},     {"\x1b[4 q", {CursorShape::Underline, false}},
        {"\x1b[5 q", {CursorShape::Beam, true}},          {"\x1b[6 q", {CursorShape::Beam, false}},
        {"\x1b[6 q\x1b[0 q", {CursorShape::Beam, false}},
    };
    for (const auto& c : cases) {
        Config config;
        config.default_cursor_style = CursorStyle{CursorShape::Beam, false};
        TestTerm t(10, 2, config);
        t.feed(c.seq);
        // Adding 2 skips ESC and [ so that the failure message stays readable.
        EXPECT_EQ(t.term.cursor_style(), c.style) << c.seq + 2;
    }
}

TEST(CursorStyleTest, HiddenWhileDectcemOffAndBlinkChangeReported) {
    TestTerm t(10, 2);
    t.feed("\x1b[?25l");
    EXPECT_EQ(t.term.cursor_style().shape, CursorShape::Hidden);
    t.feed("\x1b[?25h\x1b[1 q");
    EXPECT_EQ(t.term.cursor_style().shape, CursorShape::Block);
    EXPECT_EQ(t.events_of<event::CursorBlinkingChange>().size(), 1u);
}

TEST(KittyKeyboard, FlagStackPushPopSetQuery) {
    Config config;
    config.kitty_keyboard = true;
    TestTerm t(10, 2, config);
    // Every query's reply is collected and compared once at the end, so the order of these steps
    // fixes the order of the expected string.
    t.feed("\x1b[?u");
    t.feed("\x1b[>1u\x1b[?u");
    EXPECT_TRUE(contains(t.term.mode(), TermMode::DisambiguateEscCodes));
    t.feed("\x1b[>31u\x1b[?u");
    EXPECT_TRUE(contains(t.term.mode(), kKittyKeyboardModes));
    // The 3 after the semicolon asks for the given bits to be cleared: 31 without 8 is 23.
    t.feed("\x1b[=8;3u\x1b[?u");  // clear "report all keys" on the top entry
    t.feed("\x1b[=2;2u\x1b[?u");  // union: already set
    // With no second number the flags are replaced. The = forms edit the top entry without
    // pushing, so the stack still holds two entries and the next pop uncovers the 1.
    t.feed("\x1b[=4u\x1b[?u");    // replace
    t.feed("\x1b[<u\x1b[?u");     // back to the first push
    t.feed("\x1b[<5u\x1b[?u");    // popping past the bottom empties the stack
    EXPECT_EQ(t.replies(), "\x1b[?0u\x1b[?1u\x1b[?31u\x1b[?23u\x1b[?23u\x1b[?4u\x1b[?1u\x1b[?0u");
    EXPECT_FALSE(contains(t.term.mode(), TermMode::DisambiguateEscCodes));
}

TEST(KittyKeyboard, EachScreenHasItsOwnStack) {
    Config config;
    config.kitty_keyboard = true;
    TestTerm t(10, 2, config);
    t.feed("\x1b[>1u\x1b[?1049h");
    EXPECT_EQ(t.term.keyboard_flags(), 0);
    t.feed("\x1b[>8u");
    EXPECT_EQ(t.term.keyboard_flags(), 8);
    t.feed("\x1b[?1049l");
    EXPECT_EQ(t.term.keyboard_flags(), 1);
    // Leaving the alternate screen did not empty its stack: the 8 pushed there is back on return.
    t.feed("\x1b[?1049h");
    EXPECT_EQ(t.term.keyboard_flags(), 8);
}

TEST(KittyKeyboard, IgnoredWhenNotEnabledAndCsiURestoresCursor) {
    TestTerm t(10, 2);
    t.feed("\x1b[>1u\x1b[?u");
    EXPECT_EQ(t.term.keyboard_flags(), 0);
    EXPECT_EQ(t.replies(), "");
    // A plain CSI u, without a marker such as > or ?, restores the cursor saved by CSI s. Row 2,
    // column 3 counted from one is Point{1, 2}.
    t.feed("\x1b[2;3H\x1b[s\x1b[H\x1b[u");
    EXPECT_EQ(t.cursor(), (Point{1, 2}));
}

TEST(Events, TitleBellAndReset) {
    TestTerm t(10, 2);
    // The parser splits the text at each semicolon, so the title "a;b" has to be put together
    // again. The first BEL only ends its sequence; the one after the ST stands alone and is the
    // single bell expected.
    t.feed("\x1b]0;first\x07\x1b]2;a;b\x1b\\\x07");
    const auto titles = t.events_of<event::Title>();
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].title, "first");
    EXPECT_EQ(titles[1].title, "a;b");
    EXPECT_EQ(t.events_of<event::Bell>().size(), 1u);
    // 22t saves the current title "a;b" and 23t restores it, which raises another Title event.
    t.feed("\x1b[22t\x1b]2;pushed\x07\x1b[23t");
    EXPECT_EQ(t.events_of<event::Title>().back().title, "a;b");
    // The literal is split because c is a hex digit: written together, \x1bc would be read as one
    // escape.
    t.feed(
        "\x1b"
        "c");
    EXPECT_EQ(t.events_of<event::ResetTitle>().size(), 1u);
}

TEST(Events, InvalidUtf8TitleIsRepaired) {
    TestTerm t(10, 2);
    t.feed(
        "\x1b]2;a\xff"
        "b\x07");
    EXPECT_EQ(t.events_of<event::Title>().at(0).title,
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Events, OverlongTitleIsCutAtACharacterBoundary) {
    TestTerm t(10, 2);
    std::string title(4095, 'a');
    title += "\xe2\x82\xac";  // a three-byte character straddling the limit
    title += std::string(100, 'b');
    // The three-byte character takes bytes 4096 to 4098. A cut inside it has to back up to 4095
    // bytes, and nothing after it is kept.
    t.feed("\x1b]2;" + title + "\x07");
    EXPECT_EQ(t.events_of<event::Title>().at(0).title, std::string(4095, 'a'));
}

TEST(Events, ExitReportedOnce) {
    TestTerm t(10, 2);
    t.term.exit();
    t.term.exit();
    EXPECT_EQ(t.events_of<event::Exit>().size(), 1u);
    EXPECT_TRUE(t.term.is_exited());
}

TEST(Clipboard, StoreDecodesBase64AndLoadIsRefusedByDefault) {
    TestTerm t(10, 2);
    // The letter picks the target: c is the clipboard, p the selection. The ? asks to read the
    // clipboard, which raises no event under the default configuration.
    t.feed("\x1b]52;c;aGVsbG8=\x07\x1b]52;p;d29ybGQ=\x07\x1b]52;c;?\x07");
    const auto stores = t.events_of<event::ClipboardStore>();
    ASSERT_EQ(stores.size(), 2u);
    EXPECT_EQ(stores[0].text, "hello");
    EXPECT_EQ(stores[0].clipboard, ClipboardType::Clipboard);
    EXPECT_EQ(stores[1].text, "world");
    EXPECT_EQ(stores[1].clipboard, ClipboardType::Selection);
    EXPECT_TRUE(t.events_of<event::ClipboardLoad>().empty());
}

TEST(Clipboard, MalformedDataIgnored) {
    TestTerm t(10, 2);
    // The second payload is valid base64 but decodes to the single byte 0xff.
    t.feed("\x1b]52;c;!!!\x07\x1b]52;c;/w==\x07\x1b]52;c\x07");  // not base64; not UTF-8; no data
    EXPECT_TRUE(t.events_of<event::ClipboardStore>().empty());
}

TEST(Clipboard, LoadFormatterWhenPasteAllowed) {
    Config config;
    config.osc52 = Osc52::CopyPaste;
    TestTerm t(10, 2, config);
    t.feed("\x1b]52;c;?\x1b\\");
    const auto loads = t.events_of<event::ClipboardLoad>();
    ASSERT_EQ(loads.size(), 1u);
    // The formatter encodes the text and ends the reply with the terminator of the query, here ST.
    EXPECT_EQ(loads[0].format("hi"), "\x1b]52;c;aGk=\x1b\\");
}

TEST(Clipboard, OverlongStoreIsSwallowedNotPrinted) {
    TestTerm t(10, 2, {}, {}, 32);
    // A run of 200 A's is valid base64, so the payload is dropped for its length alone. Finding
    // just "ok" on the first line shows that none of it leaked onto the screen.
    t.feed("\x1b]52;c;" + std::string(200, 'A') + "\x07ok");
    EXPECT_TRUE(t.events_of<event::ClipboardStore>().empty());
    EXPECT_EQ(t.line(0), "ok");
}

}  // namespace
}  // namespace terminal_engine::testing
