// The strict reading and compact writing rules, with their exact error texts.
#include "quorvane_core/lib/json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quorvane_core::json {
namespace {

// A small record without optional parts. The order in json_record fixes the places of the array
// form, so id comes first, then name, then key.
struct Vault {
    Uuid id;
    std::vector<std::uint8_t> name;
    std::vector<std::uint8_t> key;
    // Ties each JSON name to a member pointer; the first argument is the name that appears in
    // messages such as "expected struct Vault".
    static constexpr auto json_record() {
        return record("Vault", field("id", &Vault::id), field("name", &Vault::name), field("key", &Vault::key));
    }
};

// Mixes the kinds of member that treat absence differently. A missing avatar_url reads as no value
// and so does null, while a missing policy keeps its initial "ask" and null is refused for it. The
// remaining members are required.
struct Login {
    Uuid user_id;
    std::string username;
    std::optional<std::string> avatar_url;
    UtcDateTime created_at;
    std::array<std::uint8_t, 4> device_token{};
    Vault vault;
    std::string policy = "ask";
    static constexpr auto json_record() {
        return record("Login", field("user_id", &Login::user_id), field("username", &Login::username),
                      field("avatar_url", &Login::avatar_url), field("created_at", &Login::created_at),
                      field("device_token", &Login::device_token), field("vault", &Login::vault),
                      defaulted("policy", &Login::policy));
    }
};

// Columns expected further down count on this text being 36 characters long, or 38 with its
// quotes.
constexpr std::string_view kVaultId = "0190e2d4-6f8a-7b3c-9d2e-1f0a2b3c4d5e";
constexpr std::string_view kUserId = "0190e2d4-6f8a-7b3c-9d2e-000000000001";

// Builds a valid Login object and puts extra_members just before its closing brace, behind the
// vault. The argument must therefore be empty or begin with a comma. Doubled braces are literal
// ones for fmt, and the single pairs are filled with the two ids and the extra members.
std::string login_text(std::string_view extra_members) {
    return fmt::format(
        R"({{"user_id":"{}","username":"ann","created_at":"2025-01-31T23:59:58+01:00","device_token":[1,2,3,255],)"
        R"("vault":{{"id":"{}","name":[9],"key":[]}}{}}})",
        kUserId, kVaultId, extra_members);
}

// An unknown member is skipped together with whatever is nested in it, and members are matched by
// name, not by place. The time is normalised to UTC on the way: 23:59:58 at +01:00 comes back as
// 22:59:58Z.
TEST(JsonRecordTest, ReadsAnObjectIgnoringUnknownMembersInAnyOrder) {
    auto login = read<Login>(login_text(R"(,"extra":{"deep":[1,{"x":null}]},"avatar_url":"https://a/b.png")"));
    ASSERT_TRUE(login) << login.error().message();
    EXPECT_EQ(login->user_id.to_string(), kUserId);
    EXPECT_EQ(login->username, "ann");
    EXPECT_EQ(login->avatar_url, "https://a/b.png");
    EXPECT_EQ(login->created_at.to_rfc3339(), "2025-01-31T22:59:58Z");
    EXPECT_EQ(login->device_token, (std::array<std::uint8_t, 4>{1, 2, 3, 255}));
    EXPECT_EQ(login->vault.id.to_string(), kVaultId);
    EXPECT_EQ(login->vault.name, std::vector<std::uint8_t>{9});
    EXPECT_TRUE(login->vault.key.empty());
    EXPECT_EQ(login->policy, "ask");

    auto reordered = read<Vault>(fmt::format(R"({{"key":[1],"name":[2],"id":"{}"}})", kVaultId));
    ASSERT_TRUE(reordered) << reordered.error().message();
    EXPECT_EQ(reordered->key, std::vector<std::uint8_t>{1});
    EXPECT_EQ(reordered->name, std::vector<std::uint8_t>{2});
}

TEST(JsonRecordTest, OptionalMembersMayBeAbsentOrNull) {
    for (std::string_view extra : {"", R"(,"avatar_url":null)"}) {
        auto login = read<Login>(login_text(extra));
        ASSERT_TRUE(login) << extra << ": " << login.error().message();
        EXPECT_FALSE(login->avatar_url.has_value()) << extra;
    }
    auto with_policy = read<Login>(login_text(R"(,"policy":"never")"));
    ASSERT_TRUE(with_policy) << with_policy.error().message();
    EXPECT_EQ(with_policy->policy, "never");
}

// In the array form the place alone tells which member a value belongs to. A Login without an
// avatar therefore needs null in third place to keep the later values aligned, whereas policy
// comes last and can simply be missing.
TEST(JsonRecordTest, ReadsARecordWrittenAsAnArrayOfItsValues) {
    auto vault = read<Vault>(fmt::format(R"(["{}",[1,2],[3]])", kVaultId));
    ASSERT_TRUE(vault) << vault.error().message();
    EXPECT_EQ(vault->id.to_string(), kVaultId);
    EXPECT_EQ(vault->name, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(vault->key, std::vector<std::uint8_t>{3});

    // Trailing optional and defaulted members may be left out of the array form.
    auto login = read<Login>(
        fmt::format(R"(["{}","ann",null,"2025-01-31T23:59:58Z",[0,0,0,0],["{}",[],[]]])", kUserId, kVaultId));
    ASSERT_TRUE(login) << login.error().message();
    EXPECT_EQ(login->policy, "ask");
}

// A text to refuse and the complete message expected for it.
struct ErrorCase {
    std::string text;
    std::string error;
};

TEST(JsonRecordTest, RejectsWithTheReaderMessage) {
    const std::string id = fmt::format("\"{}\"", kVaultId);
    // A repeated member is reported ahead of a missing one, as the second case shows, where id is
    // absent too. A number of the right kind but out of range is an "invalid value", like 256 for
    // u8, while 1.0 is an "invalid type" because it was written as floating point. Columns count
    // from 1: the object before the stray x is 64 characters long and a space follows, so x stands
    // in column 66.
    const std::vector<ErrorCase> cases = {
        {fmt::format(R"({{"id":{},"name":[],"key":[],"id":{}}})", id, id), "duplicate field `id`"},
        {fmt::format(R"({{"name":[],"key":[],"name":[1]}})"), "duplicate field `name`"},
        {fmt::format(R"({{"name":[],"key":[]}})"), "missing field `id`"},
        {fmt::format(R"({{"id":{},"key":[]}})", id), "missing field `name`"},
        {fmt::format(R"({{"id":null,"name":[],"key":[]}})"), "field `id`: invalid type: null, expected a UUID string"},
        {fmt::format(R"({{"id":{},"name":[256],"key":[]}})", id), "field `name`: invalid value: integer, expected u8"},
        {fmt::format(R"({{"id":{},"name":[-1],"key":[]}})", id), "field `name`: invalid value: integer, expected u8"},
        {fmt::format(R"({{"id":{},"name":[1.0],"key":[]}})", id),
         "field `name`: invalid type: floating point, expected u8"},
        {fmt::format(R"({{"id":{},"name":["x"],"key":[]}})", id), "field `name`: invalid type: string, expected u8"},
        {fmt::format(R"({{"id":{},"name":{{}},"key":[]}})", id),
         "field `name`: invalid type: map, expected a sequence"},
        {fmt::format(R"({{"id":{},"name":true,"key":[]}})", id),
         "field `name`: invalid type: boolean, expected a sequence"},
        {R"({"id":"nope","name":[],"key":[]})", "field `id`: invalid value: string, expected a UUID string"},
        {fmt::format(R"([{},[]])", id), "invalid length 2, expected struct Vault with 3 elements"},
        {fmt::format(R"([{},[],[],1])", id), "invalid length 4, expected struct Vault with 3 elements"},
        {"\"vault\"", "invalid type: string, expected struct Vault"},
        {fmt::format(R"({{"id":{},"name":[],"key":[]}} x)", id),
         "parse error at line 1, column 66: syntax error while parsing value - invalid literal; expected end of "
         "input"},
        {"",
         "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected "
         "'[', '{', or a literal"},
        {fmt::format("\xEF\xBB\xBF{{\"id\":{},\"name\":[],\"key\":[]}}", id),
         "parse error at line 1, column 1: syntax error while parsing value - byte-order mark"},
    };
    for (const auto& c : cases) {
        auto result = read<Vault>(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().message(), c.error) << c.text;
    }
}

// Only names that the record declares are checked for repeats when a record is read; parse into a
// dynamic value is stricter and refuses any repeat.
TEST(JsonRecordTest, RepeatedUnknownMembersAreIgnored) {
    auto vault = read<Vault>(fmt::format(R"({{"x":1,"id":"{}","x":2,"name":[],"key":[]}})", kVaultId));
    EXPECT_TRUE(vault) << vault.error().message();
}

TEST(JsonRecordTest, NestedAndFixedSizeErrors) {
    // Each replace swaps a piece of the valid text for a faulty one, and its number is the length
    // of the piece searched for, such as 11 for [1,2,3,255]. If login_text changed so that a piece
    // was no longer found, replace would throw out_of_range instead of testing the wrong text. A
    // failure inside the vault is prefixed with the outer member's name.
    const std::vector<ErrorCase> cases = {
        {login_text("").replace(login_text("").find("[1,2,3,255]"), 11, "[1,2,3]"),
         "field `device_token`: invalid length 3, expected an array of length 4"},
        {login_text("").replace(login_text("").find("[1,2,3,255]"), 11, "[1,2,3,4,5]"),
         "field `device_token`: invalid length 5, expected an array of length 4"},
        {login_text(R"(,"avatar_url":7)"), "field `avatar_url`: invalid type: integer, expected a string"},
        {login_text(R"(,"policy":null)"), "field `policy`: invalid type: null, expected a string"},
        {login_text("").replace(login_text("").find("\"key\":[]"), 8, "\"nokey\":[]"),
         "field `vault`: missing field `key`"},
        {login_text("").replace(login_text("").find("+01:00"), 6, "+1:00"),
         "field `created_at`: invalid value: string, expected an RFC 3339 date-time string"},
    };
    for (const auto& c : cases) {
        auto result = read<Login>(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().message(), c.error) << c.text;
    }
}

// Holds one member for each number type plus a boolean. They are all defaulted, so that a text can
// name a single member and leave out the rest. The order matters to the test that reads this
// record from an array of seven numbers.
struct Numbers {
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int8_t i8 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    double f64 = 0;
    bool flag = false;
    static constexpr auto json_record() {
        return record("Numbers", defaulted("u8", &Numbers::u8), defaulted("u16", &Numbers::u16),
                      defaulted("u32", &Numbers::u32), defaulted("u64", &Numbers::u64), defaulted("i8", &Numbers::i8),
                      defaulted("i32", &Numbers::i32), defaulted("i64", &Numbers::i64), defaulted("f64", &Numbers::f64),
                      defaulted("flag", &Numbers::flag));
    }
};

TEST(JsonNumberTest, IntegerRangesAreExact) {
    struct Case {
        std::string member;
        std::string value;
        std::string error;  // empty: accepted
    };
    // The limits are tried on both sides. Past the top of u64 the parser can only hold a number as
    // floating point, so 18446744073709551616 is an invalid type, while 9223372036854775808 still
    // fits an unsigned integer and is an invalid value for i64. Likewise "1e2" is refused for u32
    // although it equals 100, since its notation makes it floating point.
    const std::vector<Case> cases = {
        {"u8", "0", ""},
        {"u8", "255", ""},
        {"u8", "256", "field `u8`: invalid value: integer, expected u8"},
        {"u16", "65535", ""},
        {"u16", "65536", "field `u16`: invalid value: integer, expected u16"},
        {"u32", "4294967295", ""},
        {"u32", "4294967296", "field `u32`: invalid value: integer, expected u32"},
        {"u32", "-1", "field `u32`: invalid value: integer, expected u32"},
        {"u32", "1e2", "field `u32`: invalid type: floating point, expected u32"},
        {"u32", "\"5\"", "field `u32`: invalid type: string, expected u32"},
        {"u64", "18446744073709551615", ""},
        {"u64", "18446744073709551616", "field `u64`: invalid type: floating point, expected u64"},
        {"i8", "-128", ""},
        {"i8", "-129", "field `i8`: invalid value: integer, expected i8"},
        {"i8", "128", "field `i8`: invalid value: integer, expected i8"},
        {"i32", "-2147483648", ""},
        {"i64", "-9223372036854775808", ""},
        {"i64", "9223372036854775807", ""},
        {"i64", "9223372036854775808", "field `i64`: invalid value: integer, expected i64"},
        {"f64", "1", ""},
        {"f64", "-2.5e-3", ""},
        {"f64", "null", "field `f64`: invalid type: null, expected f64"},
        {"flag", "1", "field `flag`: invalid type: integer, expected a boolean"},
        {"flag", "false", ""},
    };
    for (const auto& c : cases) {
        const std::string text = fmt::format(R"({{"{}":{}}})", c.member, c.value);
        auto result = read<Numbers>(text);
        if (c.error.empty()) {
            EXPECT_TRUE(result) << text << ": " << result.error().message();
        } else {
            ASSERT_FALSE(result) << text;
            EXPECT_EQ(result.error().message(), c.error) << text;
        }
    }
    // Reads the extremes back by value. Neither may pass through a double, which holds 53
    // significant bits and would round 18446744073709551615 up to 2 to the power 64.
    auto numbers = read<Numbers>(R"({"u64":18446744073709551615,"i64":-9223372036854775808,"f64":-2.5e-3})");
    ASSERT_TRUE(numbers) << numbers.error().message();
    EXPECT_EQ(numbers->u64, 18446744073709551615ULL);
    EXPECT_EQ(numbers->i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_DOUBLE_EQ(numbers->f64, -0.0025);
}

// Has two optional members that are written differently when empty: avatar_url appears as null,
// and note, marked omit_when_none, leaves no trace.
struct Request {
    std::string username;
    std::vector<std::uint8_t> salt;
    std::optional<std::string> avatar_url;
    std::optional<std::string> note;
    Uuid vault_id;
    UtcDateTime at;
    std::int64_t version = 0;
    static constexpr auto json_record() {
        return record("Request", field("username", &Request::username), field("salt", &Request::salt),
                      field("avatar_url", &Request::avatar_url), field("note", &Request::note).omit_when_none(),
                      field("vault_id", &Request::vault_id), field("at", &Request::at),
                      field("version", &Request::version));
    }
};

TEST(JsonWriteTest, CompactInDeclarationOrder) {
    Request request{.username = "Ann \"A\"\n\x01é",
                    .salt = {1, 2, 255},
                    .avatar_url = std::nullopt,
                    .note = std::nullopt,
                    .vault_id = *Uuid::parse(kVaultId),
                    .at = *UtcDateTime::parse_rfc3339("2025-01-31T23:59:58.123456Z"),
                    .version = -3};
    auto text = write(request);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, fmt::format(R"({{"username":"Ann \"A\"\n\u0001é","salt":[1,2,255],"avatar_url":null,)"
                                 R"("vault_id":"{}","at":"2025-01-31T23:59:58.123456Z","version":-3}})",
                                 kVaultId));

    // Now the list is empty and the note is set. The text searched for spans the neighbours on
    // both sides, which shows that the empty list is still written as [] and that note takes its
    // declared place.
    request.salt.clear();
    request.note = "n";
    auto with_note = write(request);
    ASSERT_TRUE(with_note) << with_note.error().message();
    EXPECT_NE(with_note->find(R"("salt":[],"avatar_url":null,"note":"n","vault_id")"), std::string::npos) << *with_note;

    // What is written reads back to the same record.
    auto back = read<Request>(*with_note);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->username, request.username);
    EXPECT_EQ(back->note, "n");
    EXPECT_EQ(back->at, request.at);
    EXPECT_EQ(back->version, -3);
}

// Joins a fixed member to a dynamic one, so that a record can carry JSON of a shape it does not
// know.
struct Payload {
    std::string kind;
    Value content;
    static constexpr auto json_record() {
        return record("Payload", field("kind", &Payload::kind), field("content", &Payload::content));
    }
};

TEST(JsonWriteTest, TextThatIsNotUtf8CannotBeWritten) {
    // A stray byte, a cut sequence, a surrogate and an overlong form. Writing has to fail for
    // each, as JSON text must itself be valid UTF-8.
    for (std::string bad :
         {std::string("\xff"), std::string("a\xc3"), std::string("\xed\xa0\x80"), std::string("\xc0\xaf")}) {
        Request request;
        request.username = bad;
        auto text = write(request);
        ASSERT_FALSE(text) << bad;
        EXPECT_EQ(text.error().message(), "string is not valid UTF-8");
    }
    // A string inside a dynamic value fails with a different message, which gives the offending
    // byte. Its index counts within that string: it is 0 here, although the string is the second
    // element.
    Payload payload{.kind = "k", .content = Value::array({std::string("ok"), std::string("\xff")})};
    auto dynamic = write(payload);
    ASSERT_FALSE(dynamic);
    EXPECT_EQ(dynamic.error().message(), "invalid UTF-8 byte at index 0: 0xFF");
}

// A std::map is written in key order, so "a" leads although "b" was given first, while a dynamic
// value keeps the order of its text, with "z" before "a". A whole double keeps its ".0", which
// lets it read back as floating point.
TEST(JsonWriteTest, ScalarsAndContainers) {
    EXPECT_EQ(write(std::vector<std::uint8_t>{}).value(), "[]");
    EXPECT_EQ(write(std::map<std::string, std::int32_t>{{"b", 2}, {"a", -1}}).value(), R"({"a":-1,"b":2})");
    EXPECT_EQ(write(std::optional<bool>{}).value(), "null");
    EXPECT_EQ(write(std::vector<std::optional<double>>{1.0, 0.5, std::nullopt}).value(), "[1.0,0.5,null]");
    EXPECT_EQ(write(SecureBytes(std::vector<std::uint8_t>{7, 0})).value(), "[7,0]");
    auto value = parse(R"({"z":1,"a":[true,null,"é"]})");
    ASSERT_TRUE(value);
    EXPECT_EQ(write(*value).value(), R"({"z":1,"a":[true,null,"é"]})");
}

TEST(JsonValueTest, KeepsMemberOrderAndRejectsRepeatedNamesAtAnyDepth) {
    auto value = parse(" {\"b\":1,\"a\":{\"y\":2,\"x\":3}} \n");
    ASSERT_TRUE(value) << value.error().message();
    EXPECT_EQ(value->dump(), R"({"b":1,"a":{"y":2,"x":3}})");

    // Repeats are found at any depth, here inside an object within an array. 1e400 is well-formed,
    // but lies beyond the largest double, about 1.8e308, and is refused rather than turned into
    // infinity. The last case nests 129 arrays, one more than allowed; the check after the loop
    // shows that 128 still pass.
    const std::vector<ErrorCase> cases = {
        {R"({"a":1,"a":2})", "duplicate field `a`"},
        {R"([{"k":{"n":1,"n":1}}])", "duplicate field `n`"},
        {R"({"a":1} {})",
         "parse error at line 1, column 9: syntax error while parsing value - unexpected '{'; "
         "expected end of input"},
        {"[1,]",
         "parse error at line 1, column 4: syntax error while parsing value - unexpected ']'; expected '[', "
         "'{', or a literal"},
        {"{\"a\":1e400}", "number overflow parsing '1e400'"},
        {std::string(129, '[') + std::string(129, ']'),
         "recursion limit exceeded: more than 128 nested arrays or objects"},
    };
    for (const auto& c : cases) {
        auto result = parse(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().message(), c.error) << c.text;
    }
    EXPECT_TRUE(parse(std::string(128, '[') + std::string(128, ']')));
}

TEST(JsonValueTest, ManyMembersStillFindTheRepeatedOne) {
    // Builds k0 to k99, each followed by a comma, so the final k57 completes a well-formed object
    // whose one fault is a repeat far from its first use. This tests the search for repeats in an
    // object with many members.
    std::string text = "{";
    for (int i = 0; i < 100; ++i) {
        text += fmt::format("\"k{}\":{},", i, i);
    }
    text += "\"k57\":0}";
    auto result = parse(text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "duplicate field `k57`");
}

TEST(JsonValueTest, DynamicMembersOfARecordKeepOrderAndRefuseRepeats) {
    // The content comes first in the text but is written after kind, because the record sets the
    // order of its own members. Inside the dynamic value the order read is kept.
    auto payload = read<Payload>(R"({"content":{"z":[1,2.5],"a":"x"},"kind":"ssh_host"})");
    ASSERT_TRUE(payload) << payload.error().message();
    EXPECT_EQ(payload->content.dump(), R"({"z":[1,2.5],"a":"x"})");
    EXPECT_EQ(write(*payload).value(), R"({"kind":"ssh_host","content":{"z":[1,2.5],"a":"x"}})");

    auto repeated = read<Payload>(R"({"kind":"k","content":{"a":1,"a":1}})");
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error().message(), "field `content`: duplicate field `a`");

    // A value parsed while keeping every member is judged by the record that reads it.
    auto kept = parse(R"({"kind":"k","content":1,"kind":"j"})", Duplicates::keep);
    ASSERT_TRUE(kept);
    auto from_kept = from_value<Payload>(*kept);
    ASSERT_FALSE(from_kept);
    EXPECT_EQ(from_kept.error().message(), "duplicate field `kind`");
}

// Error texts reach logs, and a value may be a password or a key: whatever its kind and place, it is never quoted,
// not even in part.
TEST(JsonValueTest, ErrorTextsNeverQuoteTheValue) {
    const std::string secret = "hunter2-hunter2";
    // The secret appears as a top-level string, as a member of the wrong type, as a malformed
    // UUID, after the end of the document, in an unterminated string and as a bare word. The last
    // text is a number too large for any integer type, which must not be quoted either.
    const std::vector<std::string> documents = {
        fmt::format("\"{}\"", secret),
        fmt::format(R"({{"u8":"{}"}})", secret),
        fmt::format(R"({{"id":"{}","name":[],"key":[]}})", secret),
        fmt::format(R"({{"flag":1}} {})", secret),
        fmt::format(R"({{"id":"{}}})", secret),
        fmt::format(R"({{"u8":{}}})", secret),
        R"({"i64":123456123456123456123456})",
    };
    for (const auto& text : documents) {
        // Adding a position must not bring part of the text into the message, so both settings are
        // tried.
        for (auto position : {ErrorPosition::omit, ErrorPosition::append}) {
            auto as_number = read<std::uint8_t>(text, position);
            auto as_numbers = read<Numbers>(text, position);
            auto as_vault = read<Vault>(text, position);
            ASSERT_FALSE(as_vault) << text;
            ASSERT_FALSE(as_number) << text;
            // Reading as Numbers can succeed, since that record ignores the unknown id, name and
            // key. Its error exists only after a failure, so a null pointer stands in for it and
            // is skipped. The other two reads have been asserted to fail.
            for (const Error* error :
                 {&as_number.error(), &as_vault.error(), as_numbers ? nullptr : &as_numbers.error()}) {
                if (error == nullptr) continue;
                EXPECT_EQ(error->chain_text().find("hunter2"), std::string::npos) << error->chain_text();
                EXPECT_EQ(error->chain_text().find("123456"), std::string::npos) << error->chain_text();
            }
        }
    }
}

// A repeated key is refused in a map too, where otherwise one of the two values would be lost
// silently. SecureBytes reads from an array of numbers under the same range rule as plain bytes,
// so 300 is refused. These values are read at the top level, so no field name precedes the
// message.
TEST(JsonValueTest, MapsAndSecureBytes) {
    auto map = read<std::map<std::string, std::uint32_t>>(R"({"b":2,"a":1})");
    ASSERT_TRUE(map) << map.error().message();
    EXPECT_EQ(map->at("a"), 1u);
    auto repeated = read<std::map<std::string, std::uint32_t>>(R"({"b":2,"b":1})");
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error().message(), "duplicate field `b`");

    auto secret = read<SecureBytes>("[1,2,3]");
    ASSERT_TRUE(secret) << secret.error().message();
    EXPECT_TRUE(secret->equals(std::vector<std::uint8_t>{1, 2, 3}));
    auto bad = read<SecureBytes>("[1,300]");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "invalid value: integer, expected u8");
}

}  // namespace
}  // namespace quorvane_core::json

namespace quorvane_core::json {
namespace {

enum class Policy { ask, never };
// Gives the JSON text of each enum value; the parameter is there for its type and its value is not
// used. The order of the entries is also the order in which the message for an unknown text lists
// them.
constexpr std::array<EnumText<Policy>, 2> json_enum_texts(Policy) {
    return {{{Policy::ask, "ask"}, {Policy::never, "never"}}};
}

// Uses the enum both as a defaulted member and as an optional one that is left out when empty.
struct Host {
    std::string name;
    Policy policy = Policy::ask;
    std::optional<Policy> fallback;
    static constexpr auto json_record() {
        return record("Host", field("name", &Host::name), defaulted("policy", &Host::policy),
                      field("fallback", &Host::fallback).omit_when_none());
    }
};

TEST(JsonEnumTest, TextsReadExactlyAndWriteBack) {
    struct Case {
        std::string text;
        std::optional<Policy> policy;  // empty: the error below
        std::string error;
    };
    // A variant may be a plain string or an object with the variant as its member and null as the
    // value; {"never":1} is refused because the variant carries no data. Case matters, so "Never"
    // is unknown. The message lists the known texts without repeating the one received.
    const std::vector<Case> cases = {
        {R"({"name":"a"})", Policy::ask, ""},
        {R"({"name":"a","policy":"never"})", Policy::never, ""},
        {R"({"name":"a","policy":{"never":null}})", Policy::never, ""},
        {R"({"name":"a","policy":"Never"})", std::nullopt,
         "field `policy`: unknown variant, expected one of `ask`, `never`"},
        {R"({"name":"a","policy":{"often":null}})", std::nullopt,
         "field `policy`: unknown variant, expected one of `ask`, `never`"},
        {R"({"name":"a","policy":{"never":1}})", std::nullopt,
         "field `policy`: invalid type: integer, expected unit variant"},
        {R"({"name":"a","policy":null})", std::nullopt, "field `policy`: invalid type: null, expected a string"},
        {R"({"name":"a","policy":0})", std::nullopt, "field `policy`: invalid type: integer, expected a string"},
    };
    for (const auto& c : cases) {
        auto host = read<Host>(c.text);
        if (c.policy) {
            ASSERT_TRUE(host) << c.text << ": " << host.error().message();
            EXPECT_EQ(host->policy, *c.policy) << c.text;
        } else {
            ASSERT_FALSE(host) << c.text;
            EXPECT_EQ(host.error().message(), c.error) << c.text;
        }
    }
    EXPECT_EQ(write(Host{.name = "h", .policy = Policy::never, .fallback = std::nullopt}).value(),
              R"({"name":"h","policy":"never"})");
    EXPECT_EQ(write(Host{.name = "h", .policy = Policy::ask, .fallback = Policy::never}).value(),
              R"({"name":"h","policy":"ask","fallback":"never"})");
    // The cast makes a Policy that has no entry in the table. An enum class is stored as int by
    // default, so 7 is representable, and writing must fail with that number instead of making up
    // a text.
    auto unnamed = write(Host{.name = "h", .policy = static_cast<Policy>(7), .fallback = std::nullopt});
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error().message(), "enum value 7 has no JSON text");
}

}  // namespace
}  // namespace quorvane_core::json

namespace quorvane_core::json {
namespace {

TEST(JsonPositionTest, ErrorsCanSayWhereTheyArose) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string id = fmt::format("\"{}\"", kVaultId);
    const std::vector<Case> cases = {
        // The object that lacks a member ends at column 24.
        {R"({"name":[1],"key":[2,3]})", "missing field `id` at line 1 column 24"},
        {fmt::format(R"({{"id":{},"name":[1,256],"key":[]}})", id),
         "field `name`: invalid value: integer, expected u8 at line 1 column 58"},
        {fmt::format("{{\n  \"id\": {},\n  \"name\": [],\n  \"key\": [],\n  \"id\": {}\n}}", id, id),
         "duplicate field `id` at line 5 column 46"},
        {fmt::format("[{},\n [],\n true]", id),
         "field `key`: invalid type: boolean, expected a sequence at line 3 column 5"},
        {R"({"x":[1,2],"id":17,"name":[],"key":[]})",
         "field `id`: invalid type: integer, expected a UUID string at line 1 column 18"},
        {R"({"x":[1,2],"id":"a","name":[],"key":[]})",
         "field `id`: invalid value: string, expected a UUID string at line 1 column 19"},
        // Syntax errors carry their position already and are left as they are.
        {"{\"id\" 1}",
         "parse error at line 1, column 7: syntax error while parsing object separator - unexpected number literal; "
         "expected ':'"},
    };
    for (const auto& c : cases) {
        auto result = read<Vault>(c.text, ErrorPosition::append);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().message(), c.error) << c.text;
    }
    // Nested records and vectors: the position of the innermost failing value.
    const std::string text = login_text("").replace(login_text("").find("\"name\":[9]"), 10, "\"name\":[9,-4]");
    auto nested = read<Login>(text, ErrorPosition::append);
    ASSERT_FALSE(nested);
    // find gives the zero-based offset of the minus sign; adding one reaches the digit 4, and
    // adding another turns the offset into a column counted from 1.
    const std::size_t column = text.find("-4]") + 2;
    EXPECT_EQ(nested.error().message(),
              fmt::format("field `vault.name`: invalid value: integer, expected u8 at line 1 column {}", column));

    // Without the request, the same failure names no position.
    auto plain = read<Login>(text);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message(), "field `vault.name`: invalid value: integer, expected u8");
}

}  // namespace
}  // namespace quorvane_core::json

namespace quorvane_core::json {
namespace {

// Byte strings arrive as arrays of numbers (a pull page holds thousands of blobs of a few KiB): read in bulk, they
// must come out exactly as an element-by-element read would give them, whatever type reads them.
TEST(JsonByteArrayTest, LongByteStringsReadExactly) {
    // The three names are 5000, 5001 and 5002 bytes long. As 7 and 256 share no factor, i * 7 runs
    // through all 256 byte values before it repeats, so a lost or shifted byte shows. Adding v
    // makes each vault start at a different value, which would reveal a mix-up between them.
    std::vector<Vault> vaults(3);
    for (std::size_t v = 0; v < vaults.size(); ++v) {
        vaults[v].id = *Uuid::parse(kVaultId);
        for (std::size_t i = 0; i < 5000 + v; ++i) vaults[v].name.push_back(static_cast<std::uint8_t>(i * 7 + v));
        vaults[v].key = {0, 255, 128};
    }
    const std::string text = write(vaults).value();
    // Asking for positions must not change the values that are read.
    auto back = read<std::vector<Vault>>(text, ErrorPosition::append);
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back->size(), vaults.size());
    for (std::size_t v = 0; v < vaults.size(); ++v) {
        EXPECT_EQ((*back)[v].name, vaults[v].name) << v;
        EXPECT_EQ((*back)[v].key, vaults[v].key) << v;
    }

    auto secret = read<SecureBytes>(write(vaults[0].name).value());
    ASSERT_TRUE(secret) << secret.error().message();
    EXPECT_TRUE(secret->equals(vaults[0].name));
    auto fixed = read<std::array<std::uint8_t, 4>>("[0,1,254,255]");
    ASSERT_TRUE(fixed) << fixed.error().message();
    EXPECT_EQ(*fixed, (std::array<std::uint8_t, 4>{0, 1, 254, 255}));
    // A record written as an array of small numbers.
    auto numbers = read<Numbers>("[1,2,3,4,5,6,7]");
    ASSERT_TRUE(numbers) << numbers.error().message();
    EXPECT_EQ(numbers->u8, 1);
    EXPECT_EQ(numbers->i64, 7);
}

TEST(JsonByteArrayTest, ArraysOfSmallNumbersReadAsAnyOtherType) {
    auto wide = read<std::vector<std::uint16_t>>("[1,2,255]");
    ASSERT_TRUE(wide) << wide.error().message();
    EXPECT_EQ(*wide, (std::vector<std::uint16_t>{1, 2, 255}));
    // Bytes first, then an element that is not one: every element is kept.
    auto mixed = read<std::vector<std::int64_t>>("[1,2,256,-1,3]");
    ASSERT_TRUE(mixed) << mixed.error().message();
    EXPECT_EQ(*mixed, (std::vector<std::int64_t>{1, 2, 256, -1, 3}));
    // Here 2.5 is still a valid element, and the empty array after it is what fails.
    auto floats = read<std::vector<double>>("[0,255,2.5,[]]");
    ASSERT_FALSE(floats);
    EXPECT_EQ(floats.error().message(), "invalid type: sequence, expected f64");
    auto nested = read<std::vector<std::vector<std::uint8_t>>>("[[1,2],[],[3,[4]]]");
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().message(), "invalid type: sequence, expected u8");

    // A dynamic value gets its arrays back as arrays of numbers, at any depth.
    auto payload = read<Payload>(R"({"kind":"k","content":[1,2,{"a":[3,255],"b":[256,1]},[],[0]]})");
    ASSERT_TRUE(payload) << payload.error().message();
    ASSERT_TRUE(payload->content.is_array());
    // Elements must be ordinary numbers again, and is_array must hold for the nested list as well,
    // whether its numbers all fit a byte, as in "a", or not, as in "b".
    EXPECT_TRUE(payload->content[0].is_number_unsigned());
    EXPECT_TRUE(payload->content[2]["a"].is_array());
    EXPECT_EQ(write(payload->content).value(), R"([1,2,{"a":[3,255],"b":[256,1]},[],[0]])");
    auto parsed = parse("[1,2,3]");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->is_array());

    struct Case {
        std::string text;
        std::string error;
    };
    // What a value of the wrong type is called, and where a failing element is found, do not depend on how the
    // array was kept.
    const std::vector<Case> cases = {
        {R"({"name":[1,2],"policy":"ask"})", "field `name`: invalid type: sequence, expected a string"},
        {R"({"name":"a","policy":[0]})", "field `policy`: invalid type: sequence, expected a string"},
        {R"({"name":"a","fallback":[1,2]})", "field `fallback`: invalid type: sequence, expected a string"},
    };
    for (const auto& c : cases) {
        auto host = read<Host>(c.text);
        ASSERT_FALSE(host) << c.text;
        EXPECT_EQ(host.error().message(), c.error) << c.text;
    }
    auto flags = read<std::vector<bool>>("[\n 7,\n 0]", ErrorPosition::append);
    ASSERT_FALSE(flags);
    EXPECT_EQ(flags.error().message(), "invalid type: integer, expected a boolean at line 2 column 2");
    auto late = read<std::vector<std::uint16_t>>("[1,2,3,70000]", ErrorPosition::append);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "invalid value: integer, expected u16 at line 1 column 12");
}

TEST(JsonByteArrayTest, MalformedArraysAreStillRefused) {
    // Covers a missing end, stray and doubled commas, a leading zero, a missing comma, an extra
    // bracket and a string that is not UTF-8. Reading as bytes and parsing as a dynamic value must
    // give the same message, so the target type has no influence on how a syntax error is
    // reported.
    for (const std::string text : {"[1,2", "[1,2,]", "[1,,2]", "[01]", "[1 2]", "[1,2]]", "[1,2,\"\xff\"]"}) {
        auto bytes = read<std::vector<std::uint8_t>>(text);
        ASSERT_FALSE(bytes) << text;
        auto value = parse(text);
        ASSERT_FALSE(value) << text;
        EXPECT_EQ(bytes.error().message(), value.error().message()) << text;
        EXPECT_TRUE(bytes.error().message().starts_with("parse error at line 1, column ")) << text;
    }
}

}  // namespace
}  // namespace quorvane_core::json
