// Differential tests against tmux: the same bytes are shown in a tmux pane and fed to the engine; the visible
// text, the cursor and, after a width change, the reflowed lines (history included) must agree.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support.hpp"

namespace terminal_engine::testing {
namespace {

namespace fs = std::filesystem;

// Collects the command's standard output. A failed popen gives an empty string and the exit status
// is dropped, so callers see failure as missing or unexpected text.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    std::size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

// A newline ends a line rather than separating two, so "a\n\nb\n" gives "a", "" and "b" with no
// empty fourth entry. Text after the last newline is kept as a line of its own.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Applied to both sides of a comparison, so the two may differ in how many empty rows they report
// at the bottom. Empty lines higher up stay, which keeps a vertical shift visible as a mismatch.
std::vector<std::string> without_trailing_blank_lines(std::vector<std::string> lines) {
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// One tmux server on a private socket for the whole suite; every case gets its own session.
class TmuxOracle : public ::testing::Test {
protected:
    // A filled dir_ is what tells SetUp that tmux can be used, so both early returns leave it
    // empty. The directory template is an array because mkdtemp writes the final name into it.
    // Starting with /dev/null as the configuration keeps the user's own tmux settings out of the
    // results.
    static void SetUpTestSuite() {
        if (run("command -v tmux").empty()) return;
        char dir_template[] = "/tmp/engine-tmux-XXXXXX";
        if (!mkdtemp(dir_template)) return;
        dir_ = dir_template;
        socket_ = (dir_ / "socket").string();
        // A placeholder session keeps the server up between cases.
        run("tmux -S " + socket_ + " -f /dev/null new-session -d -s keep 'exec sleep 100000'");
    }
    // The server goes first because its socket lives in the directory being removed. Clearing dir_
    // matters as the statics are shared by the derived suites: a later suite that cannot set up
    // its own directory is then skipped instead of using a deleted path.
    static void TearDownTestSuite() {
        if (dir_.empty()) return;
        run("tmux -S " + socket_ + " kill-server 2>/dev/null");
        fs::remove_all(dir_);
        dir_.clear();
    }
    void SetUp() override {
        if (dir_.empty()) GTEST_SKIP() << "tmux is not available";
    }

    // The arguments pass through a shell, so callers must quote what it would interpret, such as
    // the '#{...}' format used for the cursor.
    std::string tmux(const std::string& args) { return run("tmux -S " + socket_ + " " + args); }

    // Shows `input` in a fresh pane of the given size. The pane's shell asks for a cursor report after the bytes,
    // so the report (and the signal that follows it) come only after tmux has parsed everything before it.
    std::string show(const std::string& input, std::size_t columns, std::size_t lines) {
        // The name serves as session name, file stem and wait-for channel at once. The counter is
        // not reset between suites, so a signal meant for one case cannot wake another.
        const std::string name = "case" + std::to_string(++counter_);
        const fs::path file = dir_ / (name + ".in");
        // The temporary stream is closed at the end of the statement, as is the script's below, so
        // both files are complete before the pane's shell opens them.
        std::ofstream(file, std::ios::binary) << input;
        const fs::path script = dir_ / (name + ".sh");
        // Raw mode with -opost leaves a bare "\n" in the input as a line feed without a carriage
        // return, and -echo keeps the cursor report from being drawn on the pane. The report ends
        // in R, so read stops there; its -d option is why the script runs under bash. The final
        // sleep keeps the pane open for capture.
        std::ofstream(script) << "stty raw -echo -opost\ncat " << file.string() << "\nprintf '\\033[6n'\n"
                              << "IFS= read -r -d R x\ntmux -S " << socket_ << " wait-for -S " << name
                              << "\nexec sleep 100000\n";
        // The session is detached, so -x and -y set its size instead of an attached client. The
        // signal may arrive before the wait below starts; tmux remembers it, and the wait then
        // returns at once.
        tmux("new-session -d -s " + name + " -x " + std::to_string(columns) + " -y " + std::to_string(lines) +
             " 'bash " + script.string() + "'");
        // Bounded, so a pane that never signals fails the comparison instead of hanging the run.
        run("timeout 30 tmux -S " + socket_ + " wait-for " + name);
        // The session is still running here; the caller captures from it by this name and then
        // kills it.
        return name;
    }

    static inline fs::path dir_;
    static inline std::string socket_;
    static inline int counter_ = 0;
};

// The name becomes part of the test name, so it must be unique within its table and use only
// letters, digits and underscores. The input is built from a C string and would end at the first
// NUL byte.
struct TmuxCase {
    const char* name;
    std::string input;
};

// Line drawing is left to the libvterm corpus: tmux's capture shows the charset's source letters, not the glyphs.
const TmuxCase kTmuxCases[] = {
    {"Wrapping", "The quick brown fox jumps over the lazy dog and keeps on running past the end"},
    {"Scrolling", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10"},
    {"CursorMoves", "\x1b[3;5Hx\x1b[2Ay\x1b[3Bz\x1b[4Dw\x1b[10Cv\x1b[Gu\x1b[4dt"},
    {"CursorMovesStopAtMargins", "\x1b[2;5r\x1b[3;1H\x1b[9Aa\x1b[9Bb\x1b[r"},
    {"Erase", "aaaaaaaaaa\r\nbbbbbbbbbb\r\ncccccccccc\x1b[2;5H\x1b[1K\x1b[3;3H\x1b[K\x1b[1;4H\x1b[1J\x1b[3;8H\x1b[2X"},
    {"ScrollRegion", "\x1b[2;4r\x1b[2;1Ha\r\nb\r\nc\r\nd\r\ne\x1b[1;1Htop\x1b[6;1Hbottom"},
    {"ReverseIndex", "\x1b[2;4r\x1b[2;1Ha\r\nb\r\nc\x1b[2;1H\x1bM\x1bMx"},
    {"InsertDeleteLines", "1\r\n2\r\n3\r\n4\r\n5\x1b[2;1H\x1b[2L\x1b[5;1H\x1b[M"},
    {"InsertDeleteInRegion", "1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[2;5r\x1b[3;1H\x1b[L\x1b[4;1H\x1b[2M"},
    {"InsertDeleteChars", "abcdefghij\x1b[1;3H\x1b[2@\x1b[1;8H\x1b[3P\x1b[2;1Hklmnop\x1b[2;2H\x1b[2X"},
    {"InsertMode", "abcdef\x1b[1;2H\x1b[4hXYZ\x1b[4l!"},
    {"Tabs", "a\tb\tc\r\n\x1b[5G\x1bH\r\tx"},
    {"WideCharacters", "\xe4\xb8\xad\xe6\x96\x87 text \xe6\xbc\xa2\xe5\xad\x97 and more \xe6\xbc\xa2\xe5\xad\x97!"},
    {"WideAtLineEnd",
     "abcdefghijklmnopqrs\xe4\xb8\xad"
     "x"},
    {"CombiningMarks", "e\xcc\x81 a\xcc\x8a n\xcc\x83"},
    {"SaveRestore",
     "ab\x1b"
     "7\x1b[4;4Hcd\x1b"
     "8ef"},
    {"OriginMode", "\x1b[2;5r\x1b[?6h\x1b[Hx\x1b[10;1Hy\x1b[?6l\x1b[Hz"},
    {"AltScreen", "primary\x1b[?1049halt text\x1b[?1049l!"},
    {"AltScreenKeepsMargins", "\x1b[2;4r\x1b[?1049h\x1b[2;1Ha\r\nb\r\nc\r\nd\r\ne\x1b[?1049l\x1b[3;1Hf\r\ng\r\nh"},
    {"AlignmentFillHomesAndResetsMargins", "\x1b[2;4r\x1b[3;3H\x1b#8x\x1b[4;1H\n\ny"},
    {"RepeatCharacter", "ab\x1b[5b"},
};

class TmuxScreen : public TmuxOracle, public ::testing::WithParamInterface<TmuxCase> {};

// Both screens start empty at 20 by 6. Everything needed from tmux is read before the session is
// killed, and the engine then runs on the same bytes.
TEST_P(TmuxScreen, SameTextAndCursor) {
    const auto& c = GetParam();
    constexpr std::size_t columns = 20;
    constexpr std::size_t lines = 6;
    const std::string pane = show(c.input, columns, lines);
    const auto theirs = split_lines(tmux("capture-pane -p -t " + pane));
    const auto cursor = tmux("display -p -t " + pane + " '#{cursor_y},#{cursor_x}'");
    tmux("kill-session -t " + pane);

    TestTerm t(columns, lines);
    t.feed(c.input);
    EXPECT_EQ(without_trailing_blank_lines(t.screen()), without_trailing_blank_lines(theirs));
    // tmux counts from zero and ends its answer with a newline, hence the one added here. The 77
    // characters of "Wrapping" fill three rows of 20 and leave 17 on the fourth, so both sides
    // should read "3,17\n".
    EXPECT_EQ(std::to_string(t.cursor().line) + "," + std::to_string(t.cursor().column) + "\n", cursor);
}

INSTANTIATE_TEST_SUITE_P(Corpus, TmuxScreen, ::testing::ValuesIn(kTmuxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Here columns is the width after the resize; the input is first shown at 20 columns.
struct ReflowCase {
    const char* name;
    std::string input;
    std::size_t columns;
};

class TmuxReflow : public TmuxOracle, public ::testing::WithParamInterface<ReflowCase> {};

// The input is laid out at the old width first and both sides are resized afterwards, so the test
// exercises reflow and not just wrapping at the new width. The height stays at 6.
TEST_P(TmuxReflow, SameLinesAfterWidthChange) {
    const auto& c = GetParam();
    constexpr std::size_t columns = 20;
    constexpr std::size_t lines = 6;
    const std::string pane = show(c.input, columns, lines);
    tmux("resize-window -t " + pane + " -x " + std::to_string(c.columns) + " -y " + std::to_string(lines));
    // "-S -" starts at the oldest history line and "-E -" ends at the last visible one, matching
    // the range from topmost_line() to bottommost_line() below.
    const auto theirs = split_lines(tmux("capture-pane -p -S - -E - -t " + pane));
    tmux("kill-session -t " + pane);

    TestTerm t(columns, lines);
    t.feed(c.input);
    t.term.resize(TerminalSize{0, 0, static_cast<std::uint16_t>(c.columns), static_cast<std::uint16_t>(lines)});
    std::vector<std::string> ours;
    const Grid& g = t.term.grid();
    for (std::int32_t line = g.topmost_line(); line <= g.bottommost_line(); ++line) ours.push_back(t.line(line));
    EXPECT_EQ(without_trailing_blank_lines(ours), without_trailing_blank_lines(theirs));
}

// The 43-character sentence takes three rows at 20 columns, seven at 7 and two at 33. In the
// history cases the 31-character line takes two rows, so nine rows meet a screen of six and three
// scroll off before the resize. At 5 columns "ab" and one wide character fill four cells; the next
// wide one does not fit in the fifth and must wrap.
const ReflowCase kReflowCases[] = {
    {"NarrowLongLine", "The quick brown fox jumps over the lazy dog\r\n$ ", 7},
    {"WidenWrappedLine", "The quick brown fox jumps over the lazy dog\r\n$ ", 33},
    {"NarrowWithHistory", "line one is long enough to wrap\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n$ ", 9},
    {"WidenWithHistory", "line one is long enough to wrap\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n$ ", 40},
    {"NarrowWideCharacters", "ab\xe4\xb8\xad\xe6\x96\x87\xe6\xbc\xa2\xe5\xad\x97 cd\r\n", 5},
};

INSTANTIATE_TEST_SUITE_P(Corpus, TmuxReflow, ::testing::ValuesIn(kReflowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Decodes the canonical SGR tmux writes in "capture-pane -e" output, independently of the engine's own SGR code,
// for ASCII lines: one cell per character.
std::vector<std::vector<Cell>> decode_tmux_capture(const std::string& capture) {
    // Starts with one line so that lines.back() is valid from the first character. A capture
    // ending in a newline therefore yields one extra, empty line.
    std::vector<std::vector<Cell>> lines(1);
    // The pen is not reset at a newline, so an attribute set on one line carries into the next
    // until a sequence changes it.
    Cell pen;
    // Called with i on the 38 or 48, and leaves i on the last number it used so that the caller's
    // ++i reaches the next code. For 38;5;196 i moves by 2 and the index is 196; for 48;2;1;2;3 it
    // moves by 4. Without this the 5 would be read again as blink. An incomplete or unknown form
    // leaves i alone and gives a default Color.
    auto colour = [](const std::vector<int>& p, std::size_t& i) {
        if (i + 2 < p.size() && p[i + 1] == 5) {
            i += 2;
            return Color::make_indexed(static_cast<std::uint8_t>(p[i]));
        }
        if (i + 4 < p.size() && p[i + 1] == 2) {
            const Rgb rgb{static_cast<std::uint8_t>(p[i + 2]), static_cast<std::uint8_t>(p[i + 3]),
                          static_cast<std::uint8_t>(p[i + 4])};
            i += 4;
            return Color::make_rgb(rgb);
        }
        return Color{};
    };
    for (std::size_t k = 0; k < capture.size(); ++k) {
        const char ch = capture[k];
        if (ch == '\n') {
            lines.emplace_back();
            continue;
        }
        if (ch != '\x1b') {
            Cell cell = pen;
            // The cast stops a byte above 127 from being sign-extended into a huge code point.
            cell.ch = static_cast<unsigned char>(ch);
            lines.back().push_back(cell);
            continue;
        }
        // ESC [ params m, where "4:n" is an underline style.
        std::vector<int> params;
        // Runs parallel to params: both get one entry per code, with -1 where no colon followed.
        // "4:3;31" gives params 4, 31 and styles 3, -1.
        std::vector<int> styles;
        // Skips the escape and the bracket.
        std::size_t j = k + 2;
        int value = 0;
        int style = -1;
        for (; j < capture.size() && capture[j] != 'm'; ++j) {
            const char c = capture[j];
            if (c >= '0' && c <= '9') {
                (style >= 0 ? style : value) = (style >= 0 ? style : value) * 10 + (c - '0');
            } else if (c == ':') {
                style = 0;
            } else if (c == ';') {
                params.push_back(value);
                styles.push_back(style);
                value = 0;
                style = -1;
            }
        }
        // The last code ends at 'm' and not at ';', so it is stored here. For "ESC[m" this stores
        // a single 0, which resets the pen.
        params.push_back(value);
        styles.push_back(style);
        // Leaves k on the 'm', which the outer loop's increment then passes. If there was no 'm',
        // j equals the size and decoding ends.
        k = j;
        for (std::size_t i = 0; i < params.size(); ++i) {
            // Codes apply from left to right, so those after a 0 build on a fresh pen. Flags are
            // added one by one and cleared by 0 alone; a code without a branch is ignored. Bright
            // colours follow the eight normal ones: 93 becomes 11 and 104 becomes 12.
            const int p = params[i];
            if (p == 0)
                pen = Cell{};
            else if (p == 1)
                pen.flags |= flag::kBold;
            else if (p == 2)
                pen.flags |= flag::kDim;
            else if (p == 3)
                pen.flags |= flag::kItalic;
            else if (p == 4) {
                // Indexed by the number after the colon. A plain 4 has style -1 and takes entry 1,
                // 4:3 takes the undercurl, and 4:0 adds nothing. The remainder keeps the index
                // inside the six entries.
                const std::uint16_t by_style[] = {0,
                                                  flag::kUnderline,
                                                  flag::kDoubleUnderline,
                                                  flag::kUndercurl,
                                                  flag::kDottedUnderline,
                                                  flag::kDashedUnderline};
                pen.flags |= by_style[styles[i] < 0 ? 1 : styles[i] % 6];
            } else if (p == 5)
                pen.flags |= flag::kBlink;
            else if (p == 7)
                pen.flags |= flag::kInverse;
            else if (p == 8)
                pen.flags |= flag::kHidden;
            else if (p == 9)
                pen.flags |= flag::kStrikeout;
            else if (p >= 30 && p <= 37)
                pen.fg = Color::make_named(static_cast<std::uint16_t>(p - 30));
            else if (p == 38)
                pen.fg = colour(params, i);
            else if (p == 39)
                pen.fg = kDefaultForeground;
            else if (p >= 40 && p <= 47)
                pen.bg = Color::make_named(static_cast<std::uint16_t>(p - 40));
            else if (p == 48)
                pen.bg = colour(params, i);
            else if (p == 49)
                pen.bg = kDefaultBackground;
            else if (p >= 90 && p <= 97)
                pen.fg = Color::make_named(static_cast<std::uint16_t>(p - 90 + 8));
            else if (p >= 100 && p <= 107)
                pen.bg = Color::make_named(static_cast<std::uint16_t>(p - 100 + 8));
        }
    }
    return lines;
}

// Attributes and colours against tmux's capture with escapes: every cell up to the last visible character of each
// line must match. (tmux drops trailing blanks even when they are coloured, so those are not compared.)
class TmuxAttributes : public TmuxOracle, public ::testing::WithParamInterface<TmuxCase> {};

// The engine parses the raw input, while the decoder sees only the sequences tmux wrote after
// parsing that input itself. The two sides thus share no SGR code, and a mistake in one shows up
// as a difference.
TEST_P(TmuxAttributes, SameAttributesAndColours) {
    const auto& c = GetParam();
    constexpr std::size_t columns = 30;
    constexpr std::size_t lines = 4;
    const std::string pane = show(c.input, columns, lines);
    const auto theirs = decode_tmux_capture(tmux("capture-pane -p -e -t " + pane));
    tmux("kill-session -t " + pane);

    TestTerm ours(columns, lines);
    ours.feed(c.input);
    for (std::int32_t line = 0; line < static_cast<std::int32_t>(lines); ++line) {
        const Row& row = ours.term.grid()[line];
        // Becomes one past the last cell that is not a space, so an all-blank line gives 0 and
        // compares nothing.
        std::size_t end = columns;
        while (end > 0 && row[end - 1].ch == U' ') --end;
        const auto& their_row = theirs.at(static_cast<std::size_t>(line));
        // Stops the test before the loop below could index past the end of a shorter tmux row.
        ASSERT_GE(their_row.size(), end) << "line " << line;
        for (std::size_t col = 0; col < end; ++col) {
            const Cell& a = row[col];
            const Cell& b = their_row[col];
            EXPECT_EQ(a.ch, b.ch) << "line " << line << " column " << col;
            // The mask drops engine flags outside the pen's attributes, since the decoder sets
            // none but those that come from SGR codes.
            EXPECT_EQ(a.flags & flag::kPenMask, b.flags) << "line " << line << " column " << col;
            EXPECT_EQ(a.fg, b.fg) << "line " << line << " column " << col;
            EXPECT_EQ(a.bg, b.bg) << "line " << line << " column " << col;
        }
    }
}

// The inputs mix semicolon and colon forms and switch single attributes off again. In
// "BrightColoursAcrossLines" 22;39 drops the foreground colour but not the background, so "line"
// must still have background 12.
const TmuxCase kAttributeCases[] = {
    {"BoldAndNamedColours", "a\x1b[1;31mbold red\x1b[0m \x1b[32;43mgreen\x1b[39;49m plain"},
    {"IndexedAndRgb", "\x1b[38;5;196;48;2;1;2;3mx\x1b[0m \x1b[38:2::10:20:30my\x1b[48:5:17mz\x1b[m"},
    {"Styles", "\x1b[3mit\x1b[23m \x1b[4:3mcurl\x1b[24m \x1b[21mdbl\x1b[24m \x1b[9;7mrv\x1b[2;5mdim\x1b[m"},
    {"BrightColoursAcrossLines", "q\x1b[93;104mbright\r\nnext\x1b[22;39mline\x1b[m"},
    {"HiddenText", "\x1b[8msecret\x1b[28m shown"},
};

INSTANTIATE_TEST_SUITE_P(Corpus, TmuxAttributes, ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace terminal_engine::testing
