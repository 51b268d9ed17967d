/*
 * Checks an interceptor that stands between the program's output and the terminal engine: it takes
 * recognised OSC reports out of the byte stream as events and passes the other bytes on. Payload
 * parsing is tested alone first, then whole streams through process and pass. The interceptor
 * keeps state between calls, because a read may end inside a sequence, so many tests cut one
 * stream at different places and demand equal results. Tests use a fresh interceptor wherever
 * state left from an earlier stream would disturb them.
 */
#include "terminal_ui/osc_intercept/osc_interceptor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace terminal_ui::osc_intercept {
namespace {

namespace oe = osc_event;

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct PayloadCase {
    std::string payload;
    // nullopt means that the payload is not a report, so the sequence goes on to the engine.
    std::optional<OscEvent> expected;
};

// Progress numbers must fit a byte before they are limited: 250 is cut to 100, but 300 cannot be
// read and gives 0. An unknown state such as 7 becomes 0 and keeps its percentage, whereas an
// unreadable state rejects the payload and does not turn it into a notification. An exit code that
// is absent, too large or followed by more fields still reports the finished command, without a
// code. The last row holds a byte that is not valid UTF-8.
TEST(OscPayloadTest, ParsesReportsAndLeavesTheRest) {
    const std::vector<PayloadCase> cases = {
        {"7;file://host/Users/a%20b", oe::WorkingDirectory{"/Users/a b"}},
        {"7;file://host", oe::WorkingDirectory{"file://host"}},
        {"7;file:///tmp/%ZZ", oe::WorkingDirectory{"/tmp/%ZZ"}},
        {"7;file:///tmp/%FF", oe::WorkingDirectory{"/tmp/%FF"}},
        {"7;file:///tmp/%C3%A9", oe::WorkingDirectory{"/tmp/\xC3\xA9"}},
        {"7;FILE://host/x", oe::WorkingDirectory{"FILE://host/x"}},
        {"7;", oe::WorkingDirectory{""}},
        {"9;4;1;50", oe::Progress{1, 50}},
        {"9;4;3", oe::Progress{3, 0}},
        {"9;4;7;20", oe::Progress{0, 20}},
        {"9;4;1;250", oe::Progress{1, 100}},
        {"9;4;1;300", oe::Progress{1, 0}},
        {"9;4;+2;+7", oe::Progress{2, 7}},
        {"9;4;2;x", oe::Progress{2, 0}},
        {"9;4;", std::nullopt},
        {"9;4;x;5", std::nullopt},
        {"9;4;256;5", std::nullopt},
        {"9;hello", oe::Notification{"hello"}},
        {"9;", oe::Notification{""}},
        {"133;D;0", oe::CommandFinished{0}},
        {"133;D;-1", oe::CommandFinished{-1}},
        {"133;D;+3", oe::CommandFinished{3}},
        {"133;D", oe::CommandFinished{}},
        {"133;D;0;aid=1", oe::CommandFinished{}},
        {"133;D;99999999999", oe::CommandFinished{}},
        {"133;A;cl=m", oe::PromptStart{}},
        {"133;B", oe::CommandStart{}},
        {"133;C", oe::CommandExecuted{}},
        {"133;P", std::nullopt},
        {"133;", std::nullopt},
        {"777;notify;Build;done; 3 tests", oe::TitledNotification{"Build", "done; 3 tests"}},
        {"777;notify;Only title", oe::TitledNotification{"Only title", ""}},
        {"0;title", std::nullopt},
        {"52;c;aGVsbG8=", std::nullopt},
        {"7", std::nullopt},
        {std::string("7;\xff"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OscInterceptor::parse_osc_payload(c.payload), c.expected) << "payload " << c.payload;
    }
}

TEST(OscInterceptorTest, ReportIsTakenOutAndOtherBytesPass) {
    OscInterceptor interceptor;
    // The literal is split after \x07 because a hex escape takes in all hex digits that follow,
    // and the "b" would become part of it.
    const auto out = interceptor.process(
        "a\x1b]7;file://host/Users/a%20b\x07"
        "b\x1b[1mc");
    EXPECT_EQ(text(out.bytes), "ab\x1b[1mc");
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0], OscEvent(oe::WorkingDirectory{"/Users/a b"}));
}

// An OSC that ends in ESC and a backslash is rebuilt with BEL, so the engine receives one byte
// less. The malformed progress report shows that a known number with an unreadable payload is
// passed on as well.
TEST(OscInterceptorTest, UnknownSequencesReachTheEngineTerminatedByBel) {
    OscInterceptor interceptor;
    const auto out = interceptor.process("\x1b]0;title\x1b\\x\x1b]9;4;x;5\x07");
    EXPECT_EQ(text(out.bytes), "\x1b]0;title\x07x\x1b]9;4;x;5\x07");
    EXPECT_TRUE(out.events.empty());
}

TEST(OscInterceptorTest, ReportSplitOverChunksIsReportedOnceWithTheLastChunk) {
    OscInterceptor interceptor;
    auto first = interceptor.process("\x1b");
    auto second = interceptor.process("]13");
    auto third = interceptor.process("3;A\x07$ ");
    // Nothing may leave early: until the payload is complete, it is unknown whether these bytes
    // are a report or belong to the engine.
    EXPECT_TRUE(first.events.empty() && first.bytes.empty());
    EXPECT_TRUE(second.events.empty() && second.bytes.empty());
    ASSERT_EQ(third.events.size(), 1u);
    EXPECT_EQ(third.events[0], OscEvent(oe::PromptStart{}));
    EXPECT_EQ(text(third.bytes), "$ ");
}

TEST(OscInterceptorTest, StringTerminatorSplitAcrossChunks) {
    OscInterceptor interceptor;
    // The final ESC could be the start of the terminator or a payload byte, so the event has to
    // wait for the next chunk.
    EXPECT_TRUE(interceptor.process("\x1b]133;D;2\x1b").events.empty());
    const auto out = interceptor.process("\\after");
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0], OscEvent(oe::CommandFinished{2}));
    EXPECT_EQ(text(out.bytes), "after");
}

TEST(OscInterceptorTest, EscapeFollowedByOtherBytesPassesUnchangedAcrossChunks) {
    OscInterceptor interceptor;
    auto first = interceptor.process("x\x1b");
    auto second = interceptor.process("[31my");
    // The two outputs are joined before comparing, because the ESC that ends the first chunk is
    // held back and comes out with the second.
    EXPECT_EQ(text(first.bytes) + text(second.bytes), "x\x1b[31my");
    auto third = interceptor.process("\x1b\x1b[0m");
    EXPECT_EQ(text(third.bytes), "\x1b\x1b[0m");
}

// An ESC outside a sequence forms a pair with the byte behind it, and both pass. Pairing runs from
// left to right, so whether "ESC ]" starts a report depends on the number of ESCs before it.
TEST(OscInterceptorTest, TheByteAfterAnEscapeIsPassedOnEvenWhenItIsAnotherEscape) {
    struct Case {
        std::string chunk;
        std::string bytes;
        std::size_t events;
    };
    const std::vector<Case> cases = {
        {"a\x1b\x1b]133;A\x07"
         "b",
         "a\x1b\x1b]133;A\x07"
         "b",
         0},  // the second ESC is the first one's partner
        {"\x1b[1m\x1b\x1b\x1b]133;A\x07"
         "b",
         "\x1b[1m\x1b\x1b"
         "b",
         1},  // the third ESC starts the report
        {"\x1b[31mx\x1b[0m\x1b]133;A\x07\x1b[1my", "\x1b[31mx\x1b[0m\x1b[1my", 1},
        {"\x1b[31mx\x1b[0m", "\x1b[31mx\x1b[0m", 0},
    };
    for (const auto& c : cases) {
        // A new interceptor for each case, so that an ESC or payload left open by one chunk cannot
        // reach into the next.
        OscInterceptor interceptor;
        const auto out = interceptor.process(c.chunk);
        EXPECT_EQ(text(out.bytes), c.bytes) << ::testing::PrintToString(c.chunk);
        EXPECT_EQ(out.events.size(), c.events) << ::testing::PrintToString(c.chunk);
    }
}

// An ESC in a payload ends it only together with a backslash. Here "z" follows, so both bytes are
// kept and the BEL ends the report.
TEST(OscInterceptorTest, EscapeInsidePayloadThatIsNotATerminatorStaysInThePayload) {
    OscInterceptor interceptor;
    const auto out = interceptor.process("\x1b]9;a\x1bz\x07");
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0], OscEvent(oe::Notification{"a\x1bz"}));
}

// Once the payload passes the limit, nothing of the sequence is handed on, not even its start. Its
// terminator must still be recognised, or the text and the report behind it would be swallowed
// too.
TEST(OscInterceptorTest, OversizedSequenceIsSwallowedToItsTerminator) {
    OscInterceptor interceptor;
    std::string huge = "\x1b]0;" + std::string(OscInterceptor::kPayloadLimit + 1000, 'x');
    // Split so that the limit is crossed in one chunk and the terminator arrives in another.
    auto first = interceptor.process("before" + huge.substr(0, 40000));
    auto second = interceptor.process(huge.substr(40000) + "\x1b\\after\x1b]133;A\x07");
    EXPECT_EQ(text(first.bytes), "before");
    EXPECT_EQ(text(second.bytes), "after");
    ASSERT_EQ(second.events.size(), 1u);
    EXPECT_EQ(second.events[0], OscEvent(oe::PromptStart{}));
}

TEST(OscInterceptorTest, PayloadJustUnderTheLimitIsStillParsed) {
    OscInterceptor interceptor;
    // The "9;" counts towards the limit: two bytes plus kPayloadLimit - 2 fill it exactly, and
    // such a payload must still be parsed.
    const std::string body(OscInterceptor::kPayloadLimit - 2, 'n');
    const auto out = interceptor.process("\x1b]9;" + body + "\x07");
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0], OscEvent(oe::Notification{body}));
}

// What the engine gets and the reports taken out when `stream` is fed in reads cut at `cuts` (ascending), with how
// many of those bytes came before each report.
struct Intercepted {
    std::string bytes;
    std::vector<OscEvent> events;
    // Positions in the joined bytes, one for each event in the same order.
    std::vector<std::size_t> offsets;
    friend bool operator==(const Intercepted&, const Intercepted&) = default;
};

// Cuts must be ascending. Cuts at 0, at the end or at the same place twice give empty reads, which
// must change nothing. An ESC held at the end of the stream is not flushed and so is missing from
// the result.
Intercepted feed_in_reads(const std::string& stream, const std::vector<std::size_t>& cuts) {
    OscInterceptor interceptor;
    Intercepted seen;
    std::size_t from = 0;
    auto take = [&](std::size_t to) {
        auto out = interceptor.process(std::string_view(stream).substr(from, to - from));
        // The interceptor counts offsets from the start of one read's output. Adding the bytes
        // gathered so far makes them count from the start of the stream, so this must run before
        // the bytes are appended.
        for (std::size_t offset : out.event_offsets) seen.offsets.push_back(seen.bytes.size() + offset);
        seen.bytes += text(out.bytes);
        seen.events.insert(seen.events.end(), out.events.begin(), out.events.end());
        from = to;
    };
    for (std::size_t cut : cuts) take(cut);
    take(stream.size());
    return seen;
}

// CAN and SUB end a sequence in progress (as in the engine): an aborted report is no report, an aborted sequence
// of any other kind reaches the engine as nothing, and what follows is plain output. The same holds wherever a read
// boundary falls.
TEST(OscInterceptorTest, CancelAndSubstituteAbortTheSequenceWhereverTheReadsSplit) {
    struct Case {
        std::string stream;
        Intercepted expected;
    };
    // Inside an OSC the CAN or SUB disappears with the sequence, while outside one it passes, as
    // in the last case: ESC, "[1m" and CAN make the 5 bytes before the report. In the first case
    // the BEL behind "b" is plain output, since its sequence has already been aborted. The fourth
    // case aborts right after an ESC in the payload.
    const std::vector<Case> cases = {
        {"a\x1b]133;A\x18"
         "b\x07"
         "c",
         {"ab\x07"
          "c",
          {},
          {}}},
        {"\x1b]0;title\x1a$ ", {"$ ", {}, {}}},
        {"\x1b]\x18z", {"z", {}, {}}},
        {"\x1b]9;x\x1b\x1ay", {"y", {}, {}}},
        {"\x1b]7;/tmp\x18\x1b]133;D;1\x1b\\\x1b]0;t\x07", {"\x1b]0;t\x07", {oe::CommandFinished{1}}, {0}}},
        {"\x1b[1m\x18\x1b]9;done\x07", {"\x1b[1m\x18", {oe::Notification{"done"}}, {5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.stream));
        EXPECT_EQ(feed_in_reads(c.stream, {}), c.expected);
        // Both ends are included, so an empty first read and an empty last read are covered too.
        for (std::size_t cut = 0; cut <= c.stream.size(); ++cut)
            EXPECT_EQ(feed_in_reads(c.stream, {cut}), c.expected) << "cut at " << cut;
    }
}

TEST(OscInterceptorTest, CancelEndsTheSwallowingOfAnOversizedSequence) {
    const std::string stream = "\x1b]0;" + std::string(OscInterceptor::kPayloadLimit + 10, 'x') +
                               "\x18"
                               "after";
    const std::size_t cancel = stream.find('\x18');
    // The cuts put the CAN in the middle of a single read, at the start of a read, at the end of
    // one, and one byte after the start of the last read, when swallowing has already begun.
    for (std::vector<std::size_t> cuts : {std::vector<std::size_t>{}, {cancel}, {cancel + 1}, {100, cancel - 1}})
        EXPECT_EQ(feed_in_reads(stream, cuts), (Intercepted{"after", {}, {}})) << ::testing::PrintToString(cuts);
}

// Plain output long enough for the sixteen-byte scan, with reports, other OSC sequences, paired ESCs and UTF-8 text
// inside and outside the payloads: the reads may split any sequence, a multi-byte character or an ESC pair.
TEST(OscInterceptorTest, ReadsCutAnywhereGiveTheSameBytesAndReports) {
    const std::string stream =
        "\x1b[1;38;5;196mcaf\xc3\xa9 \xe2\x82\xac\x1b[0m\r\n"
        "\x1b]7;file://host/tmp/caf\xc3\xa9/%C3%A9%20x\x07"
        "\x1b]0;t\xc3\xaftle\x1b\\"
        "\x1b\x1b]133;A\x07"
        "\x1b[38;2;1;2;3m\xf0\x9f\x99\x82\x1b]133;D;1\x1b\\"
        "\x1b]9;\xe6\x97\xa5\x07z\x1b";
    // The first report follows 28 bytes of output. By the second, the title sequence (11), the
    // paired escapes (9), the colour sequence (13) and the emoji (4) have brought the count to 65,
    // and the third follows it directly, so both have that offset. The ESC at the very end is
    // still held and does not appear.
    const Intercepted expected{
        "\x1b[1;38;5;196mcaf\xc3\xa9 \xe2\x82\xac\x1b[0m\r\n"
        "\x1b]0;t\xc3\xaftle\x07"
        "\x1b\x1b]133;A\x07"
        "\x1b[38;2;1;2;3m\xf0\x9f\x99\x82"
        "z",
        {oe::WorkingDirectory{"/tmp/caf\xc3\xa9/\xc3\xa9 x"}, oe::CommandFinished{1}, oe::Notification{"\xe6\x97\xa5"}},
        {28, 65, 65}};
    EXPECT_EQ(feed_in_reads(stream, {}), expected);
    // Tries each pair of cuts, equal ones included, so a sequence can be spread over three reads.
    for (std::size_t first = 0; first <= stream.size(); ++first) {
        for (std::size_t second = first; second <= stream.size(); ++second)
            ASSERT_EQ(feed_in_reads(stream, {first, second}), expected) << "cut at " << first << ", " << second;
    }
}

// Random streams over the bytes that matter to the interceptor: one read, reads of one byte and reads of random
// lengths take out and pass on the same.
TEST(OscInterceptorTest, RandomStreamsDoNotDependOnTheReads) {
    // ESC is listed three times so that it is drawn more often. The second literal is separate
    // because its leading "79" would otherwise extend the \x1a escape.
    const std::string alphabet = std::string("\x1b\x1b\x1b]]\x07\\\x18\x1a") + "79;133ADaz/\xc3\xa9";
    // The fixed seed gives the same streams on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after short periods, so the upper half is
        // used.
        return seed >> 16;
    };
    for (int round = 0; round < 300; ++round) {
        std::string stream;
        const std::size_t length = 1 + next() % 200;
        for (std::size_t i = 0; i < length; ++i) {
            // Runs of plain text between the interesting bytes, so whole blocks are scanned too.
            if (next() % 4 == 0)
                stream += std::string(next() % 40, 'p');
            else
                stream.push_back(alphabet[next() % alphabet.size()]);
        }
        // There is no expected text for random input. The single read serves as the reference, so
        // this test shows consistency, not correctness.
        const Intercepted whole = feed_in_reads(stream, {});
        std::vector<std::size_t> every_byte;
        for (std::size_t cut = 1; cut < stream.size(); ++cut) every_byte.push_back(cut);
        std::vector<std::size_t> random_cuts;
        // The first cut may be 0, and steps of 1 to 24 keep the cuts ascending, as feed_in_reads
        // requires.
        for (std::size_t cut = next() % 8; cut < stream.size(); cut += 1 + next() % 24) random_cuts.push_back(cut);
        ASSERT_EQ(feed_in_reads(stream, every_byte), whole) << ::testing::PrintToString(stream);
        ASSERT_EQ(feed_in_reads(stream, random_cuts), whole) << ::testing::PrintToString(stream);
    }
}

// Output with nothing to take out is handed on as the chunk itself (less an ESC that ends it and is held); a sequence
// taken out or given back in another form gives a copy.
TEST(OscInterceptorTest, PassHandsOnTheChunkItselfWhenNothingIsTakenOut) {
    // The number is how many bytes are passed on. The second chunk has 20 bytes but gives 19,
    // because its final ESC waits for the next read.
    const std::vector<std::pair<std::string, std::size_t>> in_place = {
        {"\x1b[31mred\x1b[0m plain text long enough for a block", 47},
        {"ends with an escape\x1b", 19},
        {"\x1b\x1b]0;paired escapes are plain\x07", 30},
    };
    for (const auto& [chunk, length] : in_place) {
        OscInterceptor interceptor;
        const auto bytes = quorvane_core::as_bytes(chunk);
        const auto passed = interceptor.pass(bytes);
        // Equal addresses prove that the result is a view into the chunk; equal contents would not
        // rule out a copy.
        EXPECT_EQ(passed.bytes.data(), bytes.data()) << ::testing::PrintToString(chunk);
        EXPECT_EQ(passed.bytes.size(), length) << ::testing::PrintToString(chunk);
    }
    // The title sequence is passed on, but its two-byte terminator becomes BEL, so the chunk
    // itself cannot be reused.
    const std::vector<std::pair<std::string, std::string>> copied = {
        {"text\x1b]133;A\x07more", "textmore"},
        {"text\x1b]0;title\x1b\\", "text\x1b]0;title\x07"},
    };
    for (const auto& [chunk, expected] : copied) {
        OscInterceptor interceptor;
        const auto bytes = quorvane_core::as_bytes(chunk);
        const auto passed = interceptor.pass(bytes);
        EXPECT_NE(passed.bytes.data(), bytes.data()) << ::testing::PrintToString(chunk);
        EXPECT_EQ(std::string(passed.bytes.begin(), passed.bytes.end()), expected);
    }
}

// "%2" and a final "%" lack digits and stay as they are. "%C3" is complete, but decoding it would
// leave half a UTF-8 character, so the path comes back undecoded.
TEST(PercentDecodeTest, DecodesOnlyCompleteEscapesAndKeepsInvalidUtf8AsGiven) {
    EXPECT_EQ(percent_decode_path("/a%20b"), "/a b");
    EXPECT_EQ(percent_decode_path("/a%2"), "/a%2");
    EXPECT_EQ(percent_decode_path("/100%"), "/100%");
    EXPECT_EQ(percent_decode_path("/%e2%82%ac"), "/\xe2\x82\xac");
    EXPECT_EQ(percent_decode_path("/%C3"), "/%C3");
}

}  // namespace
}  // namespace terminal_ui::osc_intercept
