#include "quorvane_core/keys/public_key.hpp"

#include <gtest/gtest.h>

#include "key_test_support.hpp"
#include "quorvane_core/keys/key_encoding.hpp"
#include "quorvane_core/keys/key_generation.hpp"
#include "quorvane_core/keys/wiped_buffer.hpp"
#include "quorvane_core/lib/encoding.hpp"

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
        "ssh-rsa " + blob,                    // algorithm word and blob disagree
        "ssh-ed25519 " + blob.substr(0, 20),  // cut blob
        "ssh-ed25519 not*base64",
        "command=\"x\" ssh-ed25519 " + blob,  // authorized_keys options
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

TEST(KeyEncodingTest, UnpaddedBase64AndBodiesSplitAcrossLines) {
    struct Case {
        std::string_view plain, unpadded, split;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg", "Z\r\ng=="},
        {"fo", "Zm8", " Zm8=\n"},
        {"foob", "Zm9vYg", "Zm9v\nYg==\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_unpadded(as_bytes(c.plain)), c.unpadded);
        const auto decoded = decode_base64_lines(c.split);
        ASSERT_TRUE(decoded.has_value()) << c.split;
        EXPECT_EQ(as_text(decoded->span()), c.plain);
    }
    for (const std::string_view bad : {"Z", "Zg=a", "Zm9v!", "Zg"}) {
        EXPECT_FALSE(decode_base64_lines(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace quorvane_core::keys
