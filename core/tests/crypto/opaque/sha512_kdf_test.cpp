/*
 * Compares our HKDF extract and expand with OpenSSL's HKDF over a table of input shapes, then
 * probes the length limits of expand and of expand_message_xmd_sha512. The table runs through one
 * parameterised test, which hands our side its input in two pieces and OpenSSL the same bytes in
 * one. The remaining tests need no second implementation: they check refusals at the edges and
 * compare two output lengths of one message.
 */
#include "quorvane_core/crypto/opaque/sha512_kdf.hpp"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

#include "test_bytes.hpp"

namespace quorvane_core::crypto::opaque {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::bytes_of;
using testing::counting;
using testing::repeated;

// OpenSSL's HKDF with SHA-512: an implementation independent of ours, so the two agreeing pins extract and expand.
Bytes openssl_hkdf_sha512(const Bytes& ikm, const Bytes& salt, const Bytes& info, std::size_t length) {
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
    char digest[] = "SHA512";
    // Five slots are the most this function fills: digest, key, salt, info and the end marker. A
    // further parameter needs a larger array.
    OSSL_PARAM params[5];
    std::size_t count = 0;
    params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[count++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm.data()), ikm.size());
    // An empty vector may have a null data pointer, so an empty salt is left out. HKDF then takes
    // a salt of zeros, which HMAC pads to the same key as an empty one, so the results still
    // agree.
    if (!salt.empty()) {
        params[count++] =
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size());
    }
    if (!info.empty()) {
        params[count++] =
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size());
    }
    params[count] = OSSL_PARAM_construct_end();
    Bytes out(length);
    // A failure comes back as an empty vector. The size assertion in the test catches it, because
    // the cases ask for at least one byte.
    if (EVP_KDF_derive(context.get(), out.data(), out.size(), params) != 1) return {};
    return out;
}

struct HkdfCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters and digits.
    const char* name;
    Bytes ikm;
    Bytes salt;
    Bytes info;
    std::size_t length;
};

class HkdfSha512Test : public ::testing::TestWithParam<HkdfCase> {};

TEST_P(HkdfSha512Test, AgreesWithOpenSsl) {
    const HkdfCase& c = GetParam();
    const Bytes expected = openssl_hkdf_sha512(c.ikm, c.salt, c.info, c.length);
    ASSERT_EQ(expected.size(), c.length);

    // The input key material and the info split in two parts must give what the whole gives.
    const std::size_t half = c.ikm.size() / 2;
    const SecureBytes prk = hkdf_sha512_extract(c.salt, {std::span(c.ikm).first(half), std::span(c.ikm).subspan(half)});
    auto okm = hkdf_sha512_expand(
        prk.span(), {std::span(c.info).first(c.info.size() / 2), std::span(c.info).subspan(c.info.size() / 2)},
        c.length);
    ASSERT_TRUE(okm) << okm.error().chain_text();
    EXPECT_TRUE(okm->equals(expected));
}

// SHA-512 gives 64 bytes per expand step: length 64 fills one block exactly, 65 keeps a single
// byte of a second, and 200 needs four blocks with 8 bytes used from the last.
INSTANTIATE_TEST_SUITE_P(
    Shapes, HkdfSha512Test,
    ::testing::Values(HkdfCase{"EmptySaltAndInfo", repeated(0x0b, 22), {}, {}, 42},
                      HkdfCase{"OneByte", counting(0x00, 64), counting(0x60, 13), counting(0xb0, 10), 1},
                      HkdfCase{"ExactlyOneBlock", counting(0x00, 80), counting(0x60, 80), counting(0xb0, 80), 64},
                      HkdfCase{"OneBlockAndOneByte", counting(0x10, 32), bytes_of("salt"), bytes_of("info"), 65},
                      // A salt longer than the hash block is hashed first as an HMAC key.
                      HkdfCase{"SaltLongerThanBlock", counting(0x20, 96), repeated(0x5c, 200),
                               bytes_of("OPAQUE-ServerMAC"), 200},
                      HkdfCase{"LongestOutput", counting(0x30, 64), {}, counting(0x01, 300), kMaxHkdfSha512Length}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sha512KdfTest, RefusesImpossibleLengths) {
    const SecureBytes prk = hkdf_sha512_extract({}, {bytes_of("input")});
    EXPECT_FALSE(hkdf_sha512_expand(prk.span(), {}, kMaxHkdfSha512Length + 1));
    // The requested 32 bytes are a valid length; what is refused is the key, cut from the 64 bytes
    // that extract returns to 32.
    EXPECT_FALSE(hkdf_sha512_expand(std::span(prk.span()).first(32), {}, 32));

    // Both limits come from one-byte fields. The block counter ends at 255, so 255 * 64 = 16320
    // bytes is the longest output, and the tag's length must fit a byte, so 255 passes and 256
    // does not.
    const Bytes dst = bytes_of("QUORVANE-TEST");
    EXPECT_FALSE(expand_message_xmd_sha512({bytes_of("msg")}, dst, 0));
    EXPECT_FALSE(expand_message_xmd_sha512({bytes_of("msg")}, dst, 255 * 64 + 1));
    EXPECT_FALSE(expand_message_xmd_sha512({bytes_of("msg")}, repeated(0x41, 256), 64));
    EXPECT_TRUE(expand_message_xmd_sha512({bytes_of("msg")}, repeated(0x41, 255), 255 * 64));
}

// The output length is part of the hashed message: a shorter output is not a prefix of a longer one.
TEST(Sha512KdfTest, ExpandMessageBindsTheLength) {
    const Bytes dst = bytes_of("QUORVANE-TEST");
    auto short_output = expand_message_xmd_sha512({bytes_of("msg")}, dst, 32);
    auto long_output = expand_message_xmd_sha512({bytes_of("msg")}, dst, 64);
    ASSERT_TRUE(short_output && long_output);
    EXPECT_FALSE(short_output->equals(std::span(long_output->span()).first(32)));
}

}  // namespace
}  // namespace quorvane_core::crypto::opaque
