// UUID version 7 layout, text forms and parsing errors.
#include "quorvane_core/lib/uuid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <unordered_set>

namespace quorvane_core {
namespace {

TEST(UuidTest, Version7LayoutPlacesTimeVersionAndVariant) {
    // The time fills the first 12 hex digits, then come the version digit 7 and the 12 bits b3c.
    // The last part gives up its top two bits to the variant: its first byte 3d is 00111101, the
    // low six bits stay and 10 goes in front, which makes 10111101, or bd.
    const Uuid id = Uuid::v7_from_parts(0x0190e2d46f8aULL, 0xb3c, 0x3d2e1f0a2b3c4d5eULL);
    EXPECT_EQ(id.to_string(), "0190e2d4-6f8a-7b3c-bd2e-1f0a2b3c4d5e");
    EXPECT_EQ(id.version(), 7);
    EXPECT_EQ(id.unix_millis(), 0x0190e2d46f8aULL);
    // Bits outside each part's width never leak into the version or variant.
    const Uuid full = Uuid::v7_from_parts(~0ULL, 0xffff, ~0ULL);
    // The parts are cut to 48, 12 and 62 bits. The ninth byte is bf rather than ff because its top
    // two bits belong to the variant.
    EXPECT_EQ(full.to_string(), "ffffffff-ffff-7fff-bfff-ffffffffffff");
    // Even with all parts zero the version and variant bits are set, so such an id is never the
    // nil UUID.
    const Uuid zero = Uuid::v7_from_parts(0, 0, 0);
    EXPECT_EQ(zero.to_string(), "00000000-0000-7000-8000-000000000000");
}

TEST(UuidTest, NewIdsAreVersion7NowAndStrictlyIncreasing) {
    // Read before the first id is made and cut to whole milliseconds like the time in an id, so it
    // can serve as the lower bound below.
    const auto before_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::vector<Uuid> ids;
    // A loop this tight makes many ids within one millisecond, so the time alone cannot keep them
    // in order.
    for (int i = 0; i < 5000; ++i) {
        ids.push_back(Uuid::new_v7());
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i].version(), 7);
        // The mask keeps the top two bits of the ninth byte, which must read 10: values 80 to bf
        // pass.
        EXPECT_EQ(ids[i].bytes()[8] & 0xc0, 0x80) << ids[i].to_string();
        if (i > 0) {
            // ASSERT stops at the first pair out of order instead of reporting thousands of them.
            ASSERT_LT(ids[i - 1], ids[i]) << i;
        }
    }
    EXPECT_GE(ids.front().unix_millis(), before_ms);
    // 5000 ids may borrow at most a few milliseconds from the future.
    EXPECT_LE(ids.back().unix_millis(), before_ms + 60'000);
    // The strict order above already rules out duplicates among neighbours; this also puts the
    // hash and the equality of Uuid to work.
    EXPECT_EQ(std::unordered_set<Uuid>(ids.begin(), ids.end()).size(), ids.size());
}

TEST(UuidTest, ThreadsNeverShareAnId) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    // Sized before any thread starts and never resized afterwards. Each thread appends to its own
    // inner vector, so no lock is needed.
    std::vector<std::vector<Uuid>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kPerThread; ++i) {
                made[t].push_back(Uuid::new_v7());
            }
        });
    }
    // The joins come before any reading of the vectors, and a std::thread destroyed while still
    // joinable would end the program.
    for (auto& thread : threads) {
        thread.join();
    }
    std::unordered_set<Uuid> all;
    for (const auto& ids : made) {
        // Order is promised here within one thread's ids, not between threads. is_sorted lets
        // equal neighbours pass; the count of the set, 4 * 2000 = 8000, catches those.
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        all.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(UuidTest, TextAndBytesRoundTrip) {
    const Uuid id = Uuid::new_v7();
    auto parsed = Uuid::parse(id.to_string());
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(*parsed, id);
    auto from_bytes = Uuid::from_bytes(id.bytes());
    ASSERT_TRUE(from_bytes);
    EXPECT_EQ(*from_bytes, id);
    EXPECT_EQ(fmt::format("{}", id), id.to_string());

    // Capital hex digits are accepted, but the text form is lower case, so such an input does not
    // come back letter for letter.
    auto upper = Uuid::parse("0190E2D4-6F8A-7B3C-9D2E-1F0A2B3C4D5E");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->to_string(), "0190e2d4-6f8a-7b3c-9d2e-1f0a2b3c4d5e");
    EXPECT_TRUE(Uuid().is_nil());
    EXPECT_EQ(Uuid().to_string(), "00000000-0000-0000-0000-000000000000");
}

TEST(UuidTest, ParsingRefusesAnythingButTheHyphenatedForm) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The length is checked first, which is why the braced form fails on its 38 characters and not
    // on the brace. Positions count from 1: the first hyphen, at index 8, is position 9. In the
    // last row the second of two hyphens stands at position 25, where a digit belongs.
    const std::vector<Case> cases = {
        {"", "invalid UUID \"\": expected 36 characters, found 0"},
        {"0190e2d46f8a7b3c9d2e1f0a2b3c4d5e",
         "invalid UUID \"0190e2d46f8a7b3c9d2e1f0a2b3c4d5e\": expected 36 characters, found 32"},
        {"{0190e2d4-6f8a-7b3c-9d2e-1f0a2b3c4d5e}",
         "invalid UUID \"{0190e2d4-6f8a-7b3c-9d2e-1f0a2b3c4d5e}\": expected 36 characters, found 38"},
        {"0190e2d4-6f8a-7b3c-9d2e-1f0a2b3c4d5",
         "invalid UUID \"0190e2d4-6f8a-7b3c-9d2e-1f0a2b3c4d5\": expected 36 characters, found 35"},
        {"0190e2d4-6f8a-7b3c-9d2e-1f0a2b3c4d5g",
         "invalid UUID \"0190e2d4-6f8a-7b3c-9d2e-1f0a2b3c4d5g\": invalid character at position 36"},
        {"0190e2d4+6f8a-7b3c-9d2e-1f0a2b3c4d5e",
         "invalid UUID \"0190e2d4+6f8a-7b3c-9d2e-1f0a2b3c4d5e\": expected '-' at position 9"},
        {"0190e2d46-f8a-7b3c-9d2e-1f0a2b3c4d5e",
         "invalid UUID \"0190e2d46-f8a-7b3c-9d2e-1f0a2b3c4d5e\": expected '-' at position 9"},
        {"0190e2d4-6f8a-7b3c-9d2e--f0a2b3c4d5e",
         "invalid UUID \"0190e2d4-6f8a-7b3c-9d2e--f0a2b3c4d5e\": invalid character at position 25"},
    };
    for (const auto& c : cases) {
        auto parsed = Uuid::parse(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().message(), c.error);
    }
    const std::vector<std::uint8_t> fifteen(15, 0);
    auto short_bytes = Uuid::from_bytes(fifteen);
    ASSERT_FALSE(short_bytes);
    EXPECT_EQ(short_bytes.error().message(), "invalid UUID length 15: expected 16 bytes");
}

TEST(UuidTest, OrderFollowsTheBytes) {
    // Given out of order on purpose: the time decides first, then the 12 bits after the version,
    // then the tail. So (1, 4, 9) comes before (1, 5, 0) although its tail is larger, and (2, 0,
    // 0) comes last.
    std::set<Uuid> ordered = {Uuid::v7_from_parts(2, 0, 0), Uuid::v7_from_parts(1, 5, 0), Uuid::v7_from_parts(1, 4, 9)};
    std::vector<std::string> texts;
    for (const auto& id : ordered) {
        texts.push_back(id.to_string());
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{"00000000-0001-7004-8000-000000000009", "00000000-0001-7005-8000-000000000000",
                                        "00000000-0002-7000-8000-000000000000"}));
}

}  // namespace
}  // namespace quorvane_core
