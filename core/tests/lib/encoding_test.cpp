// Base64 (standard alphabet, padded, strict) and hex: RFC 4648 vectors and every way a text can be refused.
#include "quorvane_core/lib/encoding.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quorvane_core {
namespace {

// Copies the characters one by one into unsigned bytes. Where char is signed, a character such as
// \xff converts from -1 to 255, so the bit pattern survives.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The vectors run through each remainder of the length modulo 3, which decides the padding. For
// "f", 0x66 is 01100110: the first six bits give 25, 'Z', and the last two, filled up with zeros,
// give 32, 'g', so two '=' complete the group.
TEST(Base64Test, Rfc4648VectorsBothWays) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
        auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded) << encoded << ": " << decoded.error().message();
        EXPECT_EQ(*decoded, bytes_of(plain));
    }
    // The first three bytes split into the six-bit values 62, 63, 62, 63, which are the two
    // symbols that differ between the standard and the URL-safe alphabet. The single zero byte
    // left over becomes "AA==".
    const std::vector<std::uint8_t> high = {0xfb, 0xff, 0xbf, 0x00};
    EXPECT_EQ(base64_encode(high), "+/+/AA==");
    EXPECT_EQ(base64_decode("+/+/AA==").value(), high);

    // Each byte value once, so a sign or table mistake in the upper half would show. As 256 leaves
    // remainder 1 when divided by 3, the text also ends in a padded group.
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(base64_decode(base64_encode(all)).value(), all);
}

// Each text must give one exact message, which also fixes the order of the checks: "Zg===" is
// refused for its length of 5 before its padding is looked at. Padding may stand only at the very
// end, so "Zg==Zg==" fails at offset 2. In "Zh==" the 'h' is 33, binary 100001, whose low four
// bits belong to no byte and must be zero; "Zm9=" fails likewise on the low two bits of '9', which
// is 61.
TEST(Base64Test, StrictDecodingRefuses) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Zg", "invalid base64 length 2: not a multiple of 4"},
        {"Zg=", "invalid base64 length 3: not a multiple of 4"},
        {"Zm9vY", "invalid base64 length 5: not a multiple of 4"},
        {"Zg===", "invalid base64 length 5: not a multiple of 4"},
        {"Z===", "invalid base64 padding at offset 1"},
        {"====", "invalid base64 padding at offset 0"},
        {"Zg==Zg==", "invalid base64 padding at offset 2"},
        {"Zm=v", "invalid base64 padding at offset 2"},
        {"Zm9-", "invalid base64 character '-' at offset 3"},
        {"Zm9_", "invalid base64 character '_' at offset 3"},
        {"Zm 9", "invalid base64 character ' ' at offset 2"},
        {"Zm9\n", "invalid base64 character byte 0x0a at offset 3"},
        {"Zh==", "invalid base64: non-zero trailing bits before the padding"},
        {"Zm9=", "invalid base64: non-zero trailing bits before the padding"},
    };
    for (const auto& [text, error] : cases) {
        auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error().message(), error) << text;
    }
}

// Encoding writes lower-case digits while decoding takes either case. An empty input is valid both
// ways, but neither a "0x" prefix nor spaces between the digits are skipped. A refused byte that
// cannot be printed is named by its value, as 0xff is here, so the message itself stays readable.
TEST(HexTest, LowerCaseOutAndStrictIn) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x01, 0xab, 0xff, 0x7f};
    EXPECT_EQ(hex_encode(bytes), "0001abff7f");
    EXPECT_EQ(hex_encode({}), "");
    EXPECT_EQ(hex_decode("0001abff7f").value(), bytes);
    EXPECT_EQ(hex_decode("0001ABFF7F").value(), bytes);
    EXPECT_TRUE(hex_decode("").value().empty());

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", "invalid hex length 3: odd number of digits"},
        {"0g", "invalid hex character 'g' at offset 1"},
        {"g0", "invalid hex character 'g' at offset 0"},
        {"00 1", "invalid hex character ' ' at offset 2"},
        {"0x00", "invalid hex character 'x' at offset 1"},
        {std::string("0\xff"), "invalid hex character byte 0xff at offset 1"},
    };
    for (const auto& [text, error] : cases) {
        auto decoded = hex_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error().message(), error) << text;
    }
}

// Each input with its lossy decoding ("?" stands for U+FFFD): valid text passes unchanged, every invalid sequence
// becomes one replacement per maximal subpart (a lead byte with the continuation bytes it could still take).
TEST(Utf8Test, StrictCheckAndLossyDecodingAgree) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string lossy;
    };
    // The second case passes its length of 4 explicitly, because a string built from the bare
    // literal would stop at the embedded zero byte. The number of question marks shows where a
    // sequence is given up: E0 cannot be followed by 80, so "\xe0\x80\xaf" yields three
    // replacements, whereas "\xe2\x82" is a proper beginning that merely ends too soon and yields
    // one.
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii with controls", std::string("a\0b\x7f", 4), std::string("a\0b\x7f", 4)},
        {"two to four bytes", "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"last before the surrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
        {"overlong two bytes", "\xc0\xaf", "??"},
        {"overlong two bytes, highest", "\xc1\xbf", "??"},
        {"overlong three bytes", "\xe0\x80\xaf", "???"},
        {"overlong four bytes", "\xf0\x80\x80\xaf", "????"},
        {"surrogate", "\xed\xa0\x80", "???"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "????"},
        {"lead beyond F4", "\xf5\x80\x80\x80", "????"},
        {"lone continuation", "a\x80z", "a?z"},
        {"cut three-byte sequence", "\xe2\x82", "?"},
        {"cut sequence before text", "\xe2\x82z", "?z"},
        {"cut four-byte sequence", "\xf0\x9f\x98", "?"},
        {"FE and FF", "\xfe\xff", "??"},
        {"valid after invalid", "\xff\xc3\xa9", "?\xc3\xa9"},
    };
    // Expands every '?' into the three bytes of U+FFFD, so a case must not use a literal question
    // mark as ordinary text.
    const auto replaced = [](std::string text) {
        std::string out;
        for (char c : text) out += c == '?' ? std::string("\xef\xbf\xbd") : std::string(1, c);
        return out;
    };
    for (const auto& c : cases) {
        // An input counts as valid exactly when its lossy form is the same text. Both functions
        // are thus held to one table, each through its text and its byte overload.
        const bool valid = c.bytes == c.lossy;
        EXPECT_EQ(is_valid_utf8(c.bytes), valid) << c.name;
        EXPECT_EQ(is_valid_utf8(as_bytes(c.bytes)), valid) << c.name;
        EXPECT_EQ(lossy_utf8(c.bytes), replaced(c.lossy)) << c.name;
        EXPECT_EQ(lossy_utf8(as_bytes(c.bytes)), replaced(c.lossy)) << c.name;
        EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.bytes))) << c.name;
    }
}

TEST(Utf8Test, RecognisesWellFormedUtf8) {
    // Long ASCII stretches (checked a word at a time) before, between and after the other characters.
    for (std::string good : {"", "plain", "Rosé Pine", "\u3000", "\U0001f600", "a line of plain ASCII text, 36 bytes",
                             "1234567\xc3\xa9 and then ASCII again", "12345678\U0001f600"}) {
        EXPECT_TRUE(is_valid_utf8(good)) << good;
    }
    // Several faults sit right behind a run of ASCII whose length is a multiple of eight, such as
    // "12345678\xc3" and the sixteen characters before "\xe2\x82". A word-wise scan that stopped
    // checking after its last full word would accept them.
    for (std::string bad : {"\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "Ros\xc3",
                            "a line of plain ASCII\xff text", "12345678\xc3", "1234567\xc3\xa9\x80 and ASCII",
                            "sixteen bytes...\xe2\x82"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << ::testing::PrintToString(bad);
    }
}

// An empty code_point means that decoding must fail, and the length is then not compared. For
// "\xe2\x82\xac" the payload bits 0010, 000010 and 101100 join to 0x20ac, with length 3. Text
// after the first character does not count: "\xc3\xa9t\xc3\xa9" gives length 2.
TEST(Utf8Test, DecodesTheFirstCharacter) {
    struct Case {
        std::string text;
        std::optional<char32_t> code_point;
        std::size_t length;
    };
    const Case cases[] = {
        {"", std::nullopt, 0},
        {"az", U'a', 1},
        {"\x7f", U'\x7f', 1},
        {"\xc2\x80", U'\x80', 2},
        {"\xc3\xa9t\xc3\xa9", U'\u00e9', 2},
        {"\xe2\x82\xac", U'\u20ac', 3},
        {"\xef\xbf\xbd", U'\ufffd', 3},
        {"\xf0\x9f\x98\x80", U'\U0001f600', 4},
        {"\xf4\x8f\xbf\xbf", U'\U0010ffff', 4},
        {"\xc0\xaf", std::nullopt, 0},
        {"\xed\xa0\x80", std::nullopt, 0},
        {"\xe2\x82", std::nullopt, 0},
        {"\x80", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_utf8_char(c.text);
        ASSERT_EQ(decoded.has_value(), c.code_point.has_value()) << c.text;
        if (decoded) {
            EXPECT_EQ(decoded->code_point, *c.code_point) << c.text;
            EXPECT_EQ(decoded->length, c.length) << c.text;
        }
    }
}

// The cases sit on both sides of each change in length: U+007F takes one byte and U+0080 two,
// U+07FF two and U+0800 three, U+FFFF three and U+10000 four. Anything above U+10FFFF is written
// as U+FFFD.
TEST(Utf8Test, EncodesEachLengthAndReplacesValuesBeyondUnicode) {
    const std::pair<char32_t, std::string> cases[] = {
        {U'\0', std::string(1, '\0')},
        {U'A', "A"},
        {U'\u007f', "\x7f"},
        {U'\u0080', "\xc2\x80"},
        {U'\u00e9', "\xc3\xa9"},
        {U'\u07ff', "\xdf\xbf"},
        {U'\u0800', "\xe0\xa0\x80"},
        {U'\u20ac', "\xe2\x82\xac"},
        {U'\uffff', "\xef\xbf\xbf"},
        {U'\U00010000', "\xf0\x90\x80\x80"},
        {U'\U0001f600', "\xf0\x9f\x98\x80"},
        {U'\U0010ffff', "\xf4\x8f\xbf\xbf"},
        {char32_t{0x110000}, "\xef\xbf\xbd"},
        {char32_t{0xffffffff}, "\xef\xbf\xbd"},
    };
    for (const auto& [code_point, bytes] : cases) {
        // Starting from "x" shows that the bytes are appended and the existing text is kept.
        std::string out = "x";
        append_utf8(out, code_point);
        EXPECT_EQ(out, "x" + bytes) << static_cast<std::uint32_t>(code_point);
        // What is encoded decodes back to the same character.
        if (code_point <= 0x10ffff) {
            const auto decoded = decode_utf8_char(bytes);
            ASSERT_TRUE(decoded.has_value()) << static_cast<std::uint32_t>(code_point);
            EXPECT_EQ(decoded->code_point, code_point);
            EXPECT_EQ(decoded->length, bytes.size());
        }
    }
}

// The limit counts bytes, and a character that does not fit whole is dropped. With limit 3 the
// two-byte é at offsets 2 and 3 would be cut, so the result is "ab"; with limit 6 the euro sign
// lacks its last byte and the result ends at 4. A limit beyond the text returns it whole.
TEST(Utf8Test, PrefixEndsOnACharacterBoundary) {
    const std::string text = "ab\xc3\xa9\xe2\x82\xac";  // a b é €: 1 + 1 + 2 + 3 bytes
    const std::pair<std::size_t, std::string> cases[] = {
        {0, ""}, {1, "a"}, {2, "ab"}, {3, "ab"}, {4, "ab\xc3\xa9"}, {6, "ab\xc3\xa9"}, {7, text}, {100, text},
    };
    for (const auto& [limit, prefix] : cases) EXPECT_EQ(utf8_prefix(text, limit), prefix) << limit;
}

}  // namespace
}  // namespace quorvane_core
