#include "terminal_ui/osc_intercept/osc_interceptor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace terminal_ui::osc_intercept {
namespace {

namespace oe = osc_event;

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct PayloadCase {
    std::string payload;
    std::optional<OscEvent> expected;
};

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
    const auto out = interceptor.process(
        "a\x1b]7;file://host/Users/a%20b\x07"
        "b\x1b[1mc");
    EXPECT_EQ(text(out.bytes), "ab\x1b[1mc");
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0], OscEvent(oe::WorkingDirectory{"/Users/a b"}));
}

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
    EXPECT_TRUE(first.events.empty() && first.bytes.empty());
    EXPECT_TRUE(second.events.empty() && second.bytes.empty());
    ASSERT_EQ(third.events.size(), 1u);
    EXPECT_EQ(third.events[0], OscEvent(oe::PromptStart{}));
    EXPECT_EQ(text(third.bytes), "$ ");
}

TEST(OscInterceptorTest, StringTerminatorSplitAcrossChunks) {
    OscInterceptor interceptor;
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
    EXPECT_EQ(text(first.bytes) + text(second.bytes), "x\x1b[31my");
    auto third = interceptor.process("\x1b\x1b[0m");
    EXPECT_EQ(text(third.bytes), "\x1b\x1b[0m");
}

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
        OscInterceptor interceptor;
        const auto out = interceptor.process(c.chunk);
        EXPECT_EQ(text(out.bytes), c.bytes) << ::testing::PrintToString(c.chunk);
        EXPECT_EQ(out.events.size(), c.events) << ::testing::PrintToString(c.chunk);
    }
}

TEST(OscInterceptorTest, EscapeInsidePayloadThatIsNotATerminatorStaysInThePayload) {
    OscInterceptor interceptor;
    const auto out = interceptor.process("\x1b]9;a\x1bz\x07");
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0], OscEvent(oe::Notification{"a\x1bz"}));
}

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
    const std::string body(OscInterceptor::kPayloadLimit - 2, 'n');
    const auto out = interceptor.process("\x1b]9;" + body + "\x07");
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0], OscEvent(oe::Notification{body}));
}

// What the engine gets and the reports taken out when `stream` is fed in reads cut at `cuts` (ascending).
struct Intercepted {
    std::string bytes;
    std::vector<OscEvent> events;
    friend bool operator==(const Intercepted&, const Intercepted&) = default;
};

Intercepted feed_in_reads(const std::string& stream, const std::vector<std::size_t>& cuts) {
    OscInterceptor interceptor;
    Intercepted seen;
    std::size_t from = 0;
    auto take = [&](std::size_t to) {
        auto out = interceptor.process(std::string_view(stream).substr(from, to - from));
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
    const std::vector<Case> cases = {
        {"a\x1b]133;A\x18"
         "b\x07"
         "c",
         {"ab\x07"
          "c",
          {}}},
        {"\x1b]0;title\x1a$ ", {"$ ", {}}},
        {"\x1b]\x18z", {"z", {}}},
        {"\x1b]9;x\x1b\x1ay", {"y", {}}},
        {"\x1b]7;/tmp\x18\x1b]133;D;1\x1b\\\x1b]0;t\x07", {"\x1b]0;t\x07", {oe::CommandFinished{1}}}},
        {"\x1b[1m\x18\x1b]9;done\x07", {"\x1b[1m\x18", {oe::Notification{"done"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.stream));
        EXPECT_EQ(feed_in_reads(c.stream, {}), c.expected);
        for (std::size_t cut = 0; cut <= c.stream.size(); ++cut)
            EXPECT_EQ(feed_in_reads(c.stream, {cut}), c.expected) << "cut at " << cut;
    }
}

TEST(OscInterceptorTest, CancelEndsTheSwallowingOfAnOversizedSequence) {
    const std::string stream = "\x1b]0;" + std::string(OscInterceptor::kPayloadLimit + 10, 'x') +
                               "\x18"
                               "after";
    const std::size_t cancel = stream.find('\x18');
    for (std::vector<std::size_t> cuts : {std::vector<std::size_t>{}, {cancel}, {cancel + 1}, {100, cancel - 1}})
        EXPECT_EQ(feed_in_reads(stream, cuts), (Intercepted{"after", {}})) << ::testing::PrintToString(cuts);
}

TEST(PercentDecodeTest, DecodesOnlyCompleteEscapesAndKeepsInvalidUtf8AsGiven) {
    EXPECT_EQ(percent_decode_path("/a%20b"), "/a b");
    EXPECT_EQ(percent_decode_path("/a%2"), "/a%2");
    EXPECT_EQ(percent_decode_path("/100%"), "/100%");
    EXPECT_EQ(percent_decode_path("/%e2%82%ac"), "/\xe2\x82\xac");
    EXPECT_EQ(percent_decode_path("/%C3"), "/%C3");
}

}  // namespace
}  // namespace terminal_ui::osc_intercept
