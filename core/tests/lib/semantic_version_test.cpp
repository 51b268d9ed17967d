// Semantic version texts: what parses (and prints back the same), what is refused and why, and the order.
#include "quorvane_core/lib/semantic_version.hpp"

#include <gtest/gtest.h>

namespace quorvane_core {
namespace {

// The tests run tables of texts through SemanticVersion::parse and check the three results that
// matter to callers: the parsed fields, the error message and the ordering. A valid text must
// survive the round trip through to_string unchanged, and a refused one must name the place and
// the reason. The ordering test parses an ascending list and compares each pair in it.
TEST(SemanticVersionTest, ParsesValidTextsAndPrintsThemBack) {
    struct Case {
        const char* text;
        std::uint64_t major, minor, patch;
        std::vector<std::string> pre_release;
        std::vector<std::string> build;
    };
    // The first hyphen after the patch number opens the pre-release and a plus opens the build
    // metadata; later hyphens belong to the identifiers, so `1.2.3--` has the single identifier
    // `-`. A leading zero is allowed in `0a`, which is not a number, and in the build identifier
    // `007`.
    const Case cases[] = {
        {"0.0.0", 0, 0, 0, {}, {}},
        {"0.1.1", 0, 1, 1, {}, {}},
        {"10.20.30", 10, 20, 30, {}, {}},
        {"1.2.3-rc.1", 1, 2, 3, {"rc", "1"}, {}},
        {"1.2.3-0", 1, 2, 3, {"0"}, {}},
        {"1.2.3-alpha-beta.0a", 1, 2, 3, {"alpha-beta", "0a"}, {}},
        {"1.2.3--", 1, 2, 3, {"-"}, {}},
        {"1.2.3+build.5", 1, 2, 3, {}, {"build", "5"}},
        {"1.2.3+007.-x", 1, 2, 3, {}, {"007", "-x"}},
        {"1.2.3-rc.1+485-1", 1, 2, 3, {"rc", "1"}, {"485-1"}},
        {"18446744073709551615.0.0", UINT64_MAX, 0, 0, {}, {}},
    };
    for (const auto& c : cases) {
        auto version = SemanticVersion::parse(c.text);
        // The fields below may be read only when parsing succeeded, so a failure ends the test
        // here and shows the message.
        ASSERT_TRUE(version) << c.text << ": " << version.error().message();
        EXPECT_EQ(version->major, c.major) << c.text;
        EXPECT_EQ(version->minor, c.minor) << c.text;
        EXPECT_EQ(version->patch, c.patch) << c.text;
        EXPECT_EQ(version->pre_release, c.pre_release) << c.text;
        EXPECT_EQ(version->build, c.build) << c.text;
        // Identifiers have to be kept as text for this to hold: `007` stored as a number would
        // print as `7`.
        EXPECT_EQ(version->to_string(), c.text);
    }
}

TEST(SemanticVersionTest, RefusesMalformedTextsSayingWhy) {
    // The last case is one more than the largest 64-bit value, which the test above accepts. A
    // line feed is reported as the byte 0x0a, while a space or a letter is quoted as a character.
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty string, expected a semantic version"},
        {"1", "unexpected end of input after major version number, expected '.'"},
        {"1.2", "unexpected end of input after minor version number, expected '.'"},
        {"1.2.", "unexpected end of input while parsing patch version number"},
        {"1.2.3.4", "unexpected character '.' after patch version number"},
        {"v0.2.0", "unexpected character 'v' while parsing major version number"},
        {" 1.2.3", "unexpected character ' ' while parsing major version number"},
        {"1.2.3 ", "unexpected character ' ' after patch version number"},
        {"1.2.3\n", "unexpected byte 0x0a after patch version number"},
        {"01.2.3", "invalid leading zero in major version number"},
        {"1.02.3", "invalid leading zero in minor version number"},
        {"1.2.x", "unexpected character 'x' while parsing patch version number"},
        {"1.2.3-", "empty identifier segment in pre-release identifier"},
        {"1.2.3-01", "invalid leading zero in pre-release identifier"},
        {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
        {"1.2.3-a.+b", "empty identifier segment in pre-release identifier"},
        {"1.2.3-a_b", "unexpected character '_' in pre-release identifier"},
        {"1.2.3+", "empty identifier segment in build metadata"},
        {"1.2.3+a+b", "unexpected character '+' in build metadata"},
        {"1.2.3+a.", "empty identifier segment in build metadata"},
        {"18446744073709551616.0.0", "value of major version number exceeds 64 bits"},
    };
    for (const auto& [text, message] : cases) {
        auto version = SemanticVersion::parse(text);
        ASSERT_FALSE(version) << text;
        // The whole message is compared, so changing any wording in the parser means changing this
        // table.
        EXPECT_EQ(version.error().message(), message) << text;
    }
}

// Every version ranks strictly below every later one: the chain of the standard's precedence rules (numeric
// fields, pre-release below release, identifiers one by one), then build metadata, which decides last.
TEST(SemanticVersionTest, OrdersByPrecedenceThenBuildMetadata) {
    // Numeric identifiers compare by value and rank below those with letters, so `-2` comes before
    // `-10` and `-10` before `-A`. In build metadata, equal values are separated by their leading
    // zeros: `+1` comes before `+01`, and `+1.0` lies between them because the first identifier
    // decides before the number of identifiers does.
    const char* ordered[] = {
        "0.0.9",        "0.1.0",         "1.0.0-0",          "1.0.0-0.0",
        "1.0.0-1",      "1.0.0-2",       "1.0.0-10",         "1.0.0-A",
        "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
        "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0-rc.1+build",
        "1.0.0",        "1.0.0+0",       "1.0.0+00",         "1.0.0+1",
        "1.0.0+1.0",    "1.0.0+01",      "1.0.0+2",          "1.0.0+10",
        "1.0.0+B",      "1.0.0+a",       "1.0.0+a.1",        "1.0.0+b",
        "1.0.1",        "1.1.0",         "1.10.0",           "2.0.0",
        "2.1.0",        "2.1.1",         "10.0.0",           "18446744073709551615.0.0",
    };
    std::vector<SemanticVersion> versions;
    for (const char* text : ordered) {
        auto version = SemanticVersion::parse(text);
        ASSERT_TRUE(version) << text << ": " << version.error().message();
        // Each text adds exactly one version, so an index means the same entry in both lists.
        versions.push_back(*version);
    }
    for (std::size_t i = 0; i < versions.size(); ++i) {
        EXPECT_EQ(versions[i], versions[i]) << ordered[i];
        // Comparing all pairs and not just neighbours also catches an order that is not
        // transitive: the 36 entries give 630 pairs, each checked in both directions.
        for (std::size_t j = i + 1; j < versions.size(); ++j) {
            EXPECT_LT(versions[i], versions[j]) << ordered[i] << " < " << ordered[j];
            EXPECT_GT(versions[j], versions[i]) << ordered[j] << " > " << ordered[i];
        }
    }
}

}  // namespace
}  // namespace quorvane_core
