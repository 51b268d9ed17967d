/*
 * Decodes DER signatures and P-256 public keys into fixed-size big-endian arrays and checks
 * signatures through OpenSSL. PEM input is unwrapped to SubjectPublicKeyInfo DER, DerReader walks
 * its fields, and the point found there goes to from_sec1, where all the key paths end. A key
 * built that way holds an on-curve point in uncompressed form. Signatures are range-checked into r
 * || s, and verify encodes them as DER again because OpenSSL's digest interface takes that form.
 * Each verify call builds its own OpenSSL objects, so a key carries plain bytes and no library
 * state.
 */
#include "quorvane_core/crypto/ecdsa_p256.hpp"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>

#include <algorithm>
#include <memory>

#include "quorvane_core/crypto/openssl_error.hpp"
#include "quorvane_core/lib/pem.hpp"

namespace quorvane_core::crypto {

namespace {

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kBitString = 0x03;
constexpr std::uint8_t kObjectIdentifier = 0x06;

// 1.2.840.10045.2.1 and 1.2.840.10045.3.1.7, as DER contents.
constexpr std::array<std::uint8_t, 7> kEcPublicKeyOid = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
constexpr std::array<std::uint8_t, 8> kPrime256v1Oid = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};

// The order n of the P-256 group.
constexpr std::array<std::uint8_t, 32> kGroupOrder = {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff,
                                                      0xff, 0xff, 0xff, 0xff, 0xff, 0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17,
                                                      0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};

using ByteView = std::span<const std::uint8_t>;

// Reads DER elements one after the other, refusing every form that is not the minimal one.
class DerReader {
public:
    // The reader and the contents it hands out are views into `bytes`, so that storage must
    // outlive them both.
    explicit DerReader(ByteView bytes) : bytes_(bytes) {}

    bool at_end() const { return bytes_.empty(); }
    // The tag of the next element (not at the end).
    std::uint8_t peek_tag() const { return bytes_[0]; }

    // The contents of the next element, which must carry `tag`.
    Result<ByteView> element(std::uint8_t tag, std::string_view what) {
        if (bytes_.empty()) return failf("{} is missing", what);
        if (bytes_[0] != tag) return failf("expected {} (tag 0x{:02x}), found tag 0x{:02x}", what, tag, bytes_[0]);
        if (bytes_.size() < 2) return failf("{} is truncated", what);
        // A first length byte below 0x80 is the length itself, so the header is then two bytes.
        std::size_t length = bytes_[1];
        std::size_t header = 2;
        if (length == 0x80) return failf("{} has an indefinite length", what);
        // In the long form the low seven bits count the length bytes that follow: 0x81 0x90 means
        // 144 content bytes after a three-byte header.
        if (length > 0x80) {
            const std::size_t count = length & 0x7f;
            if (count > 4) return failf("{} has a length of more than 4 bytes", what);
            if (bytes_.size() < 2 + count) return failf("{} is truncated", what);
            // The count is at least 1 here because 0x80 was refused, so the size check above makes
            // bytes_[2] readable. A leading zero could be dropped: 0x82 0x00 0x90 must be written
            // 0x81 0x90.
            if (bytes_[2] == 0) return failf("{} has a length that is not minimally encoded", what);
            length = 0;
            for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes_[2 + i];
            // Lengths under 128 belong in the short form, so 0x81 0x05 is refused in favour of
            // 0x05.
            if (length < 0x80) return failf("{} has a length that is not minimally encoded", what);
            header += count;
        }
        // The header bytes are known to be present, so this subtraction cannot wrap, whereas
        // adding the header to a huge claimed length could overflow a 32-bit size_t.
        if (bytes_.size() - header < length) return failf("{} is truncated", what);
        const ByteView contents = bytes_.subspan(header, length);
        // The view advances only on success; after an error the reader still stands at the same
        // element.
        bytes_ = bytes_.subspan(header + length);
        return contents;
    }

private:
    ByteView bytes_;
};

// A non-negative, minimally encoded INTEGER in 1..n-1 as 32 big-endian bytes.
Result<std::array<std::uint8_t, 32>> p256_scalar(ByteView contents, std::string_view name) {
    if (contents.empty()) return failf("{} is an empty INTEGER", name);
    if ((contents[0] & 0x80) != 0) return failf("{} is negative", name);
    // A leading zero is legal only where it keeps a number with its top bit set positive: 00 80 is
    // 128, but 00 7f must be written 7f.
    if (contents.size() > 1 && contents[0] == 0 && (contents[1] & 0x80) == 0) {
        return failf("{} is not minimally encoded", name);
    }
    // Dropping the sign byte before the size check lets a 33-byte encoding of a full 32-byte value
    // through.
    if (contents.size() > 1 && contents[0] == 0) contents = contents.subspan(1);
    if (contents.size() > 32) return failf("{} is longer than 32 bytes", name);
    std::array<std::uint8_t, 32> value{};
    // The value is right-aligned in a zeroed array, so 01 02 becomes thirty zero bytes followed by
    // 01 02.
    std::copy(contents.begin(), contents.end(), value.end() - static_cast<std::ptrdiff_t>(contents.size()));
    if (std::all_of(value.begin(), value.end(), [](std::uint8_t b) { return b == 0; })) {
        return failf("{} is zero", name);
    }
    // std::array compares lexicographically, which is numeric order for big-endian numbers of
    // equal length.
    if (value >= kGroupOrder) return failf("{} is not below the group order", name);
    return value;
}

// These deleters let unique_ptr release OpenSSL objects on the early error returns as well as on
// success.
struct GroupFree {
    void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
};
struct PointFree {
    void operator()(EC_POINT* point) const { EC_POINT_free(point); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct OpensslFree {
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};
struct SignatureFree {
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};

}  // namespace

Result<P256Signature> decode_der_p256_signature(ByteView der) {
    DerReader outer(der);
    auto sequence = outer.element(kSequence, "signature SEQUENCE");
    if (!sequence) return std::unexpected(sequence.error());
    if (!outer.at_end()) return fail("bytes follow the signature SEQUENCE");
    DerReader inner(*sequence);
    auto r_contents = inner.element(kInteger, "INTEGER r");
    if (!r_contents) return std::unexpected(r_contents.error());
    auto s_contents = inner.element(kInteger, "INTEGER s");
    if (!s_contents) return std::unexpected(s_contents.error());
    if (!inner.at_end()) return fail("bytes follow s inside the signature SEQUENCE");
    // Ranges are checked only once the whole structure has parsed, so a framing error is reported
    // ahead of a bad r or s.
    auto r = p256_scalar(*r_contents, "r");
    if (!r) return std::unexpected(r.error());
    auto s = p256_scalar(*s_contents, "s");
    if (!s) return std::unexpected(s.error());
    P256Signature signature{};
    std::copy(r->begin(), r->end(), signature.begin());
    std::copy(s->begin(), s->end(), signature.begin() + 32);
    return signature;
}

Result<P256VerifyingKey> P256VerifyingKey::from_pem(std::string_view text) {
    auto block = decode_pem(text);
    if (!block) return std::unexpected(block.error());
    // The label must match exactly, so a certificate or private key block is refused before its
    // DER is read.
    if (block->label != "PUBLIC KEY") return failf("PEM label is '{}', expected 'PUBLIC KEY'", block->label);
    return from_spki_der(block->contents);
}

Result<P256VerifyingKey> P256VerifyingKey::from_spki_der(ByteView der) {
    DerReader outer(der);
    auto info = outer.element(kSequence, "SubjectPublicKeyInfo SEQUENCE");
    if (!info) return std::unexpected(info.error());
    if (!outer.at_end()) return fail("bytes follow the SubjectPublicKeyInfo");

    DerReader fields(*info);
    auto algorithm = fields.element(kSequence, "AlgorithmIdentifier SEQUENCE");
    if (!algorithm) return std::unexpected(algorithm.error());
    auto key_bits = fields.element(kBitString, "subjectPublicKey BIT STRING");
    if (!key_bits) return std::unexpected(key_bits.error());
    if (!fields.at_end()) return fail("bytes follow the subjectPublicKey");

    DerReader identifier(*algorithm);
    auto algorithm_oid = identifier.element(kObjectIdentifier, "algorithm OBJECT IDENTIFIER");
    if (!algorithm_oid) return std::unexpected(algorithm_oid.error());
    if (!std::ranges::equal(*algorithm_oid, kEcPublicKeyOid)) return fail("the key is not an elliptic-curve key");
    // This test must come before peek_tag, which reads the first byte without checking that there
    // is one.
    if (identifier.at_end()) return fail("the key does not name its curve");
    // Explicit parameters are a SEQUENCE where a named curve is an OBJECT IDENTIFIER; catching the
    // tag here gives a clearer error than the mismatch element would report.
    if (identifier.peek_tag() == kSequence) {
        return fail("explicit curve parameters are not supported; the key must name the curve prime256v1");
    }
    auto curve_oid = identifier.element(kObjectIdentifier, "named curve OBJECT IDENTIFIER");
    if (!curve_oid) return std::unexpected(curve_oid.error());
    if (!std::ranges::equal(*curve_oid, kPrime256v1Oid)) return fail("the key's curve is not prime256v1");
    if (!identifier.at_end()) return fail("bytes follow the named curve");

    // The first content byte of a BIT STRING counts the unused bits at its end. A point is made of
    // whole bytes, so the count must be 0, and it is removed before the point is decoded.
    if (key_bits->empty() || (*key_bits)[0] != 0) return fail("subjectPublicKey has unused bits");
    return from_sec1(key_bits->subspan(1));
}

Result<P256VerifyingKey> P256VerifyingKey::from_sec1(ByteView point) {
    if (point.empty()) return fail("the public key point is empty");
    if (point[0] == 0x00) return fail("the public key is the point at infinity");
    // An uncompressed point is 1 + 32 + 32 = 65 bytes; a compressed one is 1 + 32 = 33, with the
    // parity of Y in its prefix. This also keeps out the hybrid prefixes 0x06 and 0x07, which
    // OpenSSL would decode.
    const bool uncompressed = point[0] == 0x04 && point.size() == 65;
    const bool compressed = (point[0] == 0x02 || point[0] == 0x03) && point.size() == 33;
    if (!uncompressed && !compressed) return fail("the public key is not a SEC1-encoded P-256 point");
    std::unique_ptr<EC_GROUP, GroupFree> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    if (!group) return failf("P-256 is not available: {}", openssl_error_text());
    std::unique_ptr<EC_POINT, PointFree> decoded(EC_POINT_new(group.get()));
    if (!decoded || EC_POINT_oct2point(group.get(), decoded.get(), point.data(), point.size(), nullptr) != 1 ||
        EC_POINT_is_at_infinity(group.get(), decoded.get()) == 1 ||
        EC_POINT_is_on_curve(group.get(), decoded.get(), nullptr) != 1) {
        // OpenSSL's error queue outlives this call, so entries left in it could turn up in a
        // later, unrelated error text.
        ERR_clear_error();
        return fail("the public key is not a point on P-256");
    }
    std::array<std::uint8_t, 65> out{};
    // Writing the point out again gives a key the same 65 bytes whether it arrived compressed or
    // not. The call returns 0 on failure, which differs from the expected size.
    if (EC_POINT_point2oct(group.get(), decoded.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(),
                           nullptr) != out.size()) {
        return failf("the public key cannot be encoded: {}", openssl_error_text());
    }
    return P256VerifyingKey(out);
}

Result<void> P256VerifyingKey::verify(ByteView message, const P256Signature& signature) const {
    // The OSSL_PARAM constructors take non-const pointers and store them without copying, so these
    // local copies must stay alive until EVP_PKEY_fromdata has run.
    char group_name[] = "prime256v1";
    std::array<std::uint8_t, 65> point = point_;
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group_name, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
        OSSL_PARAM_construct_end(),
    };
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> build(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw_key = nullptr;
    if (!build || EVP_PKEY_fromdata_init(build.get()) != 1 ||
        EVP_PKEY_fromdata(build.get(), &raw_key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(parameters)) != 1) {
        return failf("the public key cannot be loaded: {}", openssl_error_text());
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> key(raw_key);

    std::unique_ptr<ECDSA_SIG, SignatureFree> value(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds; afterwards `value` frees
    // them. On the failure path they still belong to this function, and BN_free accepts null.
    if (!value || r == nullptr || s == nullptr || ECDSA_SIG_set0(value.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return failf("the signature cannot be loaded: {}", openssl_error_text());
    }
    // Given a null pointer, i2d_ECDSA_SIG allocates the buffer itself, which is why der_owner
    // releases it with OPENSSL_free.
    unsigned char* der = nullptr;
    const int der_length = i2d_ECDSA_SIG(value.get(), &der);
    if (der_length <= 0) return failf("the signature cannot be encoded: {}", openssl_error_text());
    std::unique_ptr<unsigned char, OpensslFree> der_owner(der);

    std::unique_ptr<EVP_MD_CTX, DigestContextFree> digest(EVP_MD_CTX_new());
    static const std::uint8_t kNothing = 0;
    // An empty span may have a null data pointer, so a real address is passed together with length
    // 0.
    const std::uint8_t* data = message.empty() ? &kNothing : message.data();
    if (!digest || EVP_DigestVerifyInit(digest.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
        return failf("the verifier cannot start: {}", openssl_error_text());
    }
    // The message is hashed inside this call, so callers pass the message itself and not its
    // digest. A mismatch gives 0 and other failures may give a negative value, so only 1 counts as
    // a match.
    const int verdict = EVP_DigestVerify(digest.get(), der, static_cast<std::size_t>(der_length), data, message.size());
    ERR_clear_error();
    if (verdict != 1) return fail("signature does not match");
    return {};
}

}  // namespace quorvane_core::crypto
