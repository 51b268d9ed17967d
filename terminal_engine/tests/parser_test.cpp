// The parser alone: byte streams against the actions it must emit.

#include "terminal_engine/parser.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace terminal_engine::testing {
namespace {

// Records actions as compact text, e.g. "print(ab)", "csi(?|1;2:3|h)", "osc(0,title|bel)".
struct ActionLog final : ParserActions {
    // One entry per callback in the order of the calls, except that put() extends the entry before
    // it.
    std::vector<std::string> log;
    void print(char32_t c) override { log.push_back("char(" + to_utf8(std::u32string(1, c)) + ")"); }
    void print_ascii(std::string_view run) override { log.push_back("print(" + std::string(run) + ")"); }
    void execute(std::uint8_t control) override { log.push_back("exec(" + std::to_string(control) + ")"); }
    void esc_dispatch(std::string_view inter, char f) override {
        log.push_back("esc(" + std::string(inter) + "|" + f + ")");
    }
    void csi_dispatch(const Params& params, std::string_view inter, char f) override {
        // Semicolons separate parameters and colons the values within one, so 38:2 and 38;2 give
        // different entries. Omitted values show up as 0.
        std::string p;
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (i) p += ';';
            const auto g = params.group(i);
            for (std::size_t k = 0; k < g.size(); ++k) p += (k ? ":" : "") + std::to_string(g[k]);
        }
        log.push_back("csi(" + std::string(inter) + "|" + p + "|" + f + ")");
    }
    void osc_dispatch(std::span<const std::string_view> params, bool bell) override {
        std::string s;
        for (std::size_t i = 0; i < params.size(); ++i) s += (i ? "," : "") + std::string(params[i]);
        // The flag records which terminator ended the string, BEL or ST.
        log.push_back("osc(" + s + (bell ? "|bel)" : "|st)"));
    }
    void hook(const Params& params, std::string_view inter, char f) override {
        // Only the first value is logged, which is why the DCS case with 33 parameters still
        // expects hook(|1|q).
        log.push_back("hook(" + std::string(inter) + "|" + std::to_string(params.raw(0)) + "|" + f + ")");
    }
    void put(std::uint8_t b) override {
        // Payload bytes arrive one at a time. Each is inserted before the closing bracket of the
        // last entry, so after put(a) a b gives put(ab); any other action in between starts a new
        // entry.
        if (!log.empty() && log.back().starts_with("put("))
            log.back().insert(log.back().size() - 1, 1, char(b));
        else
            log.push_back(std::string("put(") + char(b) + ")");
    }
    void unhook() override { log.push_back("unhook"); }
};

struct ParserCase {
    const char* name;
    std::string input;
    // When ST ends a string, its ESC closes the string and the backslash is then dispatched as an
    // escape of its own. That is why such cases end in an extra esc(|\).
    std::vector<std::string> actions;
};

class ParserTest : public ::testing::TestWithParam<ParserCase> {};

TEST_P(ParserTest, EmitsActions) {
    const auto& c = GetParam();
    // The 100-character strings in the table exceed this limit of 64, while the ordinary ones fit.
    Parser parser(64);
    ActionLog log;
    parser.advance(log, c.input);
    EXPECT_EQ(log.log, c.actions);
}

TEST_P(ParserTest, SameActionsWhenFedByteByByte) {
    const auto& c = GetParam();
    Parser whole(64);
    // Each way of feeding needs its own parser, because an unfinished sequence is kept in the
    // parser from one advance() call to the next.
    Parser split(64);
    ActionLog a;
    ActionLog b;
    whole.advance(a, c.input);
    // The view covers a loop variable that is gone after the step, so the parser has to keep its
    // own copy of text it still needs, such as a half-received title.
    for (char ch : c.input) split.advance(b, std::string_view(&ch, 1));
    // Printable runs may be cut differently; compare after joining consecutive runs.
    auto join = [](const std::vector<std::string>& in) {
        std::vector<std::string> out;
        for (const auto& s : in) {
            // Fed byte by byte, "ab" is logged as print(a) and print(b). Dropping the closing
            // bracket of the first and the six characters of "print(" from the second gives
            // print(ab). Other entries are left alone and must match one for one.
            if (!out.empty() && out.back().starts_with("print(") && s.starts_with("print(")) {
                out.back().pop_back();
                out.back() += s.substr(6);
            } else {
                out.push_back(s);
            }
        }
        return out;
    };
    EXPECT_EQ(join(a.log), join(b.log));
}

// Whole reads decode text a sequence at a time, split reads a byte at a time: both must take and refuse the same
// sequences. Every lead byte with continuation bytes at the edges of the ranges a lead byte allows (overlong forms,
// surrogates, beyond U+10FFFF, C1 controls), each followed by a character that ends the run.
TEST(ParserUtf8, WholeAndByteWiseDecodingAgreeAtEveryRangeEdge) {
    // 0x7f and 0xc0 lie just outside the continuation range 0x80 to 0xbf. The pairs 0x8f/0x90 and
    // 0x9f/0xa0 are where the second byte stops or starts being allowed after leads such as F0,
    // F4, E0 and ED.
    const std::uint8_t edges[] = {0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0};
    // The counter is wider than a byte because a std::uint8_t could never exceed 0xff and the loop
    // would not end. With 128 leads and 8 * 8 * 8 tails it tries 65,536 inputs.
    for (unsigned lead = 0x80; lead <= 0xff; ++lead) {
        for (std::uint8_t c1 : edges) {
            for (std::uint8_t c2 : edges) {
                for (std::uint8_t c3 : edges) {
                    std::string input = {static_cast<char>(lead), static_cast<char>(c1), static_cast<char>(c2),
                                         static_cast<char>(c3)};
                    input += "\xe4\xb8\xad";
                    Parser whole(64);
                    Parser split(64);
                    ActionLog a;
                    ActionLog b;
                    whole.advance(a, input);
                    for (char ch : input) split.advance(b, std::string_view(&ch, 1));
                    // The input holds no printable ASCII, so there are no runs to join and the
                    // logs can be compared directly.
                    ASSERT_EQ(a.log, b.log)
                        << std::hex << lead << " " << unsigned{c1} << " " << unsigned{c2} << " " << unsigned{c3};
                }
            }
        }
    }
}

// A broken UTF-8 sequence gives one replacement for the part that was valid so far: E2 82 cut
// short gives one, but ED A0 80 gives three, since A0 may not follow ED and the two bytes left
// cannot start a character. The limit of 32 parameter values counts sub-parameters too: thirty
// single values plus 31:1 fill it, and the rest is dropped while the sequence is still dispatched.
// An OSC string over the limit yields no osc entry, and its text is swallowed up to the
// terminator.
const ParserCase kParserCases[] = {
    {"AsciiRunInOneCall", "hello world", {"print(hello world)"}},
    {"ControlsSplitRuns", "ab\r\ncd", {"print(ab)", "exec(13)", "exec(10)", "print(cd)"}},
    {"Utf8Characters", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {"char(\u00e9)", "char(\u20ac)", "char(\U0001F600)"}},
    {"InvalidLeadByte",
     "\xff"
     "a",
     {"char(\uFFFD)", "print(a)"}},
    {"TruncatedSequenceThenAscii",
     "\xe2\x82"
     "a",
     {"char(\uFFFD)", "print(a)"}},
    {"OverlongRejected", "\xc0\xaf", {"char(\uFFFD)", "char(\uFFFD)"}},
    {"SurrogateRejected", "\xed\xa0\x80", {"char(\uFFFD)", "char(\uFFFD)", "char(\uFFFD)"}},
    {"EscInsideUtf8",
     "\xe2\x1b"
     "7",
     {"char(\uFFFD)", "esc(|7)"}},
    {"CsiNoParams", "\x1b[H", {"csi(||H)"}},
    {"CsiParams", "\x1b[12;34H", {"csi(|12;34|H)"}},
    {"CsiEmptyParams", "\x1b[;5H", {"csi(|0;5|H)"}},
    {"CsiTrailingSeparator", "\x1b[5;H", {"csi(|5;0|H)"}},
    {"CsiSubParams", "\x1b[38:2::1:2:3m", {"csi(|38:2:0:1:2:3|m)"}},
    {"CsiPrivateMarker", "\x1b[?1049h", {"csi(?|1049|h)"}},
    {"CsiIntermediate", "\x1b[2 q", {"csi( |2|q)"}},
    {"CsiDecrqm", "\x1b[?2026$p", {"csi(?$|2026|p)"}},
    {"CsiParamOverflowSaturates", "\x1b[99999999A", {"csi(|65535|A)"}},
    {"CsiParamsPastTheLimitAreDropped",
     "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31;32;33;34mX",
     {"csi(|1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31;32|m)", "print(X)"}},
    {"CsiSubParamsPastTheLimitAreDropped",
     "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31:1:2H",
     {"csi(|1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31:1|H)"}},
    {"DcsParamsPastTheLimitAreDropped",
     "\x1bP1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31;32;33qx\x1b\\",
     {"hook(|1|q)", "put(x)", "unhook", "esc(|\\)"}},
    {"CsiMarkerAfterParamIgnored", "\x1b[1?hX", {"print(X)"}},
    {"ControlInsideCsiExecutes", "\x1b[1\n2H", {"exec(10)", "csi(|12|H)"}},
    {"EscDispatch",
     "\x1b"
     "7\x1b(0",
     {"esc(|7)", "esc((|0)"}},
    {"OscBel", "\x1b]0;title\x07", {"osc(0,title|bel)"}},
    {"OscSt", "\x1b]2;a;b\x1b\\", {"osc(2,a,b|st)", "esc(|\\)"}},
    {"OscUtf8Kept", "\x1b]0;\xc3\xa9\x07", {"osc(0,\xc3\xa9|bel)"}},
    {"OscCancelled", "\x1b]0;x\x18y", {"print(y)"}},
    {"OscOverCapSwallowed",
     "\x1b]0;" + std::string(100, 'x') +
         "\x07"
         "after",
     {"print(after)"}},
    {"OscOverCapSwallowedToSt", "\x1b]52;c;" + std::string(100, 'A') + "\x1b\\z", {"esc(|\\)", "print(z)"}},
    {"DcsPassthrough", "\x1bP1$qm\x1b\\", {"hook($|1|q)", "put(m)", "unhook", "esc(|\\)"}},
    {"ApcIgnored", "\x1b_Gabc\x1b\\x", {"esc(|\\)", "print(x)"}},
    {"C1CsiAsUtf8",
     "\xc2\x9b"
     "5A",
     {"csi(|5|A)"}},
    {"DelIgnoredInGround",
     "a\x7f"
     "b",
     {"print(a)", "print(b)"}},
};

INSTANTIATE_TEST_SUITE_P(Streams, ParserTest, ::testing::ValuesIn(kParserCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParserPause, StopsRightAfterTheRequestingSequence) {
    struct Pausing final : ParserActions {
        int csi = 0;
        bool pause = false;
        void print(char32_t) override {}
        void print_ascii(std::string_view) override {}
        void execute(std::uint8_t) override {}
        void esc_dispatch(std::string_view, char) override {}
        void csi_dispatch(const Params&, std::string_view, char f) override {
            ++csi;
            // Set anew by each CSI sequence, so only a final h asks for a pause.
            pause = (f == 'h');
        }
        void osc_dispatch(std::span<const std::string_view>, bool) override {}
        void hook(const Params&, std::string_view, char) override {}
        void put(std::uint8_t) override {}
        void unhook() override {}
        bool pause_requested() override { return pause; }
    };
    Parser parser;
    Pausing actions;
    const std::string input = "ab\x1b[?2026hcd\x1b[m";
    const auto used = parser.advance(actions, input);
    // The return value is the number of bytes consumed, 2 for "ab" and 8 for the sequence, so a
    // caller can resume at offset 10 with "cd".
    EXPECT_EQ(used, input.find("cd"));
    // A count of one shows that the second sequence, after the pause, was not parsed.
    EXPECT_EQ(actions.csi, 1);
}

}  // namespace
}  // namespace terminal_engine::testing
