// The key-material buffer: ownership, wiping on move, comparison and redacted printing.
#include "quorvane_core/lib/secure_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace quorvane_core {
namespace {

static_assert(!std::is_copy_constructible_v<SecureBytes>);
static_assert(!std::is_copy_assignable_v<SecureBytes>);
static_assert(std::is_nothrow_move_constructible_v<SecureBytes>);

const std::vector<std::uint8_t> kKey = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(SecureBytesTest, HoldsACopyAndMovesOwnership) {
    SecureBytes a(kKey);
    ASSERT_EQ(a.size(), kKey.size());
    EXPECT_TRUE(a.equals(kKey));

    SecureBytes b = std::move(a);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is part of the promise
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_TRUE(b.equals(kKey));

    SecureBytes c = b.clone();
    EXPECT_NE(c.data(), b.data());
    EXPECT_EQ(c, b);
    c[0] = 99;
    EXPECT_NE(c, b);
    EXPECT_EQ(b[0], 1);

    SecureBytes zeros(4);
    EXPECT_TRUE(zeros.equals(std::vector<std::uint8_t>(4, 0)));
    zeros.clear();
    EXPECT_TRUE(zeros.empty());
}

TEST(SecureBytesTest, EqualityNeedsSameSizeAndContents) {
    struct Case {
        std::vector<std::uint8_t> a;
        std::vector<std::uint8_t> b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {{}, {}, true}, {{1}, {1}, true}, {{1}, {2}, false}, {{1, 2}, {1}, false}, {{}, {0}, false}, {kKey, kKey, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecureBytes(c.a) == SecureBytes(c.b), c.equal);
        EXPECT_EQ(SecureBytes(c.a).equals(c.b), c.equal);
    }
}

TEST(SecureBytesTest, PrintsOnlyItsSize) {
    SecureBytes key(std::vector<std::uint8_t>{0x41, 0x42, 0x43});
    const std::string text = fmt::format("key {}", key);
    EXPECT_EQ(text, "key <redacted 3 bytes>");
    EXPECT_EQ(fmt::format("{}", SecureBytes()), "<redacted 0 bytes>");
}

TEST(SecureBytesTest, RandomBytesDiffer) {
    const SecureBytes a = SecureBytes::random(32);
    const SecureBytes b = SecureBytes::random(32);
    ASSERT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);  // equal would mean a broken source (chance 2^-256)
    EXPECT_FALSE(a.equals(std::vector<std::uint8_t>(32, 0)));
}

TEST(SecureBytesTest, MoveAssignmentReleasesTheOldBytes) {
    SecureBytes target(kKey);
    SecureBytes source(std::vector<std::uint8_t>{9, 9});
    target = std::move(source);
    EXPECT_TRUE(target.equals(std::vector<std::uint8_t>{9, 9}));
    EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move)
    target = std::move(target);   // self-move keeps the contents
    EXPECT_EQ(target.size(), 2u);
}

// The text keeps its buffer after the wipe, so the test can look at what the buffer holds: every character of its
// capacity, also those a shorter text left past its end, and those of a text short enough to live inside the string.
TEST(SecureBytesTest, WipeTextOverwritesTheWholeBufferAndEmptiesTheText) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t keep;  // the length the text is cut to before the wipe
    };
    const Case cases[] = {
        {"a long text", std::string(100, 's'), 100},
        {"a long text cut short", std::string(100, 's'), 3},
        {"a short text inside the string", "pw", 2},
        {"an empty text", "", 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        c.text.resize(c.keep);
        const char* buffer = c.text.data();
        const std::size_t capacity = c.text.capacity();
        wipe_text(c.text);
        EXPECT_TRUE(c.text.empty());
        ASSERT_EQ(c.text.data(), buffer);
        EXPECT_EQ(std::string_view(buffer, capacity), std::string(capacity, '\0'));
    }
}

}  // namespace
}  // namespace quorvane_core
