/*
 * Checks the sealed blob format, and its binding to key and associated data, by opening sealed
 * values again intact, altered or under other inputs. An envelope holds four magic bytes, a
 * 12-byte nonce, the ciphertext and a 16-byte tag. The low-level pair takes associated data as
 * given, while the vault-item and protected-bytes helpers build it from ids or a label; tests seal
 * at one level and open at the other to pin those texts. Refusals follow a fixed order: magic
 * first, then header length, then authentication.
 */
#include "quorvane_core/crypto/envelope.hpp"

#include <gtest/gtest.h>

#include "test_bytes.hpp"

namespace quorvane_core::crypto {
namespace {

using testing::bytes_of;
using testing::repeated;

const Bytes kKey = repeated(0x42, 32);
const Bytes kOtherKey = repeated(0x43, 32);

TEST(EnvelopeTest, LayoutIsMagicNonceCiphertextTag) {
    const Bytes plaintext = bytes_of("hello vault");
    auto envelope = encrypt_aad(kKey, "quorvane:protected:v1:test", plaintext);
    ASSERT_TRUE(envelope) << envelope.error().chain_text();
    // The fixed overhead is 4 + 12 + 16 = 32 bytes and the ciphertext is as long as the plaintext,
    // so the 11 bytes here seal to 43.
    ASSERT_EQ(envelope->size(), plaintext.size() + 32);
    EXPECT_EQ(std::string(envelope->begin(), envelope->begin() + 4), "QVB1");
    // The ciphertext is not the plaintext.
    EXPECT_NE(Bytes(envelope->begin() + 16, envelope->begin() + 16 + plaintext.size()), plaintext);

    auto opened = decrypt_aad(kKey, "quorvane:protected:v1:test", *envelope);
    ASSERT_TRUE(opened) << opened.error().chain_text();
    EXPECT_EQ(*opened, plaintext);
}

TEST(EnvelopeTest, EmptyPlaintextSealsToThirtyTwoBytes) {
    auto envelope = encrypt_aad(kKey, "ad", {});
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->size(), 32u);
    auto opened = decrypt_aad(kKey, "ad", *envelope);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());
}

TEST(EnvelopeTest, EverySealingDrawsAFreshNonce) {
    const Bytes plaintext = bytes_of("same");
    auto first = encrypt_aad(kKey, "ad", plaintext);
    auto second = encrypt_aad(kKey, "ad", plaintext);
    ASSERT_TRUE(first && second);
    // Bytes 4 to 15 are the nonce. Comparing them alone shows that the nonce itself differs, which
    // the comparison of whole envelopes below could not tell apart from a difference elsewhere.
    EXPECT_NE(Bytes(first->begin() + 4, first->begin() + 16), Bytes(second->begin() + 4, second->begin() + 16));
    EXPECT_NE(*first, *second);
    EXPECT_EQ(*decrypt_aad(kKey, "ad", *first), plaintext);
    EXPECT_EQ(*decrypt_aad(kKey, "ad", *second), plaintext);
}

// An envelope put together by hand from the output of an independent AES-256-GCM (Python's cryptography package)
// with a fixed nonce: checks the byte layout against something other than our own sealing.
TEST(EnvelopeTest, OpensAnEnvelopeBuiltFromIndependentAesGcmOutput) {
    const Bytes key = testing::counting(0, 32);
    const Bytes envelope = testing::from_hex(
        "51564231"                            // "QVB1"
        "000102030405060708090a0b"            // nonce
        "1767a468aa8ba377"                    // ciphertext of "Personal"
        "2cd67fa699165d825687732e952664e8");  // tag
    // The opener gets only the label and expands it to "quorvane:protected:v1:vault_name", so the
    // tag above matches only if it was computed over that full text. The envelope is 4 + 12 + 8 +
    // 16 = 40 bytes.
    auto opened = decrypt_protected_bytes(key, "vault_name", envelope);
    ASSERT_TRUE(opened) << opened.error().chain_text();
    EXPECT_EQ(*opened, bytes_of("Personal"));
}

// The name becomes the suffix of the generated test, so it must be unique in the suite and hold
// only letters, digits or underscores.
struct MalformedCase {
    const char* name;
    Bytes envelope;
    const char* error;
};

class EnvelopeMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(EnvelopeMalformedTest, ReportsTheEnvelopeError) {
    auto opened = decrypt_aad(kKey, "ad", GetParam().envelope);
    ASSERT_FALSE(opened);
    // Compares the whole error chain, so a cause added beneath one of these errors would fail the
    // test even with the message unchanged.
    EXPECT_EQ(opened.error().chain_text(), GetParam().error);
}

// Builds an envelope with the right magic and `extra` filler bytes, so that a case gets past the
// magic check and meets the length or authentication check. The total is 4 + extra: magic_then(11)
// gives 15 bytes, one short of the 16-byte header.
Bytes magic_then(std::size_t extra) {
    Bytes bytes = bytes_of("QVB1");
    bytes.resize(4 + extra, 0x11);
    return bytes;
}

// Three bytes of correct magic report an unsupported envelope, not a short one, because the magic
// is checked before the length. The length check covers just the 16 bytes of magic and nonce: 15
// bytes are too short, while 16 to 31 bytes, which cannot hold a full tag, already count as a
// decryption failure.
INSTANTIATE_TEST_SUITE_P(
    Inputs, EnvelopeMalformedTest,
    ::testing::Values(MalformedCase{"Empty", {}, "Unsupported blob envelope"},
                      MalformedCase{"ThreeMagicBytes", bytes_of("QVB"), "Unsupported blob envelope"},
                      MalformedCase{"ForeignMagic", bytes_of("QVB2 and then plenty of further bytes here"),
                                    "Unsupported blob envelope"},
                      MalformedCase{"LowerCaseMagic", bytes_of("qvb1xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"),
                                    "Unsupported blob envelope"},
                      MalformedCase{"MagicOnly", magic_then(0), "Blob too short for envelope"},
                      MalformedCase{"FifteenBytes", magic_then(11), "Blob too short for envelope"},
                      MalformedCase{"HeaderWithoutTag", magic_then(12), "failed to decrypt blob"},
                      MalformedCase{"ThirtyOneBytes", magic_then(27), "failed to decrypt blob"},
                      MalformedCase{"ThirtyTwoBytesOfNoise", magic_then(28), "failed to decrypt blob"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnvelopeTest, AnyChangedByteAfterTheMagicFailsAuthentication) {
    const Bytes plaintext = bytes_of("secret host password");
    auto envelope = encrypt_aad(kKey, "ad", plaintext);
    ASSERT_TRUE(envelope);
    // Starts at 4 because a changed magic byte gives the unsupported-envelope error instead. With
    // 20 bytes of plaintext the envelope has 52 bytes, so the loop flips one bit in each of bytes
    // 4 to 51, covering nonce, ciphertext and tag.
    for (std::size_t index = 4; index < envelope->size(); ++index) {
        Bytes tampered = *envelope;
        tampered[index] ^= 0x01;
        auto opened = decrypt_aad(kKey, "ad", tampered);
        ASSERT_FALSE(opened) << "byte " << index;
        EXPECT_EQ(opened.error().message(), "failed to decrypt blob") << "byte " << index;
        EXPECT_TRUE(is_blob_decrypt_failure(opened.error()));
    }
    // Dropping the last byte leaves the header whole, so this reaches authentication and not the
    // length error.
    Bytes truncated(envelope->begin(), envelope->end() - 1);
    EXPECT_EQ(decrypt_aad(kKey, "ad", truncated).error().message(), "failed to decrypt blob");
}

TEST(EnvelopeTest, WrongKeyOrAssociatedDataFailsAuthentication) {
    const std::string vault = "0191a3b4-0000-7000-8000-000000000001";
    const std::string other_vault = "0191a3b4-0000-7000-8000-000000000002";
    const std::string item = "0191a3b4-0000-7000-8000-0000000000aa";
    const std::string other_item = "0191a3b4-0000-7000-8000-0000000000ab";
    auto blob = encrypt_vault_item_bytes(kKey, vault, item, bytes_of("{}"));
    ASSERT_TRUE(blob);

    // The control case: sealed by the item helper, opened with the low-level call and the text
    // built here. The checks that follow each depart from it in one respect, so a refusal can be
    // put down to that key, item, vault or kind of associated data.
    EXPECT_TRUE(decrypt_aad(kKey, vault_item_associated_data(vault, item), *blob));
    EXPECT_EQ(decrypt_aad(kOtherKey, vault_item_associated_data(vault, item), *blob).error().message(),
              "failed to decrypt blob");
    EXPECT_EQ(decrypt_aad(kKey, vault_item_associated_data(vault, other_item), *blob).error().message(),
              "failed to decrypt blob");
    EXPECT_EQ(decrypt_aad(kKey, vault_item_associated_data(other_vault, item), *blob).error().message(),
              "failed to decrypt blob");
    EXPECT_EQ(decrypt_protected_bytes(kKey, "vault_name", *blob).error().message(), "failed to decrypt blob");
}

// One opener for many blobs, as a pull opens them: each blob is opened under its own nonce and associated data, and
// a refused blob (a changed tag, the wrong item) leaves nothing behind that changes the next opening.
TEST(EnvelopeTest, OneOpenerOpensBlobsInTurnAndStillRefusesBadOnes) {
    const std::string vault = "0191a3b4-0000-7000-8000-000000000001";
    const std::vector<std::string> items = {"0191a3b4-0000-7000-8000-0000000000aa",
                                            "0191a3b4-0000-7000-8000-0000000000ab"};
    const std::vector<Bytes> plaintexts = {bytes_of("first item's payload"), bytes_of("second, a little longer one")};
    std::vector<Bytes> blobs;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto blob = encrypt_vault_item_bytes(kKey, vault, items[i], plaintexts[i]);
        ASSERT_TRUE(blob);
        blobs.push_back(*blob);
    }
    // The tag comes last in the envelope, so changing the final byte damages the tag and leaves
    // nonce and ciphertext intact.
    Bytes bad_tag = blobs[0];
    bad_tag.back() ^= 0x80;

    auto opener = EnvelopeOpener::create(kKey);
    ASSERT_TRUE(opener) << opener.error().chain_text();
    // The second round repeats the good openings after two refusals on the same opener; state left
    // over from a refused blob would show up there.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto opened = opener->open(vault_item_associated_data(vault, items[i]), blobs[i]);
            ASSERT_TRUE(opened) << "round " << round << " item " << i;
            EXPECT_EQ(*opened, plaintexts[i]) << "round " << round << " item " << i;
        }
        auto refused = opener->open(vault_item_associated_data(vault, items[0]), bad_tag);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(is_blob_decrypt_failure(refused.error()));
        // This blob is undamaged and opens under its own item; the refusal comes from the other
        // item's associated data alone.
        EXPECT_FALSE(opener->open(vault_item_associated_data(vault, items[1]), blobs[0]));
    }
    EXPECT_EQ(opener->open("ad", Bytes{'Q', 'V', 'B', '2'}).error().message(), "Unsupported blob envelope");

    auto other = EnvelopeOpener::create(kOtherKey);
    ASSERT_TRUE(other);
    EXPECT_TRUE(is_blob_decrypt_failure(other->open(vault_item_associated_data(vault, items[0]), blobs[0]).error()));
    // The key length is checked when the opener is created, so a 31-byte key is refused before
    // there is a blob to open.
    EXPECT_FALSE(EnvelopeOpener::create(repeated(1, 31)));
}

TEST(EnvelopeTest, ProtectedBytesAreBoundToTheirLabel) {
    auto sealed = encrypt_protected_bytes(kKey, "vault_name", bytes_of("Personal"));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*decrypt_aad(kKey, "quorvane:protected:v1:vault_name", *sealed), bytes_of("Personal"));
    EXPECT_EQ(*decrypt_protected_bytes(kKey, "vault_name", *sealed), bytes_of("Personal"));
    EXPECT_FALSE(decrypt_protected_bytes(kKey, "unlock_verification", *sealed));
}

TEST(EnvelopeTest, AssociatedDataTexts) {
    EXPECT_EQ(protected_associated_data("local_vault_key:0191a3b4-0000-7000-8000-000000000001"),
              "quorvane:protected:v1:local_vault_key:0191a3b4-0000-7000-8000-000000000001");
    // Associated data is authenticated but not stored in the envelope. Changing a prefix, version
    // or separator in either text would therefore make blobs sealed under the old text fail to
    // open.
    EXPECT_EQ(vault_item_associated_data("v", "i"), "quorvane:vault-item:v2:v:i");
}

// Tries a key one byte short for sealing and one byte long for opening, on either side of the 32
// bytes needed.
TEST(EnvelopeTest, KeyOfWrongLengthIsRefused) {
    EXPECT_FALSE(encrypt_aad(repeated(1, 31), "ad", bytes_of("x")));
    auto envelope = encrypt_aad(kKey, "ad", bytes_of("x"));
    ASSERT_TRUE(envelope);
    EXPECT_FALSE(decrypt_aad(repeated(1, 33), "ad", *envelope));
}

}  // namespace
}  // namespace quorvane_core::crypto
