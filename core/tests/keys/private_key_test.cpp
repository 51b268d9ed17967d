#include "quorvane_core/keys/private_key.hpp"

#include <gtest/gtest.h>

#include "key_test_support.hpp"
#include "quorvane_core/keys/key_encoding.hpp"
#include "quorvane_core/keys/key_generation.hpp"
#include "quorvane_core/keys/wire.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/key_texts.hpp"

namespace quorvane_core::keys {
namespace {

using namespace quorvane_core::keys::testing;

struct AlgorithmCase {
    const char* label;
    KeyAlgorithm algorithm;
    unsigned bits;
};

const AlgorithmCase kAlgorithms[] = {
    {"ed25519", KeyAlgorithm::Ed25519, 256},        {"rsa2048", KeyAlgorithm::Rsa, 2048},
    {"ecdsa256", KeyAlgorithm::EcdsaNistp256, 256}, {"ecdsa384", KeyAlgorithm::EcdsaNistp384, 384},
    {"ecdsa521", KeyAlgorithm::EcdsaNistp521, 521},
};

PrivateKey generate(const AlgorithmCase& c, std::string comment) {
    auto key = c.algorithm == KeyAlgorithm::Ed25519 ? generate_ed25519_key(std::move(comment))
               : c.algorithm == KeyAlgorithm::Rsa   ? generate_rsa_key(c.bits, std::move(comment))
                                                    : generate_ecdsa_key(c.algorithm, std::move(comment));
    if (!key) {
        ADD_FAILURE() << c.label << ": " << key.error().message();
        std::abort();
    }
    return std::move(*key);
}

// Our files, in the clear and encrypted, are read by the reference tool with the same public key and fingerprint.
TEST(PrivateKeyTest, WrittenKeysLoadInSshKeygen) {
    const auto dir = make_temp_dir();
    for (const auto& c : kAlgorithms) {
        SCOPED_TRACE(c.label);
        const PrivateKey key = generate(c, std::string("user@host ") + c.label);
        EXPECT_EQ(key.public_key().bits(), c.bits);

        const auto clear = write_private_key(key);
        ASSERT_TRUE(clear.has_value()) << clear.error().message();
        write_private_file(dir / "clear", *clear);
        const auto clear_line = reference_public_line(dir / "clear");
        ASSERT_EQ(clear_line.status, 0) << clear_line.err;
        EXPECT_EQ(trim_line_end(clear_line.out), key.public_key_line());
        EXPECT_EQ(reference_fingerprint(dir / "clear"), key.public_key().fingerprint());

        const auto sealed = write_encrypted_private_key(key, "pass phrase", "aes256-ctr", 2);
        ASSERT_TRUE(sealed.has_value()) << sealed.error().message();
        write_private_file(dir / "sealed", *sealed);
        const auto sealed_line = reference_public_line(dir / "sealed", "pass phrase");
        ASSERT_EQ(sealed_line.status, 0) << sealed_line.err;
        EXPECT_EQ(trim_line_end(sealed_line.out), key.public_key_line());
        EXPECT_NE(reference_public_line(dir / "sealed", "wrong").status, 0);
    }
}

// Keys made by the reference tool, with every cipher it offers for key files, are read by ours.
TEST(PrivateKeyTest, ReadsKeysMadeBySshKeygen) {
    struct Case {
        const char* type;
        const char* bits;
        const char* cipher;  // empty: no passphrase
    };
    const Case cases[] = {
        {"ed25519", "256", ""},
        {"ecdsa", "256", ""},
        {"ecdsa", "384", ""},
        {"ecdsa", "521", ""},
        {"rsa", "3072", ""},
        {"ed25519", "256", "aes256-ctr"},
        {"rsa", "2048", "aes256-ctr"},
        {"ecdsa", "521", "aes256-ctr"},
        {"ed25519", "256", "aes128-ctr"},
        {"ed25519", "256", "aes192-ctr"},
        {"ed25519", "256", "aes128-cbc"},
        {"ed25519", "256", "aes256-cbc"},
        {"rsa", "2048", "3des-cbc"},
        {"ed25519", "256", "aes128-gcm@openssh.com"},
        {"ecdsa", "384", "aes256-gcm@openssh.com"},
        {"ed25519", "256", "chacha20-poly1305@openssh.com"},
    };
    const auto dir = make_temp_dir();
    for (const auto& c : cases) {
        const std::string label = std::string(c.type) + "/" + c.bits + "/" + (*c.cipher ? c.cipher : "none");
        SCOPED_TRACE(label);
        const auto file = dir / "key";
        std::filesystem::remove(file);
        std::filesystem::remove(dir / "key.pub");
        const std::string passphrase = *c.cipher ? "s3cret 'quoted' ü" : "";
        std::vector<std::string> argv = {"ssh-keygen",          "-q", "-t",       c.type, "-b", c.bits, "-C",
                                         "comment of " + label, "-N", passphrase, "-a",   "2",  "-f",   file.string()};
        if (*c.cipher) {
            argv.insert(argv.end(), {"-Z", c.cipher});
        }
        const auto made = quorvane_testing::run_process(argv);
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string text = read_file(file);
        const std::string expected_line = trim_line_end(read_file(dir / "key.pub"));

        const auto key_file = read_private_key_file(text);
        ASSERT_TRUE(key_file.has_value()) << key_file.error().message();
        EXPECT_EQ(key_file->is_encrypted(), *c.cipher != 0);
        EXPECT_EQ(key_file->cipher_name(), *c.cipher ? c.cipher : "none");
        // Without the passphrase the public half is there, but not the comment sealed with the private half.
        EXPECT_EQ(key_file->public_key().to_line() + " comment of " + label, expected_line);

        const auto key = key_file->decrypt(passphrase);
        ASSERT_TRUE(key.has_value()) << key.error().message();
        EXPECT_EQ(key->public_key_line(), expected_line);
        EXPECT_EQ(key->comment(), "comment of " + label);
        if (*c.cipher) {
            const auto wrong = key_file->decrypt("S3cret 'quoted' ü");
            ASSERT_FALSE(wrong.has_value());
            EXPECT_EQ(wrong.error().message(), "incorrect passphrase");
            const auto missing = key_file->decrypt("");
            ASSERT_FALSE(missing.has_value());
            EXPECT_EQ(missing.error().message(), "a passphrase is needed to read this key");
        }

        // Written again by us, the key reads back identically.
        const auto rewritten = write_private_key(*key);
        ASSERT_TRUE(rewritten.has_value());
        const auto reread = read_private_key(*rewritten);
        ASSERT_TRUE(reread.has_value()) << reread.error().message();
        EXPECT_EQ(reread->record(), key->record());
        EXPECT_EQ(reread->comment(), key->comment());
    }
}

// Every cipher we write is also one the reference tool opens with the same passphrase.
TEST(PrivateKeyTest, EncryptedFilesUseTheRequestedCipherAndRounds) {
    const auto dir = make_temp_dir();
    const PrivateKey key = generate(kAlgorithms[0], "comment ✓ with unicode");
    for (const char* cipher : {"aes128-ctr", "aes192-ctr", "aes256-ctr", "aes128-cbc", "aes192-cbc", "aes256-cbc",
                               "aes128-gcm@openssh.com", "aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"}) {
        SCOPED_TRACE(cipher);
        const auto text = write_encrypted_private_key(key, "pw", cipher, 3);
        ASSERT_TRUE(text.has_value()) << text.error().message();
        const auto file = read_private_key_file(*text);
        ASSERT_TRUE(file.has_value()) << file.error().message();
        EXPECT_EQ(file->cipher_name(), cipher);
        EXPECT_EQ(file->kdf_name(), "bcrypt");
        EXPECT_EQ(file->kdf_rounds(), 3u);
        const auto opened = file->decrypt("pw");
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        EXPECT_EQ(opened->record(), key.record());
        EXPECT_EQ(opened->comment(), key.comment());
        write_private_file(dir / "sealed", *text);
        const auto line = reference_public_line(dir / "sealed", "pw");
        ASSERT_EQ(line.status, 0) << line.err;
        EXPECT_EQ(trim_line_end(line.out), key.public_key_line());
    }
    EXPECT_FALSE(write_encrypted_private_key(key, "", "aes256-ctr", 16).has_value());
    EXPECT_FALSE(write_encrypted_private_key(key, "pw", "none", 16).has_value());
    EXPECT_FALSE(write_encrypted_private_key(key, "pw", "3des-cbc", 16).has_value());
}

TEST(PrivateKeyTest, ArmourHasSeventyColumnLinesAndLineFeeds) {
    const PrivateKey key = generate(kAlgorithms[1], "");
    const auto text = write_private_key(key);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
    EXPECT_TRUE(text->ends_with("\n-----END OPENSSH PRIVATE KEY-----\n"));
    EXPECT_EQ(text->find('\r'), std::string::npos);
    std::istringstream lines(*text);
    std::string line;
    std::vector<std::size_t> widths;
    while (std::getline(lines, line)) {
        if (!line.starts_with("-----")) widths.push_back(line.size());
    }
    ASSERT_GT(widths.size(), 2u);
    for (std::size_t i = 0; i + 1 < widths.size(); ++i) EXPECT_EQ(widths[i], 70u) << "line " << i;
    EXPECT_LE(widths.back(), 70u);
    // Pasted with CR LF line ends and surrounding blank lines, it still reads.
    std::string pasted = "\r\n  ";
    for (const char c : *text) {
        if (c == '\n') pasted += '\r';
        pasted += c;
    }
    const auto reread = read_private_key(pasted + "\r\n");
    ASSERT_TRUE(reread.has_value()) << reread.error().message();
    EXPECT_EQ(reread->record(), key.record());
}

// However a key made by the reference tool was pasted, laying it out again gives back the file the tool wrote, byte
// for byte, sealed or not; what the reader refuses is refused with the reader's words.
TEST(PrivateKeyTest, RewrappingAPastedKeyGivesBackTheFileAsWritten) {
    const auto dir = make_temp_dir();
    struct Case {
        const char* type;
        const char* passphrase;
    };
    for (const Case& c : {Case{"ed25519", "pw"}, Case{"rsa", ""}}) {
        SCOPED_TRACE(c.type);
        const auto file = dir / c.type;
        const auto made = quorvane_testing::run_process(
            {"ssh-keygen", "-q", "-t", c.type, "-N", c.passphrase, "-C", "pasted", "-f", file.string()});
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string written = read_file(file);
        for (const auto& layout : quorvane_testing::pasted_key_layouts(written)) {
            SCOPED_TRACE(layout.name);
            const auto rewrapped = rewrap_private_key(layout.text);
            ASSERT_TRUE(rewrapped.has_value()) << rewrapped.error().message();
            EXPECT_EQ(*rewrapped, written);
        }
    }

    const std::string clear = *write_private_key(generate(kAlgorithms[0], ""));
    const std::pair<std::string, std::string> refused[] = {
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\n",
         "only keys in the OpenSSH format are supported; convert this key with \"ssh-keygen -p -f <file>\""},
        {clear.substr(0, clear.size() - 10), "the key text has no end line"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn*z\n-----END OPENSSH PRIVATE KEY-----",
         "the key text is not valid Base64"},
    };
    for (const auto& [text, expected] : refused) {
        const auto rewrapped = rewrap_private_key(text);
        ASSERT_FALSE(rewrapped.has_value()) << expected;
        EXPECT_EQ(rewrapped.error().message(), expected);
    }
}

// Editing the binary body of a valid key: each fault is named, and no message quotes the key.
TEST(PrivateKeyTest, MalformedFilesFailWithoutQuotingTheKey) {
    const PrivateKey key = generate(kAlgorithms[0], "c");
    const PrivateKey other = generate(kAlgorithms[0], "c");
    const std::string clear = *write_private_key(key);
    const std::string sealed = *write_encrypted_private_key(key, "pw", "aes256-ctr", 1);
    const std::string sealed_gcm = *write_encrypted_private_key(key, "pw", "aes256-gcm@openssh.com", 1);

    const auto body_of = [](const std::string& text) {
        const auto start = text.find('\n') + 1;
        const auto end = text.rfind("-----END");
        const auto decoded = decode_base64_lines(std::string_view(text).substr(start, end - start));
        return WipedBuffer(decoded->data(), decoded->data() + decoded->size());
    };
    const auto armour_of = [](std::span<const std::uint8_t> body) {
        return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64_encode(body) + "\n-----END OPENSSH PRIVATE KEY-----\n";
    };
    const auto replace_public_blob = [&](const std::string& text, const PublicKey& replacement) {
        WipedBuffer body = body_of(text);
        WireReader reader(body);
        reader.bytes(15);
        reader.text();
        reader.text();
        reader.string();
        reader.u32();
        const std::size_t blob_start = body.size() - reader.remaining();
        reader.string();
        WipedBuffer edited(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(blob_start));
        WireWriter(edited).string(replacement.blob());
        edited.insert(edited.end(), body.end() - static_cast<std::ptrdiff_t>(reader.remaining()), body.end());
        return armour_of(edited);
    };
    const auto with_last_byte = [&](const std::string& text, int delta) {
        WipedBuffer body = body_of(text);
        body.back() = static_cast<std::uint8_t>(body.back() + delta);
        return armour_of(body);
    };
    const auto truncated_body = [&](const std::string& text, std::size_t drop) {
        WipedBuffer body = body_of(text);
        body.resize(body.size() - drop);
        return armour_of(body);
    };

    struct Case {
        const char* label;
        std::string text;
        std::string passphrase;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"public key line", key.public_key_line(), "", "the text is not an OpenSSH private key"},
        {"empty", "", "", "the text is not an OpenSSH private key"},
        {"pem", "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\n", "",
         "only keys in the OpenSSH format are supported; convert this key with \"ssh-keygen -p -f <file>\""},
        {"no end line", clear.substr(0, clear.size() - 10), "", "the key text has no end line"},
        // The begin line's closing dashes double as the end line's opening ones.
        {"begin and end lines overlapping", "-----BEGIN OPENSSH PRIVATE KEY---------END OPENSSH PRIVATE KEY-----\n", "",
         "the key text has no end line"},
        {"bad base64", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn*z\n-----END OPENSSH PRIVATE KEY-----", "",
         "the key text is not valid Base64"},
        {"wrong magic", armour_of(as_bytes("openssh-key-v2")), "", "the key is not in the openssh-key-v1 format"},
        {"truncated", truncated_body(clear, 9), "", "the key data is truncated or malformed"},
        {"other public key", replace_public_blob(clear, other.public_key()), "",
         "the private key does not match its public key"},
        {"other public key, sealed", replace_public_blob(sealed, other.public_key()), "pw",
         "the private key does not match its public key"},
        {"bad padding", with_last_byte(clear, 1), "", "the key's padding is malformed"},
        {"wrong passphrase", sealed, "pW", "incorrect passphrase"},
        // Counter mode has no tag: a flipped bit shows up where it lands, here in the padding.
        {"tampered counter-mode padding", with_last_byte(sealed, 1), "pw", "the key's padding is malformed"},
        {"tampered tag", with_last_byte(sealed_gcm, 1), "pw", "incorrect passphrase"},
    };
    const std::string body_text = clear.substr(36, clear.size() - 36 - 35);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = read_private_key(c.text, c.passphrase);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.expected);
        for (std::size_t i = 0; i + 12 <= body_text.size(); i += 12) {
            const std::string fragment = body_text.substr(i, 12);
            if (fragment.find('\n') == std::string::npos) {
                ASSERT_EQ(result.error().chain_text().find(fragment), std::string::npos);
            }
        }
    }
}

// A key sealed with a cipher this codec lacks still shows its public half; only opening it fails.
TEST(PrivateKeyTest, UnknownCipherLeavesThePublicKeyReadable) {
    const PrivateKey key = generate(kAlgorithms[0], "c");
    const std::string sealed = *write_encrypted_private_key(key, "pw", "aes256-ctr", 1);
    const auto start = sealed.find('\n') + 1;
    const auto end = sealed.rfind("-----END");
    const auto decoded = decode_base64_lines(std::string_view(sealed).substr(start, end - start));
    std::string body(as_text(decoded->span()));
    body.replace(body.find("aes256-ctr"), 10, "aes999-ctr");
    const std::string edited = "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64_encode(as_bytes(body)) +
                               "\n-----END OPENSSH PRIVATE KEY-----\n";
    const auto file = read_private_key_file(edited);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    EXPECT_TRUE(file->is_encrypted());
    EXPECT_EQ(file->public_key(), key.public_key());
    const auto opened = file->decrypt("pw");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message(), "unsupported cipher: aes999-ctr");
}

TEST(PrivateKeyTest, RecordsThatDoNotFormAKeyPairAreRefused) {
    const PrivateKey ed = generate(kAlgorithms[0], "");
    const PrivateKey ecdsa = generate(kAlgorithms[2], "");
    // Flip one byte of the secret seed / scalar: the public half no longer follows from it.
    for (const PrivateKey* key : {&ed, &ecdsa}) {
        WipedBuffer record(key->record().data(), key->record().data() + key->record().size());
        record[record.size() - 40] ^= 0x01;
        const auto result = PrivateKey::from_record(record);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "the private key does not match its public key");
    }
    WipedBuffer with_trailing(ed.record().data(), ed.record().data() + ed.record().size());
    with_trailing.push_back(0);
    EXPECT_FALSE(PrivateKey::from_record(with_trailing).has_value());

    WipedBuffer unknown;
    WireWriter(unknown).string(std::string_view("ssh-dss"));
    const auto dss = PrivateKey::from_record(unknown);
    ASSERT_FALSE(dss.has_value());
    EXPECT_EQ(dss.error().message(), "keys of type ssh-dss are not supported");
}

TEST(PrivateKeyTest, EveryWriteDrawsFreshRandomness) {
    const PrivateKey key = generate(kAlgorithms[0], "");
    EXPECT_NE(*write_private_key(key), *write_private_key(key));  // check numbers
    EXPECT_NE(*write_encrypted_private_key(key, "pw", "aes256-ctr", 1),
              *write_encrypted_private_key(key, "pw", "aes256-ctr", 1));
}

}  // namespace
}  // namespace quorvane_core::keys
