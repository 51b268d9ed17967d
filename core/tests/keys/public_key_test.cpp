#include "quorvane_core/keys/public_key.hpp"

#include <gtest/gtest.h>

#include "key_test_support.hpp"
#include "quorvane_core/keys/base64.hpp"
#include "quorvane_core/keys/key_generation.hpp"

namespace quorvane_core::keys {
namespace {

TEST(PublicKeyTest, LinesReadBackWithTheirComment) {
    const auto key = generate_ecdsa_key(KeyAlgorithm::EcdsaNistp256, "");
    ASSERT_TRUE(key.has_value());
    const std::string line = key->public_key().to_line("two words");
    const auto parsed = parse_public_key_line("  " + line + "\n");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->key, key->public_key());
    EXPECT_EQ(parsed->comment, "two words");
    EXPECT_EQ(parsed->key.to_line(parsed->comment), line);
    EXPECT_EQ(key->public_key().to_line(), line.substr(0, line.find(" two")));
}

TEST(PublicKeyTest, MalformedLinesAreRefused) {
    const auto key = generate_ed25519_key();
    ASSERT_TRUE(key.has_value());
    const std::string blob = base64_encode(key->public_key().blob());
    const std::vector<std::string> lines = {
        "",
        "ssh-ed25519",
        "ssh-rsa " + blob,                          // algorithm word and blob disagree
        "ssh-ed25519 " + blob.substr(0, 20),        // cut blob
        "ssh-ed25519 not*base64",
        "command=\"x\" ssh-ed25519 " + blob,        // authorized_keys options
    };
    for (const auto& line : lines) {
        EXPECT_FALSE(parse_public_key_line(line).has_value()) << line;
    }
}

TEST(PublicKeyTest, UnknownAlgorithmsAreKeptWithTheirName) {
    const std::string dss_blob = "AAAAB3NzaC1kc3MAAAABAQ==";  // "ssh-dss" and a one-byte field
    const auto parsed = parse_public_key_line("ssh-dss " + dss_blob + " old");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_FALSE(parsed->key.algorithm().has_value());
    EXPECT_EQ(parsed->key.algorithm_name(), "ssh-dss");
    EXPECT_TRUE(parsed->key.fingerprint().starts_with("SHA256:"));
}

TEST(PublicKeyTest, FingerprintIsUnpaddedBase64OfSha256) {
    // SHA-256 of the empty blob, e3b0c442..., in unpadded Base64.
    EXPECT_EQ(sha256_fingerprint({}), "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
}

TEST(Base64Test, EncodesAndDecodesTable) {
    struct Case {
        std::string_view plain, padded, unpadded;
    };
    const Case cases[] = {
        {"", "", ""}, {"f", "Zg==", "Zg"}, {"fo", "Zm8=", "Zm8"}, {"foo", "Zm9v", "Zm9v"}, {"foob", "Zm9vYg==", "Zm9vYg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(as_bytes(c.plain)), c.padded);
        EXPECT_EQ(base64_encode(as_bytes(c.plain), false), c.unpadded);
        for (const auto encoded : {c.padded, c.unpadded}) {
            const auto decoded = base64_decode(encoded);
            ASSERT_TRUE(decoded.has_value()) << encoded;
            EXPECT_EQ(as_text(*decoded), c.plain);
        }
    }
    for (const std::string_view bad : {"Z", "Zg=a", "Zg===", "Z===", "Zm9v!"}) {
        EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace quorvane_core::keys
