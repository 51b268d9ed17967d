// The texts the flows send: identifiers, path segments, and the untagged login-finish reply.

#include <gtest/gtest.h>

#include <string>

#include "quorvane/services/auth/identifier.hpp"
#include "quorvane/services/auth/signin.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::services::auth {
namespace {

TEST(AuthTextTest, IdentifiersAreTrimmedOfWhiteSpaceAndFullyLowerCased) {
    struct Case {
        const char* typed;
        const char* normalised;
    };
    // White space at the ends is recognised as Unicode characters, so multi-byte spaces are cut
    // whole, while runs inside the text stay: the "inner" row keeps both blanks. Lower-casing can
    // change the byte length: c4 b0 (U+0130) becomes i followed by cc 87, two bytes turning into
    // three. In the sigma row the last ce a3 becomes cf 82, the word-final form, not cf 83. Input
    // of white space alone ends as empty text, not as an error.
    const Case cases[] = {
        {"  Ada@Example.TEST\t\n", "ada@example.test"},
        // No-break, em, ideographic spaces and NEXT LINE are White_Space; ZERO WIDTH SPACE is not.
        {"\xc2\xa0\xe2\x80\x83Jos\xc3\x89\xe3\x80\x80\xc2\x85", "jos\xc3\xa9"},
        {"\xe2\x80\x8b"
         "bob",
         "\xe2\x80\x8b"
         "bob"},
        // Full lower-casing: one-to-many (capital I with dot above) and the final sigma.
        {"\xc4\xb0stanbul", "i\xcc\x87stanbul"},
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},
        {"inner  Space", "inner  space"},
        {" \t ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(normalize_identifier(c.typed), c.normalised);
    }
    // Only trimming for usernames, tokens and codes.
    EXPECT_EQ(quorvane_core::trim("\xe2\x80\xa8 Grace Hopper \xe2\x80\xa9"), "Grace Hopper");
}

TEST(AuthTextTest, PathSegmentsEncodeExactlyWhatIsOutsidePchar) {
    struct Case {
        const char* text;
        const char* encoded;
    };
    // Unreserved characters, sub-delimiters, colon and at sign pass, and the other bytes in these
    // rows become a percent sign and two upper-case hex digits. Encoding goes byte by byte, so c3
    // a9, one letter in UTF-8, gives %C3%A9. A percent sign is itself encoded, so text that was
    // escaped before would be escaped twice.
    const Case cases[] = {
        {"ada@example.test", "ada@example.test"},
        {"AZaz09-._~!$&'()*+,;=:@", "AZaz09-._~!$&'()*+,;=:@"},
        {"a b/c?d#e%f", "a%20b%2Fc%3Fd%23e%25f"},
        {"[x]\"<>\\^`{|}", "%5Bx%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"jos\xc3\xa9", "jos%C3%A9"},
        {"\x7f", "%7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encode_path_segment(c.text), c.encoded);
    }
    // The slash inside the identifier must not split the path: a/b stays one segment after
    // auth/params/.
    EXPECT_EQ(login_params_path("a/b"), "auth/params/a%2Fb");
}

// Left without braces so that a case can put another member in front. The device token holds the
// 32 numbers a success needs.
constexpr const char* kSuccessFields =
    R"("user_id":"01890a5d-ac96-774b-bcce-b302099a8057","username":"ada","avatar_color":"#0090FF",)"
    R"("created_at":"2025-01-31T23:59:58Z","device_token":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,)"
    R"(22,23,24,25,26,27,28,29,30,31,32],"vault":{"id":"01890a5d-ac96-774b-bcce-b302099a8058","name":[1],"key":[2]})";

TEST(AuthTextTest, LoginFinishRepliesAreReadSecondFactorFirst) {
    const std::string success = std::string("{") + kSuccessFields + "}";
    struct Case {
        std::string body;
        const char* form;  // "totp", "success" or the error message
    };
    // A string mfa_state_id wins even when all the success fields follow it. Null or the number 7
    // does not fit the second-factor form, so the reply is then tried as a success and fails only
    // if that does not fit either.
    const Case cases[] = {
        {R"({"mfa_state_id":"m1"})", "totp"},
        {std::string(R"({"mfa_state_id":"m1",)") + kSuccessFields + "}", "totp"},
        {std::string(R"({"mfa_state_id":null,)") + kSuccessFields + "}", "success"},
        {success, "success"},
        {std::string(R"({"avatar_url":null,)") + kSuccessFields + "}", "success"},
        {R"({"mfa_state_id":null})", "data did not match any variant of untagged enum LoginResponse"},
        {"{}", "data did not match any variant of untagged enum LoginResponse"},
        {std::string(R"({"mfa_state_id":7,)") + kSuccessFields + "}", "success"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto read = signin::read_login_response(c.body);
        if (std::string_view(c.form) == "totp") {
            ASSERT_TRUE(read) << read.error().chain_text();
            ASSERT_TRUE(std::holds_alternative<signin::LoginResponse::TotpRequired>(read->value));
            EXPECT_EQ(std::get<signin::LoginResponse::TotpRequired>(read->value).mfa_state_id, "m1");
        } else if (std::string_view(c.form) == "success") {
            ASSERT_TRUE(read) << read.error().chain_text();
            ASSERT_TRUE(std::holds_alternative<LoginSuccessResponse>(read->value));
            // An absent avatar_url and an explicit null must both read as no avatar.
            EXPECT_FALSE(std::get<LoginSuccessResponse>(read->value).avatar_url);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().message(), c.form);
        }
    }

    // A device token of 31 numbers is no login success.
    std::string short_token = success;
    // The text ,32] occurs just once, at the end of the token, so this drops the last number and
    // leaves valid JSON.
    short_token.replace(short_token.find(",32]"), 4, "]");
    EXPECT_FALSE(signin::read_login_response(short_token));
}

}  // namespace
}  // namespace quorvane::services::auth
