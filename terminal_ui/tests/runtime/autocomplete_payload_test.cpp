// The completion payload: exact JSON in standard padded Base64, and the summary that debug logs show of it.

#include "terminal_ui/runtime/autocomplete_payload.hpp"

#include <gtest/gtest.h>

#include "quorvane_core/lib/encoding.hpp"

namespace terminal_ui::runtime {
namespace {

// Encodes hand-written JSON, for payloads that the builder itself does not produce, such as ones
// with missing keys or wrong types.
std::string base64(std::string_view text) { return quorvane_core::base64_encode(quorvane_core::as_bytes(text)); }

TEST(AutocompletePayloadTest, BuildsCompactJsonInPaddedBase64) {
    struct Case {
        std::string line;
        std::size_t cursor;
        std::optional<std::string> cwd;
        std::optional<std::string> shell;
        const char* expected;  // computed independently from the JSON text
    };
    // Padding follows from the JSON's byte count modulo 3: a remainder of 1 gives two "=", 2 gives
    // one, and 0 gives none. The inputs vary in length to reach all three, so a change to the keys
    // or their order breaks every expected string.
    const Case cases[] = {
        // two "=" of padding
        {"a", 1, std::nullopt, std::nullopt,
         "eyJsaW5lIjoiYSIsImN1cnNvciI6MSwiY3dkIjpudWxsLCJzaGVsbCI6bnVsbCwic291cmNlIjoidGVybWluYWwifQ=="},
        // one "=", and a non-ASCII directory written as UTF-8, not escaped
        {"git ch", 6, "/home/\xC3\xBC", "zsh",
         "eyJsaW5lIjoiZ2l0IGNoIiwiY3Vyc29yIjo2LCJjd2QiOiIvaG9tZS/"
         "DvCIsInNoZWxsIjoienNoIiwic291cmNlIjoidGVybWluYWwifQ=="},
        {"", 0, std::nullopt, "fish",
         "eyJsaW5lIjoiIiwiY3Vyc29yIjowLCJjd2QiOm51bGwsInNoZWxsIjoiZmlzaCIsInNvdXJjZSI6InRlcm1pbmFsIn0="},
        // no padding, and "+" from the standard alphabet
        {"ls ~/>", 6, std::nullopt, std::nullopt,
         "eyJsaW5lIjoibHMgfi8+IiwiY3Vyc29yIjo2LCJjd2QiOm51bGwsInNoZWxsIjpudWxsLCJzb3VyY2UiOiJ0ZXJtaW5hbCJ9"},
        // quotes and backslashes escaped
        {"say \"hi\"\\\\", 8, std::nullopt, std::nullopt,
         "eyJsaW5lIjoic2F5IFwiaGlcIlxcXFwiLCJjdXJzb3IiOjgsImN3ZCI6bnVsbCwic2hlbGwiOm51bGwsInNvdXJjZSI6InRlcm1pbmFsIn0"
         "="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_autocomplete_payload(c.line, c.cursor, c.cwd, c.shell), c.expected) << c.line;
    }
}

TEST(AutocompletePayloadTest, ControlCharactersAreEscapedAndBadBytesReplaced) {
    const auto payload = build_autocomplete_payload("a\tb\x01", 2, std::string("/x\xFF"), std::nullopt);
    const auto decoded = decode_autocomplete_payload(payload);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->line, "a\tb\x01");
    // Decoded a second time as plain bytes, because the parsed result above no longer shows how
    // the characters were escaped.
    auto bytes = quorvane_core::base64_decode(payload);
    ASSERT_TRUE(bytes);
    const std::string json(bytes->begin(), bytes->end());
    // The raw string looks for literal backslashes in the JSON, not for a real tab.
    EXPECT_NE(json.find(R"("line":"a\tb\u0001")"), std::string::npos) << json;
    EXPECT_NE(json.find("\"cwd\":\"/x\xEF\xBF\xBD\""), std::string::npos) << json;
}

TEST(AutocompletePayloadTest, SummaryGivesLengthsNeverTheText) {
    struct Case {
        std::string payload;
        std::string expected;
    };
    // line_len counts UTF-8 bytes: a space, a tab and the three-byte ideographic space give 5. A
    // missing source or shell reads as "unknown", a missing cursor as -1, and a null line as an
    // empty one, which also counts as whitespace only. Unknown keys are passed over even when
    // nested, but a repeated key or a value of the wrong type makes the whole payload a decode
    // error.
    const Case cases[] = {
        {build_autocomplete_payload("mysql -pHunter2", 15, "/tmp", "bash"),
         "source=terminal shell=bash line_len=15 empty=false whitespace_only=false cursor=15"},
        {build_autocomplete_payload("", 0, std::nullopt, std::nullopt),
         "source=terminal shell=unknown line_len=0 empty=true whitespace_only=true cursor=0"},
        {build_autocomplete_payload(" \t\xE3\x80\x80", 1, std::nullopt, "zsh"),  // ideographic space
         "source=terminal shell=zsh line_len=5 empty=false whitespace_only=true cursor=1"},
        {base64(R"({"line":"ls"})"),
         "source=unknown shell=unknown line_len=2 empty=false whitespace_only=false cursor=-1"},
        {base64(R"( {"x":[1,{"y":2}],"line":null} )"),
         "source=unknown shell=unknown line_len=0 empty=true whitespace_only=true cursor=-1"},
        {"not base64!", "decode=error"},
        {"eyJsaW5lIjoiYSJ9=", "decode=error"},          // padding the encoder never writes
        {base64("\xFF\xFE"), "decode=error"},           // not UTF-8
        {base64("[\"ls\"]"), "decode=error"},           // not an object
        {base64(R"({"line":"a"} x)"), "decode=error"},  // text after the object
        {base64(R"({"line":"a","line":"b"})"), "decode=error"},
        {base64(R"({"line":1})"), "decode=error"},
        {base64(R"({"cursor":"3"})"), "decode=error"},
    };
    for (const auto& c : cases) EXPECT_EQ(autocomplete_payload_summary(c.payload), c.expected) << c.payload;
    // Searches for the typed password itself, so this check holds even if the summary's layout
    // changes.
    EXPECT_EQ(
        autocomplete_payload_summary(build_autocomplete_payload("mysql -pHunter2", 15, std::nullopt, std::nullopt))
            .find("Hunter2"),
        std::string::npos);
}

}  // namespace
}  // namespace terminal_ui::runtime
