// The trust decision on a release: signature file forms, the exact manifest bytes, the key, the strict JSON of the
// manifest and of the release description, and the key diagnostics in the log.
#include "quorvane/services/auto_update/signed_manifest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quorvane/services/pem_diagnostics/pem_diagnostics.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/process.hpp"
#include "release_fixture.hpp"
#include "updater_harness.hpp"

namespace quorvane::auto_update_testing {
namespace {

using services::auto_update::Release;
using services::auto_update::SignedUpdateManifest;
using services::auto_update::unescape_built_in_key;
using services::auto_update::verify_signed_manifest;
using services::pem_diagnostics::PemDiagnostics;

// The final line break belongs to the signed bytes, and a test below removes it on purpose. The
// digest "ab" is far too short for SHA-256, yet the manifest is read, so its form is not checked
// at this stage.
constexpr std::string_view kManifest =
    R"({"version":"0.2.0","release_url":"https://example.invalid/v0.2.0","build_id":"501-1",)"
    R"("platforms":{"linux-x64":{"url":"https://example.invalid/q.tar.gz","sha256":"ab","size":7}}})"
    "\n";

// The order n of the P-256 group as 32 bytes, highest byte first, the layout that order_minus
// relies on.
const Bytes kOrder = *quorvane_core::hex_decode("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");

// Encodes a non-negative number as a DER INTEGER. Leading zeros go, but one byte stays, so 32 zero
// bytes become 02 01 00. The input must not be empty, and the single length byte limits the
// content to 127 bytes.
Bytes der_integer(Bytes magnitude) {
    while (magnitude.size() > 1 && magnitude[0] == 0) magnitude.erase(magnitude.begin());
    // DER integers are signed, so a set top bit would read as negative. A number of 32 bytes that
    // starts with 0x80 therefore gets a zero in front and the length 33.
    if ((magnitude[0] & 0x80) != 0) magnitude.insert(magnitude.begin(), 0);
    Bytes out{0x02, static_cast<std::uint8_t>(magnitude.size())};
    out.insert(out.end(), magnitude.begin(), magnitude.end());
    return out;
}

// Wraps r and s in a DER SEQUENCE. Two integers of at most 35 bytes make a body of at most 70,
// which fits the short length form of one byte. The values are not checked, so that r = 0 and s =
// n can be written too.
Bytes der_signature(std::span<const std::uint8_t> r, std::span<const std::uint8_t> s) {
    Bytes body = der_integer(Bytes(r.begin(), r.end()));
    const Bytes second = der_integer(Bytes(s.begin(), s.end()));
    body.insert(body.end(), second.begin(), second.end());
    Bytes out{0x30, static_cast<std::uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Subtracts byte by byte from the lowest end, for a 32-byte value no greater than n. If the last
// byte of value is 0x52, then 0x51 - 0x52 is -1, so 255 is stored and 1 is borrowed from the next
// byte. A borrow left at the end would be dropped.
Bytes order_minus(std::span<const std::uint8_t> value) {
    Bytes out(32);
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
        const int d = kOrder[i] - value[i] - borrow;
        borrow = d < 0 ? 1 : 0;
        out[i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
    }
    return out;
}

class SignedManifestTest : public ::testing::Test {
protected:
    // A signature of kManifest whose base64 has padding and a "+" or "/" (so that the broken forms below differ).
    std::string base64_signature() {
        // Repeating helps because ECDSA signatures of the same bytes differ, in length too: 70 or
        // 71 bytes of DER need base64 padding, 72 do not.
        for (int attempt = 0; attempt < 200; ++attempt) {
            const std::string text = quorvane_core::base64_encode(key.sign(bytes_of(kManifest)));
            if (text.ends_with("=") && text.find_first_of("+/") != std::string::npos) return text;
        }
        // ASSERT and FAIL return without a value and cannot be used in a function that returns a
        // string, so the failure is recorded and an empty text returned.
        ADD_FAILURE() << "no suitable signature";
        return {};
    }

    // Uses the fixture's public key, so the tests vary the manifest and the signature file while
    // the key stays right.
    quorvane_core::Result<SignedUpdateManifest> verify(std::string_view manifest, std::string_view signature) {
        return verify_signed_manifest(bytes_of(manifest), bytes_of(signature), key.public_pem());
    }

    SigningKey key;
};

// Takes one good signature apart and puts it together again in many forms. Outer white space is
// tolerated, while the base64 and the DER inside have to be exact.
TEST_F(SignedManifestTest, SignatureFileForms) {
    const std::string good = base64_signature();
    const Bytes der = *quorvane_core::base64_decode(good);
    auto raw = quorvane_core::crypto::decode_der_p256_signature(der);
    ASSERT_TRUE(raw);
    // Both spans point into raw, the 64 bytes of r followed by s, so raw has to outlive the table
    // below.
    const std::span<const std::uint8_t> r(raw->data(), 32), s(raw->data() + 32, 32);
    std::string url_safe = good;
    // Differs from the good text because base64_signature guarantees at least one "+" or "/".
    for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    Bytes trailing = der;
    trailing.push_back(0);

    struct Case {
        const char* label;
        std::string file;
        const char* error;  // the outer message; empty: verifies
    };
    // With (r, s), ECDSA also accepts (r, n - s) for the same message and key, so the mirrored
    // case has to verify and must not be refused as a second form.
    const Case cases[] = {
        {"bare", good, ""},
        {"line feed", good + "\n", ""},
        {"carriage return and line feed", good + "\r\n", ""},
        {"blanks and tabs around", " \t" + good + "  \n", ""},
        {"no-break spaces around", "\u00a0" + good + "\u00a0", ""},
        {"the mirrored (high or low) s", quorvane_core::base64_encode(der_signature(r, order_minus(s))), ""},
        {"broken over two lines", good.substr(0, 40) + "\n" + good.substr(40),
         "update-manifest.sig is not valid base64"},
        {"without padding", good.substr(0, good.find('=')), "update-manifest.sig is not valid base64"},
        {"URL-safe alphabet", url_safe, "update-manifest.sig is not valid base64"},
        {"not UTF-8", "\xff" + good, "update-manifest.sig is not valid UTF-8"},
        {"empty", "", "update-manifest.sig is not valid DER"},
        {"white space only", " \r\n\t", "update-manifest.sig is not valid DER"},
        {"raw r || s", quorvane_core::base64_encode(*raw), "update-manifest.sig is not valid DER"},
        {"bytes after the DER value", quorvane_core::base64_encode(trailing), "update-manifest.sig is not valid DER"},
        {"r = 0", quorvane_core::base64_encode(der_signature(Bytes(32, 0), s)), "update-manifest.sig is not valid DER"},
        {"s = n", quorvane_core::base64_encode(der_signature(r, kOrder)), "update-manifest.sig is not valid DER"},
    };
    for (const auto& c : cases) {
        auto verified = verify(kManifest, c.file);
        // The text is compared through string_view, because comparing the pointers would not tell
        // whether it is empty.
        if (std::string_view(c.error).empty()) {
            ASSERT_TRUE(verified) << c.label << ": " << verified.error().chain_text();
            EXPECT_EQ(verified->version, "0.2.0") << c.label;
        } else {
            ASSERT_FALSE(verified) << c.label;
            EXPECT_EQ(verified.error().message(), c.error) << c.label;
            EXPECT_NE(verified.error().cause(), nullptr) << c.label << ": the decoder's error is attached";
        }
    }
}

TEST_F(SignedManifestTest, OnlyTheExactSignedBytesAreRead) {
    const std::string signature = key.signature_file(bytes_of(kManifest));
    std::string flipped(kManifest);
    // find gives the first match, which is the version member, so the manifest now reads 9.2.0 and
    // is still valid JSON.
    flipped[flipped.find("0.2.0")] = '9';
    // ordered_json keeps the order of the members, so this text has the same values and just lacks
    // the final line break. Equal meaning does not count, only equal bytes.
    const std::string compact = nlohmann::ordered_json::parse(kManifest).dump();
    for (const std::string& changed :
         {flipped, std::string(kManifest) + "\n", std::string(kManifest.substr(0, kManifest.size() - 1)), compact}) {
        auto verified = verify(changed, signature);
        ASSERT_FALSE(verified) << changed;
        EXPECT_EQ(verified.error().chain_text(),
                  "update manifest signature verification failed: signature does not match");
    }

    // Not JSON: with a valid signature the reader says so; with a bad one the signature decides first.
    const std::string not_json = "version = 0.2.0\n";
    // Signed for its own text, so verification succeeds and the JSON reader gets its turn.
    auto read = verify(not_json, key.signature_file(bytes_of(not_json)));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "failed to parse update manifest JSON");
    auto refused = verify(not_json, signature);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "update manifest signature verification failed");
}

TEST_F(SignedManifestTest, TheKeyMustBeANamedCurveP256PublicKey) {
    // Signs the manifest correctly on each call, so the key text is the only thing that varies. On
    // an unexpected success it returns an empty string, which fails the callers' comparisons
    // without asking a good result for its error.
    const auto refused = [&](const std::string& key_text) {
        auto verified =
            verify_signed_manifest(bytes_of(kManifest), bytes_of(key.signature_file(bytes_of(kManifest))), key_text);
        EXPECT_FALSE(verified);
        return verified ? std::string() : verified.error().chain_text();
    };
    EXPECT_TRUE(refused("abc").starts_with("failed to parse embedded update public key: "));
    // The same key written by OpenSSL with the curve spelled out.
    const auto explicit_key =
        quorvane_testing::run_process({"openssl", "ec", "-pubout", "-param_enc", "explicit"}, key.private_pem());
    ASSERT_EQ(explicit_key.status, 0) << explicit_key.err;
    EXPECT_EQ(refused(explicit_key.out),
              "failed to parse embedded update public key: explicit curve parameters are not supported; the key must "
              "name the curve prime256v1");
    const auto p384 = quorvane_testing::run_process({"sh", "-c",
                                                     "openssl ecparam -name secp384r1 -genkey -noout | "
                                                     "openssl ec -pubout 2>/dev/null"});
    ASSERT_EQ(p384.status, 0) << p384.err;
    EXPECT_EQ(refused(p384.out), "failed to parse embedded update public key: the key's curve is not prime256v1");
    // Another P-256 key: the signature does not match.
    const SigningKey other;
    EXPECT_EQ(refused(other.public_pem()), "update manifest signature verification failed: signature does not match");
}

// Each text is signed as it stands, so a refusal comes from the reader and not from the signature.
TEST_F(SignedManifestTest, ManifestJson) {
    struct Case {
        const char* label;
        std::string json;
        const char* error;  // the JSON reader's message; empty: read
    };
    // In the array form members go by position: ["a","d"] is an asset with url and sha256 and no
    // size, while a record of three elements is refused because it needs four. When several
    // members are missing, the first one is named.
    const Case cases[] = {
        {"without build_id", R"({"version":"1.0.0","release_url":"u","platforms":{}})", ""},
        {"unknown members", R"({"notes":{"a":[1,null]},"version":"1.0.0","release_url":"u","platforms":{}})", ""},
        {"record as an array", R"(["1.0.0","u","b",{"linux-x64":["a","d"]}])", ""},
        {"without release_url", R"({"version":"1.0.0","platforms":{}})", "missing field `release_url`"},
        {"without version or platforms", R"({"release_url":"u"})", "missing field `version`"},
        {"version twice", R"({"version":"1.0.0","version":"2.0.0","release_url":"u","platforms":{}})",
         "duplicate field `version`"},
        {"build_id twice", R"({"version":"1","release_url":"u","build_id":"a","build_id":"a","platforms":{}})",
         "duplicate field `build_id`"},
        {"null build_id", R"({"version":"1","release_url":"u","build_id":null,"platforms":{}})",
         "field `build_id`: invalid type: null, expected a string"},
        {"number as version", R"({"version":1,"release_url":"u","platforms":{}})",
         "field `version`: invalid type: integer, expected a string"},
        {"asset without sha256", R"({"version":"1","release_url":"u","platforms":{"linux-x64":{"url":"a"}}})",
         "field `platforms`: missing field `sha256`"},
        {"negative size",
         R"({"version":"1","release_url":"u","platforms":{"linux-x64":{"url":"a","sha256":"d","size":-1}}})",
         "field `platforms.size`: invalid value: integer, expected u64"},
        {"short array", R"(["1.0.0","u","b"])",
         "invalid length 3, expected struct SignedUpdateManifest with 4 elements"},
        {"text after the value", R"({"version":"1","release_url":"u","platforms":{}} x)", "parse error at line 1"},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         R"({"version":"1","release_url":"u","platforms":{}})",
         "parse error at line 1, column 1"},
    };
    for (const auto& c : cases) {
        auto read = verify(c.json, key.signature_file(bytes_of(c.json)));
        if (std::string_view(c.error).empty()) {
            // gtest evaluates the streamed part only on failure, so error() is not called on a
            // successful result.
            EXPECT_TRUE(read) << c.label << ": " << read.error().chain_text();
        } else {
            ASSERT_FALSE(read) << c.label;
            EXPECT_EQ(read.error().message(), "failed to parse update manifest JSON") << c.label;
            ASSERT_NE(read.error().cause(), nullptr);
            // A prefix is enough, because parse errors go on with details of the position and the
            // parser's own wording.
            EXPECT_TRUE(read.error().cause()->message().starts_with(c.error))
                << c.label << ": " << read.error().cause()->message();
        }
    }

    // The values as read: an absent build_id is empty, a platform given twice keeps its later entry, an empty
    // platforms object passes (the check rejects it later).
    const std::string twice =
        R"({"version":"0.2.0","release_url":"u","platforms":{"linux-x64":{"url":"first","sha256":"1"},)"
        R"("linux-x64":{"url":"second","sha256":"2","size":9}}})";
    auto read = verify(twice, key.signature_file(bytes_of(twice)));
    ASSERT_TRUE(read) << read.error().chain_text();
    EXPECT_EQ(read->build_id, "");
    ASSERT_EQ(read->platforms.entries.size(), 1u);
    EXPECT_EQ(read->platforms.entries.at("linux-x64").url, "second");
    EXPECT_EQ(read->platforms.entries.at("linux-x64").size, 9u);
}

// Reads the release description, of which the assets matter here; tag_name is accepted and
// ignored. An absent list and an empty one give the same result, but null is refused.
TEST(ReleaseDescriptionTest, Json) {
    auto none = quorvane_core::json::read<Release>(R"({"tag_name":"v1","assets":[]})");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->assets.empty());
    auto absent = quorvane_core::json::read<Release>(R"({"tag_name":"v1"})");
    ASSERT_TRUE(absent);
    EXPECT_TRUE(absent->assets.empty());
    // The outer array is the release, its one element is the list of assets, and the element of
    // that list is an asset given as name and address.
    auto array = quorvane_core::json::read<Release>(R"([[["update-manifest.json","https://a"]]])");
    ASSERT_TRUE(array);
    ASSERT_EQ(array->assets.size(), 1u);
    EXPECT_EQ(array->assets[0].browser_download_url, "https://a");

    const std::pair<const char*, const char*> refused[] = {
        {R"({"assets":[{"browser_download_url":"https://a"}]})", "field `assets`: missing field `name`"},
        {R"({"assets":[{"name":"x"}]})", "field `assets`: missing field `browser_download_url`"},
        {R"({"assets":null})", "field `assets`: invalid type: null, expected a sequence"},
        {R"({"assets":[["x"]]})", "field `assets`: invalid length 1, expected struct ReleaseAsset with 2 elements"},
    };
    for (const auto& [text, error] : refused) {
        auto read = quorvane_core::json::read<Release>(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().message(), error) << text;
    }
}

// In the raw literals a backslash and a letter are two characters. The pairs \n and \r become real
// control characters, \t and a doubled backslash stay, and surrounding blanks are not trimmed.
TEST(BuiltInKeyTest, EscapedLineBreaksAreRestoredAndNothingElse) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {R"(-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n)",
         "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"},
        {R"(a\r\nb)", "a\r\nb"},
        {R"(\t and \\ stay)", R"(\t and \\ stay)"},
        {" padded \\n ", " padded \n "},
    };
    for (const auto& [escaped, plain] : cases) EXPECT_EQ(unescape_built_in_key(escaped), plain) << escaped;
}

// Labels come from the first BEGIN and END lines, and labels_match stays unknown until both exist.
// block_count follows the BEGIN lines, so a lone one counts as 1. byte_len covers the line breaks:
// 27 + 5 + 26 gives 58 in the second case.
TEST(PemDiagnosticsTest, SummarisesAKeyText) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"abc",
         "begin_label=<missing> end_label=<missing> labels_match=<unknown> first_line_has_surrounding_whitespace=false "
         "byte_len=3 block_count=0"},
        {"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
         "begin_label=PUBLIC KEY end_label=PRIVATE KEY labels_match=false first_line_has_surrounding_whitespace=false "
         "byte_len=58 block_count=1"},
        {" -----BEGIN PUBLIC KEY-----\r\n-----END PUBLIC KEY-----\r\n",
         "begin_label=PUBLIC KEY end_label=PUBLIC KEY labels_match=true first_line_has_surrounding_whitespace=true "
         "byte_len=55 block_count=1"},
        {"-----BEGIN A-----\n-----END A-----\n-----BEGIN B-----\n-----END B-----\n",
         "begin_label=A end_label=A labels_match=true first_line_has_surrounding_whitespace=false byte_len=68 "
         "block_count=2"},
        {"-----BEGIN -----\n",
         "begin_label= end_label=<missing> labels_match=<unknown> first_line_has_surrounding_whitespace=false "
         "byte_len=17 block_count=1"},
        {"",
         "begin_label=<missing> end_label=<missing> labels_match=<unknown> "
         "first_line_has_surrounding_whitespace=false byte_len=0 block_count=0"},
    };
    for (const auto& [text, display] : cases) EXPECT_EQ(PemDiagnostics::of(text).display(), display) << text;
}

TEST_F(SignedManifestTest, KeyDiagnosticsAreLoggedOncePerVerificationAtDebugLevel) {
    const std::string signature = key.signature_file(bytes_of(kManifest));
    // The whole line for the key text "abc", whose three bytes give byte_len=3.
    const std::string line =
        "embedded update public key PEM diagnostics: begin_label=<missing> end_label=<missing> labels_match=<unknown> "
        "first_line_has_surrounding_whitespace=false byte_len=3 block_count=0";
    // Counts occurrences by searching again one character after each match, so a line logged twice
    // is noticed where a plain search would not show it.
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    {
        // The inner block ends this capture before the quieter one below begins.
        LogCapture log("quorvane=debug");
        EXPECT_FALSE(verify_signed_manifest(bytes_of(kManifest), bytes_of(signature), "abc"));
        EXPECT_EQ(count(log.text()), 1u) << "logged even though the key then fails";
        // A signature that cannot be decoded stops before the key is looked at.
        EXPECT_FALSE(verify_signed_manifest(bytes_of(kManifest), bytes_of("!"), "abc"));
        EXPECT_EQ(count(log.text()), 1u);
    }
    LogCapture quiet("quorvane=info");
    EXPECT_FALSE(verify_signed_manifest(bytes_of(kManifest), bytes_of(signature), "abc"));
    // Searches for a short phrase and not the whole line, so the diagnostics are noticed whatever
    // values they carry.
    EXPECT_EQ(quiet.text().find("PEM diagnostics"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::auto_update_testing
