/*
 * Checks the SSH key code against reference results in both directions. Keys made by ssh-keygen
 * are read by derive_key_data and sealed by encrypt_private_key, while keys sealed or generated
 * here are written to a temporary directory and read back through the reference helpers. Public
 * lines must agree whichever side made the key, and fingerprints are compared as well. ssh-keygen
 * must be installed for the tests that make reference keys.
 */
#include "quorvane_core/keys/key_data.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "key_test_support.hpp"
#include "quorvane_core/keys/key_generation.hpp"
#include "quorvane_core/keys/private_key.hpp"

namespace quorvane_core::keys {
namespace {

using namespace quorvane_core::keys::testing;

// A key made by the reference tool, its private text and its .pub line.
struct ReferenceKey {
    std::string text;
    std::string public_line;
};

// The file is named after type, bits and whether there is a passphrase. Two calls in one directory
// that agree in all three would meet the same file, and ssh-keygen asks before it overwrites, so a
// test must vary one of them or use another directory.
ReferenceKey make_reference_key(const quorvane_testing::TempDir& dir, const std::string& type, const std::string& bits,
                                const std::string& passphrase, const std::string& comment) {
    const auto file = dir / ("key-" + type + bits + (passphrase.empty() ? "" : "-sealed"));
    // An empty -N leaves the key unsealed. -a 2 keeps the key derivation short for sealed keys.
    // For ed25519 the bit count has no effect on the key and only ends up in the file name.
    const auto made = quorvane_testing::run_process(
        {"ssh-keygen", "-q", "-t", type, "-b", bits, "-C", comment, "-N", passphrase, "-a", "2", "-f", file.string()});
    // ASSERT_EQ works only in functions that return void, so a failed run is recorded here and the
    // function goes on.
    EXPECT_EQ(made.status, 0) << made.err;
    return {read_file(file), trim_line_end(read_file(file.string() + ".pub"))};
}

TEST(KeyDataTest, DerivesTypeLineFingerprintAndEncryptionFlag) {
    const auto dir = make_temp_dir();
    struct Case {
        const char* type;
        const char* bits;
        const char* passphrase;
        SshKeyType expected_type;
    };
    // The 3072-bit RSA key is expected as Rsa4096, so the key type is a class of sizes and not the
    // exact bit count.
    const Case cases[] = {
        {"ed25519", "256", "", SshKeyType::Ed25519}, {"ed25519", "256", "pw", SshKeyType::Ed25519},
        {"rsa", "2048", "", SshKeyType::Rsa2048},    {"rsa", "3072", "", SshKeyType::Rsa4096},
        {"rsa", "4096", "pw", SshKeyType::Rsa4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + c.bits + (*c.passphrase ? " sealed" : ""));
        // The comment must not contain a space. For a sealed key the expected line is cut at its
        // last space, which turns "ssh-ed25519 AAAA me@example" into "ssh-ed25519 AAAA"; a comment
        // of two words would leave its first word behind.
        const auto reference = make_reference_key(dir, c.type, c.bits, c.passphrase, "me@example");
        const auto data = derive_key_data(reference.text);
        ASSERT_TRUE(data.has_value()) << data.error().message();
        EXPECT_EQ(data->key_type, c.expected_type);
        EXPECT_EQ(data->is_encrypted, *c.passphrase != 0);
        // The comment of an encrypted key is sealed; the line then ends after the key.
        const std::string expected_line =
            *c.passphrase ? reference.public_line.substr(0, reference.public_line.rfind(' ')) : reference.public_line;
        EXPECT_EQ(data->public_key, expected_line);
        // The fingerprint helper takes a path, so the text goes to a file first. The cases share
        // one file name, each replacing the key before it.
        write_private_file(dir / "probe", reference.text);
        EXPECT_EQ(data->fingerprint, reference_fingerprint(dir / "probe"));
    }
}

TEST(KeyDataTest, RefusesOtherAlgorithmsAndOtherTexts) {
    const auto dir = make_temp_dir();
    const auto ecdsa = make_reference_key(dir, "ecdsa", "384", "", "");
    const auto refused = derive_key_data(ecdsa.text);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Unsupported SSH key algorithm: ecdsa-sha2-nistp384");

    // This part needs an ssh-keygen that can still make DSA keys.
    const auto dsa = make_reference_key(dir, "dsa", "1024", "", "");
    const auto refused_dsa = derive_key_data(dsa.text);
    ASSERT_FALSE(refused_dsa.has_value());
    EXPECT_EQ(refused_dsa.error().message(), "Unsupported SSH key algorithm: ssh-dss");

    const auto ed = make_reference_key(dir, "ed25519", "256", "", "");
    // A valid public line, a plain word and an empty text all give the same message; the empty
    // text has no message of its own.
    for (const std::string& text : {ed.public_line, std::string("hello"), std::string()}) {
        const auto result = derive_key_data(text);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(),
                  "Enter a valid OpenSSH private key: the text is not an OpenSSH private key");
    }
}

TEST(KeyDataTest, EncryptingWithAnEmptyPassphraseOrAnEncryptedKeyReturnsTheTextUnchanged) {
    const auto dir = make_temp_dir();
    // With an empty passphrase the text is returned without being checked as a key, so even this
    // one succeeds.
    EXPECT_EQ(*encrypt_private_key("not a key at all", ""), "not a key at all");
    const auto sealed = make_reference_key(dir, "ed25519", "256", "first", "c");
    // A sealed key is not sealed again: it still opens with "first", and "second" is ignored.
    EXPECT_EQ(*encrypt_private_key(sealed.text, "second"), sealed.text);

    // A single space counts as a passphrase. The text is therefore parsed this time, and refused.
    const auto invalid = encrypt_private_key("not a key at all", " ");
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error().message(), "Enter a valid OpenSSH private key: the text is not an OpenSSH private key");
}

TEST(KeyDataTest, EncryptionIsFreshEachTimeAndReadableBySshKeygen) {
    const auto dir = make_temp_dir();
    const auto plain = make_reference_key(dir, "ed25519", "256", "", "laptop key");
    // The spaces at both ends belong to the passphrase. If sealing trimmed them, reading the key
    // back below with the same string would fail.
    const auto first = encrypt_private_key(plain.text, "  spaced passphrase ");
    const auto second = encrypt_private_key(plain.text, "  spaced passphrase ");
    ASSERT_TRUE(first.has_value()) << first.error().message();
    ASSERT_TRUE(second.has_value());
    // The aes256-ctr key and starting counter are derived from passphrase and salt, so a repeated
    // salt would repeat the whole key stream. Equal texts here would mean exactly that.
    EXPECT_NE(*first, *second);

    for (const auto* text : {&*first, &*second}) {
        const auto file = read_private_key_file(*text);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->cipher_name(), "aes256-ctr");
        EXPECT_EQ(file->kdf_name(), "bcrypt");
        // Pins the cost of guessing a passphrase; changing the default round count means changing
        // this number too.
        EXPECT_EQ(file->kdf_rounds(), 16u);
        const auto data = derive_key_data(*text);
        ASSERT_TRUE(data.has_value());
        EXPECT_TRUE(data->is_encrypted);
        write_private_file(dir / "sealed", *text);
        const auto line = reference_public_line(dir / "sealed", "  spaced passphrase ");
        ASSERT_EQ(line.status, 0) << line.err;
        // The comment was kept inside the sealed part.
        EXPECT_EQ(trim_line_end(line.out), plain.public_line);
    }
}

TEST(KeyDataTest, GeneratedPairsAreConsistentAndCommentFree) {
    const auto dir = make_temp_dir();
    for (const auto type : {SshKeyType::Ed25519, SshKeyType::Rsa2048, SshKeyType::Rsa4096}) {
        SCOPED_TRACE(std::string(ssh_key_type_text(type)));
        const auto pair = generate_key_pair(type);
        ASSERT_TRUE(pair.has_value()) << pair.error().message();
        EXPECT_EQ(pair->private_key.find('\r'), std::string::npos);
        // The one space stands between type and key. A second would start a comment, and none was
        // asked for.
        EXPECT_EQ(std::count(pair->public_key.begin(), pair->public_key.end(), ' '), 1);
        // "SHA256:" has 7 characters. The 32-byte digest takes 44 Base64 characters, the last of
        // them padding that is dropped, which leaves 43.
        EXPECT_EQ(pair->fingerprint.size(), 7u + 43u);

        // The pair is read by our own parser first and by the reference below, so a mistake shared
        // by our generator and parser would still show.
        const auto data = derive_key_data(pair->private_key);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->key_type, type);
        EXPECT_FALSE(data->is_encrypted);
        EXPECT_EQ(data->public_key, pair->public_key);
        EXPECT_EQ(data->fingerprint, pair->fingerprint);

        write_private_file(dir / "generated", pair->private_key);
        const auto line = reference_public_line(dir / "generated");
        ASSERT_EQ(line.status, 0) << line.err;
        EXPECT_EQ(trim_line_end(line.out), pair->public_key);
        EXPECT_EQ(reference_fingerprint(dir / "generated"), pair->fingerprint);
    }
    const auto ed = generate_key_pair(SshKeyType::Ed25519);
    ASSERT_TRUE(ed.has_value());
    EXPECT_TRUE(ed->public_key.starts_with("ssh-ed25519 "));
}

// A generated key carries its comment as ssh-keygen writes one: on its public line and inside its private key.
TEST(KeyDataTest, GeneratedPairsCarryTheirComment) {
    const auto dir = make_temp_dir();
    for (const auto type : {SshKeyType::Ed25519, SshKeyType::Rsa2048}) {
        SCOPED_TRACE(std::string(ssh_key_type_text(type)));
        const auto pair = generate_key_pair(type, "deploy@build-box");
        ASSERT_TRUE(pair.has_value()) << pair.error().message();
        EXPECT_TRUE(pair->public_key.ends_with(" deploy@build-box")) << pair->public_key;
        // The key is not sealed, so its comment can be read from the private text and the derived
        // line must include it.
        const auto data = derive_key_data(pair->private_key);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->public_key, pair->public_key);
        write_private_file(dir / "commented", pair->private_key);
        const auto line = reference_public_line(dir / "commented");
        ASSERT_EQ(line.status, 0) << line.err;
        EXPECT_EQ(trim_line_end(line.out), pair->public_key);
    }
    // The default is the user's login name at the host's name.
    char host[256] = {};
    // One byte less than the buffer is offered, so the last byte stays zero and the name is
    // terminated even if gethostname cuts it short.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string comment = default_key_comment();
    EXPECT_TRUE(comment.ends_with(std::string("@") + host)) << comment;
    // Position 0 would mean an empty login name. A missing '@' would also pass this line, but the
    // check above has ruled that out.
    EXPECT_GT(comment.find('@'), 0u) << comment;
}

TEST(KeyDataTest, KeyTypeTexts) {
    for (const auto type : {SshKeyType::Ed25519, SshKeyType::Rsa2048, SshKeyType::Rsa4096}) {
        EXPECT_EQ(ssh_key_type_from_text(ssh_key_type_text(type)), type);
    }
    EXPECT_EQ(ssh_key_type_text(SshKeyType::Rsa4096), "rsa4096");
    // Lookup is case-sensitive: only the lower-case spelling that ssh_key_type_text writes is read
    // back.
    EXPECT_FALSE(ssh_key_type_from_text("RSA4096").has_value());
}

}  // namespace
}  // namespace quorvane_core::keys
