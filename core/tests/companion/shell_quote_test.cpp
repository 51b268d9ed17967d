#include "quorvane_core/companion/shell_quote.hpp"

#include <gtest/gtest.h>

#include "companion_test_support.hpp"

namespace quorvane_core::companion {
namespace {

TEST(ShellQuoteTest, QuotesEveryTextInSingleQuotes) {
    struct Case {
        std::string_view text, quoted;
    };
    const Case cases[] = {
        {"", "''"},       {"plain", "'plain'"},           {"it's", "'it'\\''s'"},
        {"'", "''\\'''"}, {"a\"b $c\nd", "'a\"b $c\nd'"}, {"ünï 🔑", "'ünï 🔑'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell_quote(c.text), c.quoted) << c.text;
        std::string script = "echo ";
        append_single_quoted(script, c.text);
        EXPECT_EQ(script, "echo " + std::string(c.quoted));
    }
}

TEST(ShellQuoteTest, WriteFileNormalisesLineEndsAndEndsWithTheDelimiter) {
    struct Case {
        std::string_view content, body;
    };
    const Case cases[] = {
        {"a\r\nb\r", "a\nb\n\n"},  // a given content not ending in LF gets one more
        {"", "\n"},
        {"x\n", "x\n"},
        {"x", "x\n"},
        {"a\rb\r\n", "a\nb\n"},
        {"$HOME `id` 'q'\n", "$HOME `id` 'q'\n"},
    };
    for (const auto& c : cases) {
        std::string script = "set -eu\n";
        append_write_file(script, "\"$dir/file\"", "__END__", c.content);
        EXPECT_EQ(script, "set -eu\ncat > \"$dir/file\" <<'__END__'\n" + std::string(c.body) + "__END__\n");
    }
}

// Texts that break naive quoting, checked by letting real shells print them back.
const std::vector<std::string>& nasty_values() {
    static const std::vector<std::string> values = [] {
        std::vector<std::string> list = {
            "",         "plain",      "it's",          "''",          "'\\''",     "a\"b\"",      "$HOME", "${HOME:-x}",
            "$(id -u)", "`id -u`",    "back\\slash\\", "new\nline\n", "tab\there", "ünïcødé ✓ 🔑", "!!",    "*?[a]",
            "-n",       "a;b&&c|d>e", "%s %d",         "~root",       "#comment",
        };
        std::string all_bytes;
        for (int b = 1; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
        list.push_back(all_bytes);
        return list;
    }();
    return values;
}

TEST(ShellQuoteTest, PosixShellsReadTheQuotedTextBackUnchanged) {
    const testing::TempHome home;
    for (const char* shell : {"sh", "dash", "bash", "zsh"}) {
        for (const auto& value : nasty_values()) {
            const auto result = home.run({shell, "-c", "printf '%s' " + shell_quote(value)});
            ASSERT_EQ(result.status, 0) << shell << ": " << result.err;
            EXPECT_EQ(result.out, value) << shell;
        }
    }
}

// One level deeper, as remote commands are run: sh -c "sh -lc <quoted script>" where the script quotes a value.
TEST(ShellQuoteTest, NestedQuotingSurvivesTwoShells) {
    const testing::TempHome home;
    for (const auto& value : nasty_values()) {
        const std::string inner = "printf '%s' " + shell_quote(value);
        const auto result = home.run({"sh", "-c", "sh -lc " + shell_quote(inner)});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, value);
    }
}

// fish reads "\\" and "\'" inside single quotes as escapes, so only texts without a backslash survive it unchanged;
// commands therefore always run under sh, never under the login shell directly.
TEST(ShellQuoteTest, FishReadsTextsWithoutBackslashesBackUnchanged) {
    const testing::TempHome home;
    for (const auto& value : nasty_values()) {
        if (value.find('\\') != std::string::npos) {
            continue;
        }
        const auto result = home.run({"fish", "--no-config", "-c", "printf '%s' " + shell_quote(value)});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, value);
    }
    const auto backslash = home.run({"fish", "--no-config", "-c", "printf '%s' " + shell_quote("a\\\\b")});
    EXPECT_EQ(backslash.out, "a\\b");
}

}  // namespace
}  // namespace quorvane_core::companion
