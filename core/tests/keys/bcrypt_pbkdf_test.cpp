/*
 * Tests the bcrypt key derivation from the bottom up. Blowfish is checked alone first, so a fault
 * in the cipher shows apart from one in the derivation built on it. bcrypt_pbkdf is then held
 * against fixed vectors, against the limits of its parameters, and against a live Python
 * implementation on random inputs. Inputs and results pass through the two hex helpers, so a
 * mismatch prints as readable text.
 */
#include "quorvane_core/keys/bcrypt_pbkdf.hpp"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <string>

#include "quorvane_core/keys/blowfish.hpp"
#include "quorvane_testing/process.hpp"

namespace quorvane_core::keys {
namespace {

// Takes two digits at a time and leaves out an odd one at the end, so "abc" gives the single byte
// 0xab. A pair that does not begin with a hex digit makes std::stoi throw, which fails the test.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const auto byte : bytes) {
        // The high four bits go first: 0x4e gives 4 and then 14, written as "4e", the lower-case
        // form the vectors use.
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 15]);
    }
    return hex;
}

// Published Blowfish vectors: they pin down the pi tables and the round function.
TEST(BlowfishTest, EncryptsPublishedVectorsAndDecryptsBack) {
    struct Case {
        const char* key;
        std::uint32_t plain_left, plain_right, cipher_left, cipher_right;
    };
    const Case cases[] = {
        {"0000000000000000", 0x00000000, 0x00000000, 0x4EF99745, 0x6198DD78},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF, 0x51866FD5, 0xB85ECB8A},
        {"3000000000000000", 0x10000000, 0x00000001, 0x7D856F9A, 0x613063F2},
        {"0123456789ABCDEF", 0x11111111, 0x11111111, 0x61F9C380, 0x2281B096},
        {"FEDCBA9876543210", 0x01234567, 0x89ABCDEF, 0x0ACEAB0F, 0xC6A0A28D},
    };
    for (const auto& c : cases) {
        const auto key = from_hex(c.key);
        const auto cipher = Blowfish::with_key(key);
        std::uint32_t left = c.plain_left, right = c.plain_right;
        // The two halves are changed in place, so the decrypt below starts from the computed
        // ciphertext. A wrong cipher could still undo itself, which is why the ciphertext is
        // compared before going back.
        cipher.encrypt(left, right);
        EXPECT_EQ(left, c.cipher_left) << c.key;
        EXPECT_EQ(right, c.cipher_right) << c.key;
        cipher.decrypt(left, right);
        EXPECT_EQ(left, c.plain_left) << c.key;
        EXPECT_EQ(right, c.plain_right) << c.key;
    }
}

// Vectors produced once with python3-bcrypt's kdf(): lengths below, at and across the 32-byte block, binary and
// UTF-8 inputs, and salts longer than a SHA-512 block.
TEST(BcryptPbkdfTest, MatchesReferenceVectors) {
    struct Case {
        const char* passphrase_hex;
        const char* salt_hex;
        std::uint32_t rounds;
        const char* expected_hex;
    };
    // Passphrase 78 with salt 79 is asked for 1 byte and for 33, so one result fits in a single
    // 32-byte block and the other needs two. Both begin with 90, the first byte of the first
    // block.
    const Case cases[] = {
        {"70617373776f7264", "73616c74", 4, "5bbf0cc293587f1c3635555c27796598d47e579071bf427e9d8fbe842aba34d9"},
        {"70617373776f7264", "73616c74", 1,
         "7aecf4a3148069a4e52b28a060c4da05492ede72bf0caa4f6a2a4e5f1252a24ccb8a85077baa90b67b3a2bd1b2bb0d1c"},
        {"636f727265637420686f727365206261747465727920737461706c65", "000102030405060708090a0b0c0d0e0f", 16,
         "800e37c007983f658e60a0bb3d6d9da43b1adf37371d89ce9a5506d6ed3efcf91f79d8b9d7617ea8f98bf45c362a3153"},
        {"70c3a4737377c3b6726420f09f9491", "ff00fe0173616c7479", 2,
         "e98029a1389d6eadc1b78be4389c0450d14733ea862c21aa34779b5c591467c3c332bb7edc22b6e0afa43c8e1f3cbb6bd977308f397"
         "608d22416dccffe4584b3"},
        {"78", "79", 3, "90"},
        {"78", "79", 3, "902ca92484a3d2de292d6afc6ec7040402b4c2861c1985a7483c3394cbaee3f854"},
        {"6c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f"
         "6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e67"
         "6c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f6e676c6f"
         "6e676c6f6e676c6f6e67",
         "7373737373737373737373737373737373737373737373737373737373737373737373737373737373737373737373737373"
         "7373737373737373737373737373737373737373",
         5,
         "80cb1f17c5e5bb369031a7b15e86bf01bc6575db999ab9536981683df9b76d831d01d444a46ec3cb4c06008498e734a39416"
         "0995e1843c318583db3b1679b603cff5c43626224bda840544e2011031323c59a56676f8cbfdde0813552798dd4543c30b3a"},
        {"61", "73616c7473616c7473616c7473616c74", 20,
         "7441c0e8635d7bcf7a474e38afdce2ac244ed6c745993bc34d06e7045ed659ef62e255b070da1707405849a07aa3d72a22dd"
         "6c7e46a26f1b0d627a0080eff8717984fb1ebff7815f9b8d3ef9411cf720"},
    };
    for (const auto& c : cases) {
        // The length to derive is taken from the expected text, two digits per byte: 64 digits ask
        // for 32 bytes, and "90" asks for one.
        const auto expected = std::string(c.expected_hex);
        const auto derived =
            bcrypt_pbkdf(from_hex(c.passphrase_hex), from_hex(c.salt_hex), c.rounds, expected.size() / 2);
        ASSERT_TRUE(derived.has_value()) << derived.error().message();
        EXPECT_EQ(to_hex(derived->span()), expected) << "passphrase " << c.passphrase_hex << ", rounds " << c.rounds;
    }
}

// Each refused call breaks one rule only: no rounds, no salt, no output, or one byte above the
// longest output.
TEST(BcryptPbkdfTest, RefusesParametersWithoutMeaning) {
    const auto salt = from_hex("0001");
    const auto passphrase = from_hex("61");
    EXPECT_FALSE(bcrypt_pbkdf(passphrase, salt, 0, 32).has_value());
    EXPECT_FALSE(bcrypt_pbkdf(passphrase, {}, 4, 32).has_value());
    EXPECT_FALSE(bcrypt_pbkdf(passphrase, salt, 4, 0).has_value());
    EXPECT_FALSE(bcrypt_pbkdf(passphrase, salt, 4, 1025).has_value());
    // The smallest round count and the longest output pass together with the same passphrase and
    // salt, so the refusals above come from the one value changed in each.
    EXPECT_TRUE(bcrypt_pbkdf(passphrase, salt, 1, 1024).has_value());
}

// Random inputs checked live against python3-bcrypt, for shapes the fixed table does not hold.
TEST(BcryptPbkdfTest, AgreesWithPythonBcryptOnRandomInputs) {
    const auto probe = quorvane_testing::run_process({"/usr/bin/python3", "-c", "import bcrypt"});
    // Without the Python module there is nothing to compare with, so the test is skipped, not
    // failed. The fixed vectors above still run.
    if (probe.status != 0) {
        GTEST_SKIP() << "python3-bcrypt is not installed";
    }
    for (int trial = 0; trial < 4; ++trial) {
        // Three random bytes choose the sizes: 1 to 80 bytes of passphrase, 1 to 40 of salt and 1
        // to 96 of output, which is up to three blocks. A first byte of 200 gives 1 + 200 % 80 =
        // 41. The added 1 matters, since an empty salt or output is refused.
        std::uint8_t shape[3];
        ASSERT_EQ(RAND_bytes(shape, sizeof(shape)), 1);
        std::vector<std::uint8_t> passphrase(1 + shape[0] % 80), salt(1 + shape[1] % 40);
        const std::size_t length = 1 + shape[2] % 96;
        ASSERT_EQ(RAND_bytes(passphrase.data(), static_cast<int>(passphrase.size())), 1);
        ASSERT_EQ(RAND_bytes(salt.data(), static_cast<int>(salt.size())), 1);
        // The four trials use 1, 4, 7 and 10 rounds.
        const std::uint32_t rounds = 1 + static_cast<std::uint32_t>(trial) * 3;
        // The inputs travel as hex because raw bytes could hold a zero, which would end a
        // command-line argument. The order of the last four arguments must match p, s, n, r in the
        // script. The final True silences the module's warning about few rounds.
        const auto oracle = quorvane_testing::run_process(
            {"/usr/bin/python3", "-c",
             "import bcrypt,sys; p,s,n,r=sys.argv[1:]; "
             "print(bcrypt.kdf(bytes.fromhex(p),bytes.fromhex(s),int(n),int(r),True).hex())",
             to_hex(passphrase), to_hex(salt), std::to_string(length), std::to_string(rounds)});
        ASSERT_EQ(oracle.status, 0) << oracle.err;
        const auto derived = bcrypt_pbkdf(passphrase, salt, rounds, length);
        ASSERT_TRUE(derived.has_value());
        // Python's print ends its output with a newline, so one is added to our side before
        // comparing.
        EXPECT_EQ(to_hex(derived->span()) + "\n", oracle.out) << "length " << length << ", rounds " << rounds;
    }
}

}  // namespace
}  // namespace quorvane_core::keys
