/*
 * Checks key derivation from a password in two stages, Argon2id followed by HKDF-SHA-256. Each
 * stage is first compared with published vectors, then the combined function with a key assembled
 * from libsodium's Argon2id and the HKDF tested here. The remaining tests vary one input at a time
 * and feed parameters outside Argon2's limits, expecting its own message in the error chain.
 */
#include "quorvane_core/crypto/kdf.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "test_bytes.hpp"

namespace quorvane_core::crypto {
namespace {

using testing::bytes_of;
using testing::counting;
using testing::from_hex;
using testing::repeated;

// RFC 9106, section 5.3: Argon2id version 0x13, 32 KiB, 3 passes, 4 lanes, with secret and associated data.
TEST(KdfTest, Argon2idMatchesRfc9106Vector) {
    // After password and salt come memory in KiB, passes, lanes and tag length, then the secret
    // and the associated data. The numbers sit side by side with compatible types, so a swapped
    // pair would compile and show only as a wrong tag.
    auto tag =
        argon2id_hash(repeated(0x01, 32), repeated(0x02, 16), 32, 3, 4, 32, repeated(0x03, 8), repeated(0x04, 12));
    ASSERT_TRUE(tag) << tag.error().chain_text();
    EXPECT_EQ(*tag, from_hex("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
}

struct HkdfCase {
    const char* name;
    Bytes ikm;
    Bytes salt;
    Bytes info;
    std::size_t length;
    const char* okm;
};

class HkdfVectorTest : public ::testing::TestWithParam<HkdfCase> {};

TEST_P(HkdfVectorTest, MatchesRfc5869) {
    const HkdfCase& c = GetParam();
    // SHA-256 yields 32 bytes per HKDF block, so the 42-byte cases need two blocks and the 82-byte
    // case three, each with the last block cut short.
    auto okm = hkdf_sha256(c.ikm, c.salt, c.info, c.length);
    ASSERT_TRUE(okm) << okm.error().chain_text();
    EXPECT_EQ(*okm, from_hex(c.okm));
}

// RFC 5869 appendix A, test cases 1 to 3 (SHA-256). Case 3 has no salt and no info: the form our key derivation uses.
INSTANTIATE_TEST_SUITE_P(
    Rfc5869, HkdfVectorTest,
    ::testing::Values(
        HkdfCase{"Basic", repeated(0x0b, 22), counting(0x00, 13), counting(0xf0, 10), 42,
                 "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        HkdfCase{"LongInputs", counting(0x00, 80), counting(0x60, 80), counting(0xb0, 80), 82,
                 "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
                 "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        HkdfCase{"NoSaltNoInfo",
                 repeated(0x0b, 22),
                 {},
                 {},
                 42,
                 "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"}),
    [](const auto& info) { return std::string(info.param.name); });

KdfParams small_params(std::uint32_t parallelism = 2) {
    // Argon2 needs at least 8 KiB per lane. 64 KiB keeps the tests fast and still leaves room for
    // the four-lane variant, which needs 32.
    return KdfParams{.salt = repeated(0x5a, 32), .memory = 64, .iterations = 2, .parallelism = parallelism};
}

// With one lane, libsodium's Argon2id is an independent implementation of the first stage; the second stage is the
// HKDF checked above. Together they pin the whole derivation, not only its parts.
TEST(KdfTest, DeriveEncKeyIsArgon2idThenHkdfEnc) {
    // sodium_init returns 1 when the library is already initialised and a negative value on
    // failure, so zero and above both count as success.
    ASSERT_GE(sodium_init(), 0);
    const Bytes password = bytes_of("correct horse battery staple");
    // crypto_pwhash takes the salt as a bare pointer and reads exactly 16 bytes, so the length is
    // not free here.
    const Bytes salt = counting(0x10, 16);
    Bytes stretched(64);
    // libsodium takes memory in bytes and KdfParams in KiB, hence 64 * 1024 against 64. It always
    // uses one lane, which is why the derivation below sets parallelism to 1. The 64-byte output
    // length also matters, since Argon2 mixes it into the hash: a shorter request would not be a
    // prefix of this one.
    ASSERT_EQ(crypto_pwhash(stretched.data(), stretched.size(), reinterpret_cast<const char*>(password.data()),
                            password.size(), salt.data(), 2, 64 * 1024, crypto_pwhash_ALG_ARGON2ID13),
              0);
    auto expected = hkdf_sha256(stretched, {}, bytes_of("enc"), 32);
    ASSERT_TRUE(expected);

    auto key = derive_enc_key(password, KdfParams{.salt = salt, .memory = 64, .iterations = 2, .parallelism = 1});
    ASSERT_TRUE(key) << key.error().chain_text();
    EXPECT_EQ(key->size(), 32u);
    EXPECT_TRUE(key->equals(*expected));
}

TEST(KdfTest, DeriveEncKeyIsDeterministicAndDependsOnEveryInput) {
    const Bytes password = bytes_of("pässword");
    auto base = derive_enc_key(password, small_params());
    ASSERT_TRUE(base) << base.error().chain_text();
    EXPECT_EQ(*derive_enc_key(password, small_params()), *base);

    EXPECT_NE(*derive_enc_key(bytes_of("password"), small_params()), *base);
    // Each variant starts again from the base parameters and changes one field, so a field that
    // never reached the derivation would give an equal key.
    KdfParams other_salt = small_params();
    other_salt.salt[0] ^= 1;
    EXPECT_NE(*derive_enc_key(password, other_salt), *base);
    KdfParams other_memory = small_params();
    other_memory.memory = 128;
    EXPECT_NE(*derive_enc_key(password, other_memory), *base);
    KdfParams other_iterations = small_params();
    other_iterations.iterations = 3;
    EXPECT_NE(*derive_enc_key(password, other_iterations), *base);
    EXPECT_NE(*derive_enc_key(password, small_params(4)), *base);
}

struct BadParamsCase {
    const char* name;
    KdfParams params;
    const char* argon2_message;
};

class KdfBadParamsTest : public ::testing::TestWithParam<BadParamsCase> {};

TEST_P(KdfBadParamsTest, CarriesTheArgon2Message) {
    auto key = derive_enc_key(bytes_of("pw"), GetParam().params);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().chain_text(), std::string("argon2id failed: ") + GetParam().argon2_message);
}

// Each case breaks one limit and keeps the other values valid. 31 KiB is enough for one lane but
// not for four, which need 32. The case with too many lanes asks for huge memory, because
// 0x1000000 lanes need 8 KiB each and a smaller amount would be refused for memory first.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, KdfBadParamsTest,
    ::testing::Values(BadParamsCase{"MemoryBelowEightKiB", {repeated(1, 32), 7, 1, 1}, "Memory cost is too small"},
                      BadParamsCase{
                          "MemoryBelowEightKiBPerLane", {repeated(1, 32), 31, 1, 4}, "Memory cost is too small"},
                      BadParamsCase{"ZeroIterations", {repeated(1, 32), 64, 0, 1}, "Time cost is too small"},
                      BadParamsCase{"ZeroLanes", {repeated(1, 32), 64, 1, 0}, "Too few lanes"},
                      BadParamsCase{"TooManyLanes", {repeated(1, 32), 0xFFFFFFFF, 1, 0x1000000}, "Too many lanes"},
                      BadParamsCase{"ShortSalt", {repeated(1, 7), 64, 1, 1}, "Salt is too short"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane_core::crypto
