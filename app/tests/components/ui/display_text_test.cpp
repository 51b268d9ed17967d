#include "quorvane/components/ui/display_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::components::ui {
namespace {

std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(ShortDisplayTextTest, CutsAfterFortyEightCharactersBetweenCharacters) {
    struct Case {
        const char* what;
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"48 characters stay whole", repeat("x", 48), repeat("x", 48)},
        {"49 characters lose the last", repeat("x", 49), repeat("x", 48) + "..."},
        {"48 four-byte characters stay whole", repeat("\U0001F600", 48), repeat("\U0001F600", 48)},
        {"a two-byte character at the cut is kept whole", repeat("a", 47) + "\u00e9\u00fc",
         repeat("a", 47) + "\u00e9..."},
        {"a three-byte character after the cut is dropped whole", repeat("b", 48) + "\u65e5", repeat("b", 48) + "..."},
        {"a combining mark counts as a character of its own", repeat("c", 47) + "e\u0301", repeat("c", 47) + "e..."},
        {"stray bytes count one each", repeat("\xff", 49), repeat("\xff", 48) + "..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(short_display_text(c.text), c.want) << c.what;
    }
}

TEST(ShortDisplayTextTest, AMalformedSequenceNeverSwallowsTheCharacterAfterIt) {
    // A lead byte whose continuation is missing is one character; the "é" after it is the next one.
    const std::string text = "\xc3" + std::string("\u00e9");
    EXPECT_EQ(truncate_characters(text, 1), "\xc3...");
    EXPECT_EQ(truncate_characters(text, 2), text);
}

}  // namespace
}  // namespace quorvane::components::ui
