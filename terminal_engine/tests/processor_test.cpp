// Synchronized updates: output held back until the program ends the update, its buffer fills or its deadline
// passes.

#include <gtest/gtest.h>

#include "support.hpp"

namespace terminal_engine::testing {
namespace {

using Clock = Processor::Clock;

// Each test opens an update with private mode 2026, then compares the text on screen with the
// count of held bytes and the pending deadline. The screen lags behind the input while the update
// is open and catches up once it ends, by the closing sequence, a direct stop or a full buffer.
// Time comes from a settable clock whose callback captures this, so the clock must outlive
// whatever keeps the callback.
struct ManualClock {
    Clock::time_point now{};
    std::function<Clock::time_point()> fn() {
        return [this] { return now; };
    }
};

TEST(SynchronizedUpdate, HoldsOutputUntilEnded) {
    ManualClock clock;
    clock.now = Clock::time_point(std::chrono::seconds(100));
    TestTerm t(10, 2, {}, clock.fn());
    // Only text after the opening sequence is held: "a" is drawn at once, while "bc" makes the
    // count 2.
    t.feed("a\x1b[?2026hbc");
    EXPECT_EQ(t.line(0), "a");
    EXPECT_EQ(t.processor.sync_bytes_count(), 2u);
    ASSERT_TRUE(t.processor.sync_timeout().has_value());
    EXPECT_EQ(*t.processor.sync_timeout(), clock.now + std::chrono::milliseconds(150));
    // The closing sequence is cut before its final letter, so the update must stay open until the
    // next feed starts with "l".
    t.feed("d\x1b[?2026$p\x1b[?2026");
    EXPECT_EQ(t.line(0), "a");
    t.feed("lef");
    EXPECT_EQ(t.line(0), "abcdef");
    EXPECT_EQ(t.processor.sync_bytes_count(), 0u);
    EXPECT_FALSE(t.processor.sync_timeout().has_value());
    // The mode query inside the update saw it open.
    EXPECT_EQ(t.replies(), "\x1b[?2026;1$y");
    EXPECT_FALSE(contains(t.term.mode(), TermMode::SynchronizedUpdate));
}

TEST(SynchronizedUpdate, StopSyncAppliesHeldBytesAndEndsTheMode) {
    TestTerm t(10, 2);
    t.feed("\x1b[?2026hxyz");
    EXPECT_EQ(t.line(0), "");
    t.processor.stop_sync(t.term);
    EXPECT_EQ(t.line(0), "xyz");
    EXPECT_FALSE(contains(t.term.mode(), TermMode::SynchronizedUpdate));
    EXPECT_FALSE(t.processor.sync_timeout().has_value());
    t.feed("\x1b[?2026$p");
    EXPECT_EQ(t.replies(), "\x1b[?2026;2$y");
}

TEST(SynchronizedUpdate, NewUpdateAfterOneEndsInTheSameChunk) {
    TestTerm t(10, 2);
    t.feed("\x1b[?2026ha\x1b[?2026lb\x1b[?2026hc");
    EXPECT_EQ(t.line(0), "ab");
    // The count restarts with the second update, so only "c" is in it.
    EXPECT_EQ(t.processor.sync_bytes_count(), 1u);
    EXPECT_TRUE(t.processor.sync_timeout().has_value());
}

TEST(SynchronizedUpdate, BufferLimitReleasesOutput) {
    TestTerm t(10, 2);
    t.feed("\x1b[?2026h");
    const std::string chunk(64 * 1024, 'x');
    for (std::size_t fed = 0; fed < Processor::kSyncBufferLimit; fed += chunk.size()) t.feed(chunk);
    EXPECT_EQ(t.processor.sync_bytes_count(), 0u);
    EXPECT_EQ(t.line(0), "xxxxxxxxxx");
}

TEST(SynchronizedUpdate, HeldBytesBelowChunkLengthMeansVisibleChange) {
    // What an owner checks to decide whether a chunk needs a repaint.
    TestTerm t(10, 2);
    const std::string begin = "ab\x1b[?2026hcd";
    t.feed(begin);
    EXPECT_LT(t.processor.sync_bytes_count(), begin.size());
    const std::string held = "efgh";
    t.feed(held);
    // The count runs over the whole update: 2 bytes from "cd" plus 4 from "efgh". The first chunk
    // had 12 bytes with only 2 held, so part of it was drawn.
    EXPECT_EQ(t.processor.sync_bytes_count(), 6u);
    EXPECT_GE(t.processor.sync_bytes_count(), held.size());
}

}  // namespace
}  // namespace terminal_engine::testing
