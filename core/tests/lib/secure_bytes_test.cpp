// The key-material buffer: ownership, wiping on move, comparison and redacted printing.
#include "quorvane_core/lib/secure_bytes.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvane_core
