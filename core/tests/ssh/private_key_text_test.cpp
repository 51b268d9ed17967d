// Opening a stored key for a login: every layout of a pasted key that the key dialog reads (and saves as pasted) opens
// with its passphrase as the key ssh-keygen made, and only with it.

#include <gtest/gtest.h>

#include <sstream>

#include "quorvane_core/keys/private_key.hpp"
#include "quorvane_core/ssh/authentication.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/key_texts.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane_core::ssh {
namespace {

// "<type> <base64>" of a decoded key, as the first two words of its .pub line.
std::string public_words(const PrivateKey& key) {
    char* base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key.get(), &base64) != SSH_OK) return "(no public key)";
    std::string words = std::string(ssh_key_type_to_char(ssh_key_type(key.get()))) + " " + base64;
    ssh_string_free_char(base64);
    return words;
}

TEST(PrivateKeyTextTest, EveryLayoutTheKeyDialogReadsOpensWithItsPassphraseOnly) {
    auto dir = quorvane_testing::TempDir::create("quorvane-key-text-");
    ASSERT_TRUE(dir) << dir.error().chain_text();
    struct Case {
        const char* type;
        const char* passphrase;  // empty: in the clear
    };
    for (const Case& c : {Case{"ed25519", "pw"}, Case{"ecdsa", "p4ss"}, Case{"rsa", ""}}) {
        SCOPED_TRACE(c.type);
        const auto file = dir->path() / c.type;
        auto made = quorvane_testing::run_program(
            {"ssh-keygen", "-q", "-t", c.type, "-N", c.passphrase, "-C", "", "-f", file.string()});
        ASSERT_TRUE(made) << made.error().chain_text();
        std::istringstream pub(quorvane_testing::read_file(file.string() + ".pub"));
        std::string type, base64;
        pub >> type >> base64;
        const std::string expected_words = type + " " + base64;
        const bool sealed = *c.passphrase != 0;

        for (const auto& layout : quorvane_testing::pasted_key_layouts(quorvane_testing::read_file(file))) {
            SCOPED_TRACE(layout.name);
            // The key dialog reads it, so it may be saved and used to log in.
            auto read = keys::read_private_key_file(layout.text);
            ASSERT_TRUE(read) << read.error().message();

            auto opened =
                decode_private_key(layout.text, sealed ? std::optional<std::string>(c.passphrase) : std::nullopt);
            ASSERT_TRUE(opened) << opened.error().message();
            EXPECT_EQ(public_words(*opened), expected_words);
            if (!sealed) continue;
            auto wrong = decode_private_key(layout.text, std::string("wrong"));
            ASSERT_FALSE(wrong);
            EXPECT_EQ(wrong.error().message(), "the passphrase does not open the encrypted private key");
            auto missing = decode_private_key(layout.text, std::nullopt);
            ASSERT_FALSE(missing);
            EXPECT_EQ(missing.error().message(), "the private key is encrypted and no passphrase was given");
        }
    }
}

}  // namespace
}  // namespace quorvane_core::ssh
