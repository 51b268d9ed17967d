/*
 * Checks errors that carry a chain of contexts, and results that hold either a value or such an
 * error. Adding context makes a new outer error around the old one, which stays reachable as its
 * cause down to the root. Formatting, comparison and with_context are then checked against that
 * chain.
 */
#include "quorvane_core/lib/error.hpp"

#include <gtest/gtest.h>

namespace quorvane_core {
namespace {

// Supplies one failure and one success: empty text fails, and other text gives 22 without being
// parsed.
Result<int> parse_port(std::string_view text) {
    if (text.empty()) {
        return fail("empty text");
    }
    return 22;
}

TEST(ErrorTest, ChainPrintsOutermostFirstJoinedWithColons) {
    // The context added last is the outermost, so "a" leads; the plain format prints it alone and
    // the '#' form prints the chain.
    Error error = Error("c").context("b").context("a");
    EXPECT_EQ(fmt::format("{:#}", error), "a: b: c");
    EXPECT_EQ(fmt::format("{}", error), "a");
    EXPECT_EQ(error.chain(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(error.root_cause().message(), "c");
    ASSERT_NE(error.cause(), nullptr);
    EXPECT_EQ(error.cause()->message(), "b");
}

TEST(ErrorTest, ContextLeavesTheWrappedErrorUnchanged) {
    const Error inner("disk full");
    const Error outer = inner.context("saving host");
    EXPECT_EQ(inner.chain_text(), "disk full");
    EXPECT_EQ(outer.chain_text(), "saving host: disk full");
}

TEST(ErrorTest, WithContextWrapsFailuresAndPassesSuccess) {
    auto failed = with_context(parse_port(""), "reading port");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain_text(), "reading port: empty text");

    auto ok = with_context(parse_port("22"), "reading port");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 22);
}

TEST(ErrorTest, EqualityComparesTheWholeChain) {
    EXPECT_EQ(Error("x").context("y"), Error("x").context("y"));
    EXPECT_NE(Error("x").context("y"), Error("z").context("y"));
    EXPECT_NE(Error("y"), Error("x").context("y"));
}

TEST(ErrorTest, FormattedConstruction) {
    auto result = failf("missing field `{}`", "id");
    EXPECT_EQ(result.error().message(), "missing field `id`");
}

}  // namespace
}  // namespace quorvane_core
