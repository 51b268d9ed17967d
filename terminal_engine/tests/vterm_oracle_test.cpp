// Differential tests against libvterm: for streams both engines understand, the visible text and the cursor must
// agree. libvterm lacks much of what the engine does (history, reflow, modes), so only text and cursor count.

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>

#include "support.hpp"
#include "terminal_engine/char_width.hpp"

namespace terminal_engine::testing {
namespace {

struct Snapshot {
    std::vector<std::string> lines;
    int cursor_line = 0;
    int cursor_column = 0;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
    os << "cursor " << s.cursor_line << "," << s.cursor_column << "\n";
    for (const auto& l : s.lines) os << "|" << l << "|\n";
    return os;
}

// `blank_last_column` lists rows whose last column the engine left as the placeholder of a wide character that
// wrapped; libvterm leaves whatever was there before, so that cell is not compared.
Snapshot run_vterm(std::size_t columns, std::size_t lines, std::string_view input,
                   const std::vector<bool>& blank_last_column = {}) {
    VTerm* vt = vterm_new(static_cast<int>(lines), static_cast<int>(columns));
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, input.data(), input.size());
    Snapshot out;
    for (int row = 0; row < static_cast<int>(lines); ++row) {
        std::u32string text;
        for (int col = 0; col < static_cast<int>(columns); ++col) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
            if (col + 1 == static_cast<int>(columns) && static_cast<std::size_t>(row) < blank_last_column.size() &&
                blank_last_column[static_cast<std::size_t>(row)]) {
                text.push_back(U' ');
                continue;
            }
            // The right half of a wide character is skipped with its left half below; one met here lost its left
            // half to an erase, which libvterm leaves behind and shows as a blank.
            if (cell.chars[0] == 0xffffffff) {
                text.push_back(U' ');
                continue;
            }
            if (cell.chars[0] == 0) {
                text.push_back(U' ');
                continue;
            }
            // A left half whose right half was overwritten: libvterm keeps it (and then reports it one cell
            // wide), the engine blanks both halves as xterm does.
            if (cell.width == 1 && char_width(cell.chars[0]) == 2) {
                text.push_back(U' ');
                continue;
            }
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) text.push_back(cell.chars[i]);
            // libvterm derives the width from the next cell, so a narrow character over a wide one's left half
            // reads as wide; only a truly wide character owns the next cell.
            if (cell.width == 2 && char_width(cell.chars[0]) == 2) ++col;
        }
        while (!text.empty() && text.back() == U' ') text.pop_back();
        out.lines.push_back(to_utf8(text));
    }
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    out.cursor_line = pos.row;
    out.cursor_column = pos.col;
    vterm_free(vt);
    return out;
}

Snapshot run_engine(std::size_t columns, std::size_t lines, std::string_view input,
                    std::vector<bool>* wide_placeholders = nullptr) {
    TestTerm t(columns, lines);
    t.feed(input);
    if (wide_placeholders) {
        for (std::int32_t line = 0; line < static_cast<std::int32_t>(lines); ++line)
            wide_placeholders->push_back(t.term.grid()[line][columns - 1].has(flag::kLeadingWideCharSpacer));
    }
    return Snapshot{t.screen(), t.cursor().line, static_cast<int>(t.cursor().column)};
}

struct OracleCase {
    const char* name;
    std::string input;
};

class VtermOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(VtermOracle, SameTextAndCursor) {
    const auto& c = GetParam();
    EXPECT_EQ(run_engine(20, 6, c.input), run_vterm(20, 6, c.input));
}

const OracleCase kOracleCases[] = {
    {"Wrapping", "The quick brown fox jumps over the lazy dog and keeps running"},
    {"ScrollingOff", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9"},
    {"CursorMoves", "\x1b[3;5Hx\x1b[2Ay\x1b[3Bz\x1b[4Dw\x1b[10Cv\x1b[Gu\x1b[4dt"},
    {"EraseVariants", "aaaaaaaaaa\r\nbbbbbbbbbb\r\ncccccccccc\x1b[2;5H\x1b[1K\x1b[3;3H\x1b[K\x1b[1;4H\x1b[1J"},
    {"EraseBelowAndAll", "xxxxxxxxx\r\nyyyyyyyyy\x1b[1;4H\x1b[J\x1b[2;1Hzz\x1b[2J"},
    {"ScrollRegion", "\x1b[2;4r\x1b[2;1Ha\r\nb\r\nc\r\nd\r\ne\x1b[1;1Htop\x1b[6;1Hbottom"},
    {"ScrollRegionReverseIndex", "\x1b[2;4r\x1b[2;1Ha\r\nb\r\nc\x1b[2;1H\x1bM\x1bMx"},
    {"InsertDeleteLines", "1\r\n2\r\n3\r\n4\r\n5\x1b[2;1H\x1b[2L\x1b[5;1H\x1b[M"},
    {"InsertDeleteLinesInRegion", "1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[2;5r\x1b[3;1H\x1b[L\x1b[4;1H\x1b[2M"},
    {"InsertDeleteChars", "abcdefghij\x1b[1;3H\x1b[2@\x1b[1;8H\x1b[3P\x1b[2;1Hklmnop\x1b[2;2H\x1b[2X"},
    {"InsertMode", "abcdef\x1b[1;2H\x1b[4hXYZ\x1b[4l!"},
    {"Tabs", "a\tb\tc\r\n\x1b[5G\x1bH\r\tx\x1b[3g\r\ty"},
    // Ends past the last column: libvterm parks a pending-wrap cursor on the left half of a wide character where
    // the engine (like xterm) keeps it on the last column, so the stream goes one character further.
    {"WideCharacters", "\xe4\xb8\xad\xe6\x96\x87 text \xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2!"},
    {"WideAtLineEnd",
     "abcdefghijklmnopqrs\xe4\xb8\xad"
     "x"},
    {"CombiningMarks", "e\xcc\x81 a\xcc\x8a\xcc\x81 n\xcc\x83"},
    {"ScrollUpDownSequences", "1\r\n2\r\n3\r\n4\x1b[2S\x1b[1T"},
    {"SaveRestore",
     "ab\x1b"
     "7\x1b[4;4Hcd\x1b"
     "8ef"},
    {"OriginMode", "\x1b[2;5r\x1b[?6h\x1b[Hx\x1b[10;1Hy\x1b[?6l\x1b[Hz"},
    {"NoAutowrap", "\x1b[?7labcdefghijklmnopqrstuvwxyz\x1b[?7h"},
    {"AltScreenRoundTrip", "primary\x1b[?1049halt text\x1b[?1049l!"},
    {"AltScreenKeepsMargins", "\x1b[2;4r\x1b[?1049h\x1b[2;1Ha\r\nb\r\nc\r\nd\r\ne\x1b[?1049l\x1b[3;1Hf\r\ng\r\nh"},
    {"BackspaceAtPendingWrap", "abcdefghijklmnopqrst\bX"},
    {"LineDrawing", "\x1b(0lqqk\r\nx  x\r\nmqqj\x1b(B"},
    {"RepeatCharacter", "ab\x1b[5b"},
    {"Utf8Mixed", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80!"},
};

INSTANTIATE_TEST_SUITE_P(Corpus, VtermOracle, ::testing::ValuesIn(kOracleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random streams of the sequences both engines implement the same way (seeded, so a failure reproduces).
// With `wide`, wide characters join the mix and character insert/delete leave it: libvterm shifts half a wide
// character off the edge and leaves the other half behind, where the engine blanks both halves.
std::string random_stream(std::mt19937& rng, std::size_t steps, bool wide_chars) {
    static const char* const words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "x", "longerwordhere", "  "};
    static const char* const wide[] = {"\xe4\xb8\xad", "\xe6\x96\x87", "\xf0\x9f\x98\x80"};
    auto n = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string s;
    for (std::size_t i = 0; i < steps; ++i) {
        switch (n(0, 17)) {
            case 0:
            case 1:
                s += words[n(0, 7)];
                break;
            case 2:
                s += wide_chars ? wide[n(0, 2)] : words[n(0, 7)];
                break;
            case 3:
                s += "\r\n";
                break;
            case 4:
                s += "\x1b[" + std::to_string(n(1, 8)) + ";" + std::to_string(n(1, 22)) + "H";
                break;
            case 5:
                s += "\x1b[" + std::to_string(n(0, 2)) + "K";
                break;
            case 6:
                s += "\x1b[" + std::to_string(n(0, 2)) + "J";
                break;
            case 7:
                s += "\x1b[" + std::to_string(n(1, 3)) + "L";
                break;
            case 8:
                s += "\x1b[" + std::to_string(n(1, 3)) + "M";
                break;
            // libvterm skips character insert/delete when the cursor is outside the scroll region; xterm does not.
            // Both agree without a region, so these come with the region reset.
            case 9:
            case 10:
                if (wide_chars) {
                    s += "\x1b[" + std::to_string(n(1, 4)) + "X";
                    break;
                }
                s += "\x1b[r\x1b[" + std::to_string(n(1, 6)) + ";" + std::to_string(n(1, 20)) + "H\x1b[" +
                     std::to_string(n(1, 4)) + (n(0, 1) ? "@" : "P");
                break;
            case 11:
                s += "\x1b[" + std::to_string(n(1, 4)) + "X";
                break;
            case 12: {
                const int top = n(1, 5);
                s += "\x1b[" + std::to_string(top) + ";" + std::to_string(n(top + 1, 7)) + "r";
                break;
            }
            case 13:
                s += "\x1b[r";
                break;
            // Vertical relative moves stay out: libvterm ignores the margins there, xterm and tmux stop at them.
            case 14:
                s += std::string(1, "CD"[n(0, 1)]).insert(0, "\x1b[" + std::to_string(n(1, 5)));
                break;
            case 15:
                s += "\n";
                break;
            case 16:
                s += "\x1bM";
                break;
            case 17:
                s += "\t";
                break;
        }
    }
    return s;
}

void agree_on_random_streams(bool wide_chars) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        const std::string input = random_stream(rng, 60, wide_chars);
        std::vector<bool> placeholders;
        const auto ours = run_engine(20, 6, input, &placeholders);
        const auto theirs = run_vterm(20, 6, input, placeholders);
        ASSERT_EQ(ours, theirs) << "seed " << seed << " input " << ::testing::PrintToString(input);
    }
}

TEST(VtermOracleRandom, AgreesOnRandomEditingStreams) { agree_on_random_streams(false); }
TEST(VtermOracleRandom, AgreesOnRandomStreamsWithWideCharacters) { agree_on_random_streams(true); }

}  // namespace
}  // namespace terminal_engine::testing
