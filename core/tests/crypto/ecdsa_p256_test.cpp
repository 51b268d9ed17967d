// P-256 verification: the RFC 6979 vectors, the strict DER signature form, and which public keys are accepted.
#include "quorvane_core/crypto/ecdsa_p256.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "quorvane_core/lib/encoding.hpp"
#include "test_bytes.hpp"

namespace quorvane_core::crypto {
namespace {

using testing::bytes_of;
using testing::from_hex;
using Bytes = std::vector<std::uint8_t>;

// RFC 6979 A.2.5: the P-256 key and its SHA-256 signatures over "sample" and "test".
const Bytes kUx = from_hex("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6");
const Bytes kUy = from_hex("7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
const Bytes kSampleR = from_hex("EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716");
const Bytes kSampleS = from_hex("F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");
const Bytes kTestR = from_hex("F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367");
const Bytes kTestS = from_hex("019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083");
// The group order n. Valid r and s lie between 1 and n - 1, and order_minus subtracts from this
// value.
const Bytes kOrder = from_hex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Encodes tag, length and contents in DER. Lengths up to 127 take one byte; longer ones take 0x81
// and one byte, so the contents must not exceed 255 bytes. The key with explicit parameters has
// 168 bytes of contents and gets 0x81 0xA8, while kSpki with 89 gets just 0x59.
Bytes tlv(std::uint8_t tag, const Bytes& contents) {
    Bytes out{tag};
    if (contents.size() < 0x80) {
        out.push_back(static_cast<std::uint8_t>(contents.size()));
    } else {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(contents.size()));
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// A minimal DER INTEGER of a big-endian magnitude.
Bytes der_integer(Bytes magnitude) {
    while (magnitude.size() > 1 && magnitude[0] == 0) magnitude.erase(magnitude.begin());
    // A set top bit would make the number negative, so a zero byte goes in front. kTestR starts
    // with F1 and grows to 33 bytes; kTestS starts with 01 and stays at 32. The magnitude must not
    // be empty, as its first byte is read here.
    if (magnitude[0] & 0x80) magnitude.insert(magnitude.begin(), 0);
    return tlv(0x02, magnitude);
}

Bytes der_signature(const Bytes& r, const Bytes& s) { return tlv(0x30, concat({der_integer(r), der_integer(s)})); }

// n - value, for 32-byte big-endian numbers below n.
Bytes order_minus(const Bytes& value) {
    // Subtracts byte by byte from the least significant end, carrying a borrow. For kSampleS the
    // last step is 0x51 - 0xA8 = -87, stored as 169 (0xA9) with a borrow of 1 for the next byte.
    // The value must have exactly 32 bytes.
    Bytes out(32);
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
        int d = kOrder[i] - value[i] - borrow;
        borrow = d < 0 ? 1 : 0;
        out[i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
    }
    return out;
}

// Builds the fixed-width form that the decoder returns: r in the first 32 bytes, s from byte 32
// on. Both inputs must be full 32-byte values, since a shorter one would be placed at the left and
// mean another number.
P256Signature raw(const Bytes& r, const Bytes& s) {
    P256Signature out{};
    std::copy(r.begin(), r.end(), out.begin());
    std::copy(s.begin(), s.end(), out.begin() + 32);
    return out;
}

const Bytes kEcPublicKeyOid = tlv(0x06, from_hex("2A8648CE3D0201"));
const Bytes kPrime256v1Oid = tlv(0x06, from_hex("2A8648CE3D030107"));

// The zero byte before the point is the BIT STRING's count of unused bits. Algorithm and point are
// separate arguments, so a test can spoil one and keep the other valid.
Bytes spki(const Bytes& algorithm, const Bytes& point) {
    return tlv(0x30, concat({tlv(0x30, algorithm), tlv(0x03, concat({{0x00}, point}))}));
}

// The leading 0x04 marks an uncompressed point, followed by x and y. These constants are built
// from the ones above during start-up, which runs in order of definition within a file, so they
// must stay below them.
const Bytes kUncompressed = concat({{0x04}, kUx, kUy});
const Bytes kSpki = spki(concat({kEcPublicKeyOid, kPrime256v1Oid}), kUncompressed);

// Width and line ending are parameters so that tests can produce malformed layouts. The 91 bytes
// of kSpki give 124 base64 characters, which is one line of 64 and one of 60 at the default width.
std::string pem(std::string_view label, const Bytes& der, std::size_t width = 64, std::string_view eol = "\n") {
    const std::string body = base64_encode(der);
    std::string out = fmt::format("-----BEGIN {}-----{}", label, eol);
    for (std::size_t i = 0; i < body.size(); i += width) out += body.substr(i, width) + std::string(eol);
    out += fmt::format("-----END {}-----{}", label, eol);
    return out;
}

TEST(EcdsaP256Test, VerifiesTheRfc6979Vectors) {
    auto key = P256VerifyingKey::from_pem(pem("PUBLIC KEY", kSpki));
    ASSERT_TRUE(key) << key.error().message();
    // The point must come back with its 0x04 prefix, exactly as it went into the key.
    EXPECT_EQ(Bytes(key->uncompressed_point().begin(), key->uncompressed_point().end()), kUncompressed);

    for (const auto& [message, r, s] : {std::tuple{"sample", kSampleR, kSampleS}, std::tuple{"test", kTestR, kTestS}}) {
        auto signature = decode_der_p256_signature(der_signature(r, s));
        ASSERT_TRUE(signature) << message << ": " << signature.error().message();
        EXPECT_EQ(*signature, raw(r, s)) << message;
        auto verified = key->verify(bytes_of(message), *signature);
        // The streamed text is evaluated only when the check fails, so error() is not called on a
        // successful result.
        EXPECT_TRUE(verified) << message << ": " << verified.error().message();
    }
    // The "sample" signature does not cover "test", and a changed byte of the message breaks it.
    auto wrong = key->verify(bytes_of("test"), raw(kSampleR, kSampleS));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "signature does not match");
    EXPECT_FALSE(key->verify(bytes_of("samplE"), raw(kSampleR, kSampleS)));
}

TEST(EcdsaP256Test, AcceptsHighAndLowSAlike) {
    // The "sample" vector's s is above n/2 already; its mirror n - s is the other valid form. Both verify, for both
    // vectors, and neither is rewritten.
    auto key = P256VerifyingKey::from_spki_der(kSpki);
    ASSERT_TRUE(key) << key.error().message();
    for (const auto& [message, r, s] : {std::tuple{"sample", kSampleR, kSampleS}, std::tuple{"test", kTestR, kTestS}}) {
        // Replacing s by n - s negates the curve point computed during verification, which leaves
        // its x coordinate, and so the comparison with r, unchanged. As the "sample" s is high and
        // the "test" s is low, the two vectors cover both directions.
        const Bytes mirrored = order_minus(s);
        auto signature = decode_der_p256_signature(der_signature(r, mirrored));
        ASSERT_TRUE(signature) << message << ": " << signature.error().message();
        // The decoder must keep s as given; one that reduced it to the low form would fail here.
        EXPECT_EQ(*signature, raw(r, mirrored));
        EXPECT_TRUE(key->verify(bytes_of(message), *signature)) << message;
    }
}

TEST(EcdsaP256Test, RefusesSignaturesThatAreNotStrictDer) {
    const Bytes r = kTestR;  // high bit set: encoded with one leading zero
    const Bytes s = kTestS;  // leading 0x01: encoded as is
    const Bytes good = der_signature(r, s);
    // The subtrahend is the number 1 padded to 32 bytes, as order_minus requires. The result is
    // the largest value still accepted.
    const Bytes order_minus_one = order_minus(from_hex(std::string(62, '0') + "01"));
    // der_integer shortens this to a single zero byte, which is a minimal encoding, so the refusal
    // comes from the range check and not from the form.
    const Bytes zero(32, 0);
    struct Case {
        const char* label;
        Bytes der;
        const char* error;  // empty: accepted
    };
    // Most cases spoil one property of a good signature, whose contents are 35 bytes for r and 34
    // for s. The needless zero is put before s, which starts with 01, because r does need one; the
    // double zero is put before r, where the first is the surplus one. Raw r || s is reported with
    // tag 0xf1 because that is the first byte of r. A value of 2^256 - 1 still fits 32 bytes, so
    // it reaches the comparison with the order.
    const Case cases[] = {
        {"minimal", good, ""},
        {"r = n - 1", der_signature(order_minus_one, s), ""},
        {"r = 1", der_signature(from_hex("01"), s), ""},
        {"empty", {}, "signature SEQUENCE is missing"},
        {"raw r || s", concat({r, s}), "expected signature SEQUENCE (tag 0x30), found tag 0xf1"},
        {"byte after the SEQUENCE", concat({good, {0x00}}), "bytes follow the signature SEQUENCE"},
        {"third INTEGER", tlv(0x30, concat({der_integer(r), der_integer(s), der_integer({1})})),
         "bytes follow s inside the signature SEQUENCE"},
        {"only r", tlv(0x30, der_integer(r)), "INTEGER s is missing"},
        {"r as BIT STRING", tlv(0x30, concat({tlv(0x03, r), der_integer(s)})),
         "expected INTEGER r (tag 0x02), found tag 0x03"},
        {"truncated", Bytes(good.begin(), good.end() - 1), "signature SEQUENCE is truncated"},
        {"long-form length of a short SEQUENCE",
         concat({{0x30, 0x81, static_cast<std::uint8_t>(good.size() - 2)}, Bytes(good.begin() + 2, good.end())}),
         "signature SEQUENCE has a length that is not minimally encoded"},
        {"indefinite length", concat({{0x30, 0x80}, Bytes(good.begin() + 2, good.end()), {0x00, 0x00}}),
         "signature SEQUENCE has an indefinite length"},
        {"r with a needless leading zero", tlv(0x30, concat({tlv(0x02, concat({{0x00}, s})), der_integer(s)})),
         "r is not minimally encoded"},
        {"s with two leading zeros", tlv(0x30, concat({der_integer(r), tlv(0x02, concat({{0x00, 0x00}, r}))})),
         "s is not minimally encoded"},
        {"negative r", tlv(0x30, concat({tlv(0x02, r), der_integer(s)})), "r is negative"},
        {"empty r", tlv(0x30, concat({tlv(0x02, {}), der_integer(s)})), "r is an empty INTEGER"},
        {"33-byte s", tlv(0x30, concat({der_integer(r), der_integer(concat({{0x01}, s}))})),
         "s is longer than 32 bytes"},
        {"r = 0", der_signature(zero, s), "r is zero"},
        {"s = 0", der_signature(r, zero), "s is zero"},
        {"r = n", der_signature(kOrder, s), "r is not below the group order"},
        {"s = n", der_signature(r, kOrder), "s is not below the group order"},
        {"s = 2^256 - 1", der_signature(r, Bytes(32, 0xff)), "s is not below the group order"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_der_p256_signature(c.der);
        if (std::string_view(c.error).empty()) {
            EXPECT_TRUE(decoded) << c.label << ": " << decoded.error().message();
        } else {
            // This has to be a fatal check, because the next line reads the error, which a
            // successful result does not have.
            ASSERT_FALSE(decoded) << c.label;
            EXPECT_EQ(decoded.error().message(), c.error) << c.label;
        }
    }
}

TEST(EcdsaP256Test, AcceptsOnlyNamedCurveP256Keys) {
    // The prefix of a compressed point is 0x02 for an even y and 0x03 for an odd one. kUy ends in
    // 0x99, so this gives 0x03.
    const Bytes compressed = concat({{static_cast<std::uint8_t>(0x02 | (kUy.back() & 1))}, kUx});
    Bytes off_curve = kUncompressed;
    // The last byte of y changes from 0x99 to 0x98. Length and prefix stay valid, so the curve
    // equation is what the point fails.
    off_curve.back() ^= 0x01;
    // The case with this curve keeps the P-256 point, so the curve's name alone must cause the
    // refusal.
    const Bytes secp384r1 = tlv(0x06, from_hex("2B81040022"));
    const Bytes rsa = tlv(0x06, from_hex("2A864886F70D010101"));
    // Explicit parameters spell out version, field, curve, base point, order and cofactor in a SEQUENCE.
    const Bytes explicit_parameters = tlv(
        0x30, concat({der_integer({1}), tlv(0x30, concat({tlv(0x06, from_hex("2A8648CE3D0101")), der_integer(kOrder)})),
                      der_integer(kOrder), der_integer({1})}));
    struct Case {
        const char* label;
        Bytes der;
        const char* error;
    };
    // The refused keys go wrong in one layer at a time: the outer SEQUENCE, the algorithm, the
    // curve, then the point. The messages are compared in full, so a case also fails if a
    // different check refuses the key first. The short point has 64 bytes instead of 65, and the
    // single byte 0x00 is the SEC1 form of the point at infinity.
    const Case cases[] = {
        {"uncompressed point", kSpki, ""},
        {"compressed point", spki(concat({kEcPublicKeyOid, kPrime256v1Oid}), compressed), ""},
        {"explicit curve parameters", spki(concat({kEcPublicKeyOid, explicit_parameters}), kUncompressed),
         "explicit curve parameters are not supported; the key must name the curve prime256v1"},
        {"no curve named", spki(kEcPublicKeyOid, kUncompressed), "the key does not name its curve"},
        {"another curve", spki(concat({kEcPublicKeyOid, secp384r1}), kUncompressed),
         "the key's curve is not prime256v1"},
        {"RSA key", spki(concat({rsa, tlv(0x05, {})}), kUncompressed), "the key is not an elliptic-curve key"},
        {"point off the curve", spki(concat({kEcPublicKeyOid, kPrime256v1Oid}), off_curve),
         "the public key is not a point on P-256"},
        {"point at infinity", spki(concat({kEcPublicKeyOid, kPrime256v1Oid}), {0x00}),
         "the public key is the point at infinity"},
        {"short point",
         spki(concat({kEcPublicKeyOid, kPrime256v1Oid}), Bytes(kUncompressed.begin(), kUncompressed.end() - 1)),
         "the public key is not a SEC1-encoded P-256 point"},
        {"bytes after the key", concat({kSpki, {0x00}}), "bytes follow the SubjectPublicKeyInfo"},
        {"not a SEQUENCE", kUncompressed, "expected SubjectPublicKeyInfo SEQUENCE (tag 0x30), found tag 0x04"},
    };
    for (const auto& c : cases) {
        auto key = P256VerifyingKey::from_spki_der(c.der);
        if (std::string_view(c.error).empty()) {
            ASSERT_TRUE(key) << c.label << ": " << key.error().message();
            // Loading is not enough: the compressed key must expand to the right y, or the known
            // signature would not verify.
            EXPECT_TRUE(key->verify(bytes_of("test"), raw(kTestR, kTestS))) << c.label;
        } else {
            ASSERT_FALSE(key) << c.label;
            EXPECT_EQ(key.error().message(), c.error) << c.label;
        }
    }
}

TEST(EcdsaP256Test, ReadsOnlyTheStrictPemForm) {
    const std::string good = pem("PUBLIC KEY", kSpki);
    struct Case {
        const char* label;
        std::string text;
        const char* error;
    };
    // At width 76 the 124 characters split into 76 and 48, so the first line is too long. At width
    // 60 they split into 60, 60 and 4, so a line before the last is too short. Blank lines may
    // follow the END line, but a second block may not. The case with differing labels carries just
    // the first 64 characters of the key, so the labels have to be compared before the contents
    // are judged.
    const Case cases[] = {
        {"line feeds", good, ""},
        {"carriage returns and line feeds", pem("PUBLIC KEY", kSpki, 64, "\r\n"), ""},
        {"no final line ending", good.substr(0, good.size() - 1), ""},
        {"blank lines after the block", good + "\n \n", ""},
        {"another label", pem("EC PUBLIC KEY", kSpki), "PEM label is 'EC PUBLIC KEY', expected 'PUBLIC KEY'"},
        {"lines of 76 characters", pem("PUBLIC KEY", kSpki, 76), "PEM line is longer than 64 characters"},
        {"short line before the last", pem("PUBLIC KEY", kSpki, 60),
         "PEM line before the last is shorter than 64 characters"},
        {"text before the block", "key:\n" + good, "PEM text does not start with a BEGIN line"},
        {"leading blank", " " + good, "PEM text does not start with a BEGIN line"},
        {"second block", good + good, "PEM text goes on after the END line"},
        {"labels differ",
         "-----BEGIN PUBLIC KEY-----\n" + good.substr(good.find('\n') + 1, 64) + "\n-----END PRIVATE KEY-----\n",
         "PEM END label 'PRIVATE KEY' does not match BEGIN label 'PUBLIC KEY'"},
        {"no END line", good.substr(0, good.find("-----END")), "PEM text has no END line"},
        {"URL-safe alphabet",
         [&] {
             std::string t = good;
             // The loop covers the base64 lines alone, which leaves the dashes of the BEGIN and
             // END lines intact. The case relies on the key's base64 holding at least one + or /,
             // since otherwise the text would be unchanged and accepted.
             for (std::size_t i = good.find('\n') + 1; i < good.find("-----END"); ++i) {
                 if (t[i] == '+') t[i] = '-';
                 if (t[i] == '/') t[i] = '_';
             }
             return t;
         }(),
         "PEM contents are not valid base64"},
        {"escaped line breaks left in",
         [&] {
             std::string t;
             // Each line feed becomes a backslash and an "n", so the whole text is one line and
             // its start is no longer a complete BEGIN line.
             for (char c : good) t += c == '\n' ? std::string("\\n") : std::string(1, c);
             return t;
         }(),
         "PEM text does not start with a BEGIN line"},
    };
    for (const auto& c : cases) {
        auto key = P256VerifyingKey::from_pem(c.text);
        if (std::string_view(c.error).empty()) {
            EXPECT_TRUE(key) << c.label << ": " << key.error().message();
        } else {
            ASSERT_FALSE(key) << c.label;
            EXPECT_EQ(key.error().message(), c.error) << c.label;
        }
    }
}

// A key and a signature as OpenSSL writes them (the tools a publisher signs with) verify here.
TEST(EcdsaP256Test, VerifiesWhatOpenSslProduces) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    BIO* bio = BIO_new(BIO_s_mem());
    ASSERT_EQ(PEM_write_bio_PUBKEY(bio, key), 1);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // BIO_get_mem_data hands out a pointer into the BIO's own buffer, so the text must be copied
    // before the BIO is freed.
    const std::string public_pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);

    const Bytes message = bytes_of("{\"version\":\"0.2.0\"}\n");
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t signature_length = 0;
    ASSERT_EQ(EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key), 1);
    // With a null output pointer the call reports the largest size a signature can take, and the
    // buffer is sized from that. The second call does the signing and sets the actual length.
    ASSERT_EQ(EVP_DigestSign(context, nullptr, &signature_length, message.data(), message.size()), 1);
    Bytes der(signature_length);
    ASSERT_EQ(EVP_DigestSign(context, der.data(), &signature_length, message.data(), message.size()), 1);
    // A DER signature varies in length with the leading bytes of r and s. Without this cut, unused
    // zero bytes could remain at the end, and the decoder refuses bytes after the SEQUENCE.
    der.resize(signature_length);
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);

    auto verifying = P256VerifyingKey::from_pem(public_pem);
    ASSERT_TRUE(verifying) << verifying.error().message() << "\n" << public_pem;
    auto signature = decode_der_p256_signature(der);
    ASSERT_TRUE(signature) << signature.error().message();
    // The message is passed unhashed on both sides; OpenSSL was set up with SHA-256, so verify
    // must apply the same hash.
    EXPECT_TRUE(verifying->verify(message, *signature));
    Bytes changed = message;
    // Drops the final line feed, so even a change in trailing white space must break the
    // signature.
    changed.pop_back();
    EXPECT_FALSE(verifying->verify(changed, *signature));
}

}  // namespace
}  // namespace quorvane_core::crypto
