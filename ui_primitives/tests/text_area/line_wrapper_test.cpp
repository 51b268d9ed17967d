// The text area's own wrap rule over per-character advances: word and non-word characters, spaces, carried
// indentation and its cap, long words, and at least one character per row.

#include "ui_primitives/text_area/line_wrapper.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "test_support.hpp"
#include "ui_framework/text/text_system.hpp"

namespace ui_primitives::text_area {
namespace {

struct WrapCase {
    const char* name;
    std::string line;
    float wrap_width;
    std::vector<std::size_t> breaks;
    float advance = 10;                      // every character, spaces included
    std::optional<float> last_advance = {};  // the last character's, when it differs
};

std::size_t count_characters(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char byte : text) {
        n += (byte & 0xC0) != 0x80;
    }
    return n;
}

TEST(LineWrapperTest, BreaksLinesByTheTable) {
    const std::string spaces300(300, ' ');
    const WrapCase cases[] = {
        {"a line that fits is not broken", "hello world", 200, {}},
        {"a line exactly as wide as the width fits", "abcde", 50, {}},
        {"words wrap before the first word that does not fit", "foo bar baz", 65, {4, 8}},
        {"a space overflowing a row with an opportunity moves the last word down", "foo bar baz", 75, {4}},
        {"a space overflowing a row without an opportunity starts the next row", "foo   bar", 45, {4, 6}},
        {"a word wider than the row breaks before the character that overflows", "abcdefgh", 35, {3, 6}},
        {"a width of 1 px puts each character on its own row", "abc", 1, {1, 2}},
        {"a width of 1 px splits spaces off too", "a b", 1, {1, 2}},
        {"punctuation is a break opportunity", "foo(bar)", 45, {3, 7}},
        {"text without spaces breaks between CJK characters", "日本語テキスト", 25, {6, 12, 18}},
        {"a tab is not a word character", "ab\tcd", 35, {2}},
        {"a hyphen is a word character", "aa-bb", 35, {3}},
        {"a Latin-1 letter is a word character", "xxéyy", 35, {4}},
        {"a currency sign is not a word character", "xx€yy", 35, {2}},
        {"the first character after leading spaces is no opportunity", "  (abc", 45, {4}},
        {"leading spaces carry their indentation to continuation rows", "  aa bb cc dd", 75, {5, 8}},
        {"a line of spaces alone carries no indentation", "      ", 25, {2, 4}},
        {"indentation wider than the row still leaves one character per row", "  abc", 25, {2, 3, 4}},
        // Carried: 256 spaces (with 300 the tail would break twice more, with 255 not at all).
        {"indentation is capped at 256 spaces", spaces300 + "ab cd efgh", 305, {303, 306}, 1, 43.5f},
    };
    for (const WrapCase& c : cases) {
        std::vector<float> advances(count_characters(c.line), c.advance);
        if (c.last_advance) {
            advances.back() = *c.last_advance;
        }
        EXPECT_EQ(wrap_line_breaks(c.line, advances, c.advance, c.wrap_width), c.breaks) << c.name;
    }
}

TEST(LineWrapperTest, BreaksLieOnCharacterBoundariesInsideTheLine) {
    // Two-byte and four-byte characters at a 1 px width: one character per row, cut only between characters.
    const std::string line = "é😀ü a";
    const std::vector<float> advances(count_characters(line), 10);
    const auto breaks = wrap_line_breaks(line, advances, 10, 1);
    EXPECT_EQ(breaks, (std::vector<std::size_t>{2, 6, 8, 9}));
}

TEST(LineWrapperTest, MalformedBytesCountAsOneCharacterEach) {
    const std::string line =
        "a\xFF\xFE"
        "b";
    const std::vector<float> advances(4, 10);
    EXPECT_EQ(wrap_line_breaks(line, advances, 10, 15), (std::vector<std::size_t>{1, 2, 3}));
}

TEST(LineWrapperTest, WordCharacterSetIsThePublishedOne) {
    for (char32_t c : {U'a',      U'Z',      U'0',      U'#',      U'$',      U'%',      U'\'',     U',',     U'-',
                       U'.',      U':',      U';',      U'=',      U'@',      U'^',      U'_',      U'~',     U'\u00C0',
                       U'\u024F', U'\u0301', U'\u0416', U'\u0995', U'\u1E9E', U'\u2018', U'\u2019', U'\u22EF'}) {
        EXPECT_TRUE(is_wrap_word_character(c)) << static_cast<std::uint32_t>(c);
    }
    for (char32_t c :
         {U' ', U'\t', U'!',  U'"', U'&', U'(', U')',      U'*',      U'+',      U'/',      U'<',      U'>',
          U'?', U'[',  U'\\', U'`', U'{', U'|', U'\u00BF', U'\u0250', U'\u0500', U'\u201C', U'\u4E00', U'\u20AC'}) {
        EXPECT_FALSE(is_wrap_word_character(c)) << static_cast<std::uint32_t>(c);
    }
}

TEST(LineWrapperTest, AdvancesComeFromTheShapedClusters) {
    ui::testing::ensure_gui_application();
    ui::TextSystem text;
    ASSERT_TRUE(text.add_font(ui::testing::read_file(ui::testing::kHackRegularPath)));
    const float m = text.advance(text.font_id(ui::font("Hack")), 10, U'M');
    ASSERT_GT(m, 0);
    auto shape = [&](std::string_view s) {
        ui::TextRun run{s.size(), ui::font("Hack"), ui::black(), {}, {}, {}};
        return text.shape_line(s, 10, std::span(&run, 1));
    };

    const std::vector<float> plain = character_advances(shape("ab c"));
    ASSERT_EQ(plain.size(), 4u);
    for (float a : plain) EXPECT_FLOAT_EQ(a, m);

    // A combining accent joins the cluster of its base letter: the letter carries the advance.
    const std::vector<float> combined = character_advances(shape("e\u0301x"));
    ASSERT_EQ(combined.size(), 3u);
    EXPECT_FLOAT_EQ(combined[0], m);
    EXPECT_FLOAT_EQ(combined[1], 0);
    EXPECT_FLOAT_EQ(combined[2], m);
}

}  // namespace
}  // namespace ui_primitives::text_area
