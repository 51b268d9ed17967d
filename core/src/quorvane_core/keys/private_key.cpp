#include "quorvane_core/keys/private_key.hpp"

#include <openssl/crypto.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <memory>

#include "quorvane_core/keys/bcrypt_pbkdf.hpp"
#include "quorvane_core/keys/bignum.hpp"
#include "quorvane_core/keys/ecdsa_curve.hpp"
#include "quorvane_core/keys/key_encoding.hpp"
#include "quorvane_core/keys/wire.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane_core::keys {

namespace {

constexpr std::string_view kBeginLine = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEndLine = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
constexpr std::size_t kLineWidth = 70;
constexpr std::size_t kSaltBytes = 16;
constexpr std::uint32_t kMaxRounds = 1u << 20;

// Names read from a file go into error texts only when they look like names.
std::string printable_name(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return "(unreadable name)";
    }
    for (const char c : name) {
        if (c <= ' ' || c > '~') {
            return "(unreadable name)";
        }
    }
    return std::string(name);
}

std::unexpected<Error> truncated() { return fail("the key data is truncated or malformed"); }
std::unexpected<Error> mismatch() { return fail("the private key does not match its public key"); }

Bignum to_bignum(std::span<const std::uint8_t> magnitude) {
    return Bignum(BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr));
}

// n = p * q and iqmp * q = 1 (mod p): the factors and the CRT coefficient belong to the modulus.
bool rsa_parts_agree(std::span<const std::uint8_t> n, std::span<const std::uint8_t> iqmp,
                     std::span<const std::uint8_t> p, std::span<const std::uint8_t> q) {
    BignumContext context(BN_CTX_new());
    Bignum bn_n = to_bignum(n), bn_iqmp = to_bignum(iqmp), bn_p = to_bignum(p), bn_q = to_bignum(q);
    Bignum product(BN_new()), inverse_check(BN_new());
    if (!context || !bn_n || !bn_iqmp || !bn_p || !bn_q || !product || !inverse_check) {
        return false;
    }
    if (BN_mul(product.get(), bn_p.get(), bn_q.get(), context.get()) != 1 || BN_cmp(product.get(), bn_n.get()) != 0) {
        return false;
    }
    return BN_mod_mul(inverse_check.get(), bn_iqmp.get(), bn_q.get(), bn_p.get(), context.get()) == 1 &&
           BN_is_one(inverse_check.get());
}

// Base64 body lines between the armour lines.
std::string armour(std::span<const std::uint8_t> blob) {
    std::string body = base64_encode(blob);
    std::string text;
    text.reserve(body.size() + body.size() / kLineWidth + kBeginLine.size() + kEndLine.size() + 4);
    text.append(kBeginLine).push_back('\n');
    for (std::size_t i = 0; i < body.size(); i += kLineWidth) {
        text.append(body, i, kLineWidth).push_back('\n');
    }
    text.append(kEndLine).push_back('\n');
    OPENSSL_cleanse(body.data(), body.size());
    return text;
}

Result<SecureBytes> unarmour(std::string_view text) {
    text = trim(text);
    if (!text.starts_with(kBeginLine)) {
        if (text.starts_with("-----BEGIN ") && text.find("PRIVATE KEY-----") != std::string_view::npos) {
            return fail(
                "only keys in the OpenSSH format are supported; convert this key with \"ssh-keygen -p -f <file>\"");
        }
        return fail("the text is not an OpenSSH private key");
    }
    // The end line must follow the begin line: in a text shorter than both, the two would overlap.
    if (text.size() < kBeginLine.size() + kEndLine.size() || !text.ends_with(kEndLine)) {
        return fail("the key text has no end line");
    }
    text.remove_prefix(kBeginLine.size());
    text.remove_suffix(kEndLine.size());
    auto blob = decode_base64_lines(text);
    if (!blob) {
        return fail("the key text is not valid Base64");
    }
    return std::move(*blob);
}

std::uint32_t random_u32() {
    std::array<std::uint8_t, 4> bytes{};
    fill_secure_random(bytes);
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           bytes[3];
}

// check, check, record, comment, then padding 1, 2, 3, ... up to the cipher's block size.
WipedBuffer private_section(const PrivateKey& key, std::size_t block_size) {
    const std::uint32_t check = random_u32();
    WipedBuffer section;
    WireWriter writer(section);
    writer.u32(check);
    writer.u32(check);
    writer.raw(key.record().span());
    writer.string(key.comment());
    for (std::uint8_t pad = 1; section.size() % block_size != 0; ++pad) {
        section.push_back(pad);
    }
    return section;
}

Result<std::string> encode(const PrivateKey& key, const KeyCipher& cipher, std::string_view passphrase,
                           std::uint32_t rounds) {
    const WipedBuffer section = private_section(key, cipher.block_size);
    WipedBuffer kdf_options;
    SecureBytes sealed;
    if (cipher.name == "none") {
        sealed = SecureBytes(std::span<const std::uint8_t>(section));
    } else {
        std::array<std::uint8_t, kSaltBytes> salt{};
        fill_secure_random(salt);
        WireWriter options(kdf_options);
        options.string(salt);
        options.u32(rounds);
        auto key_and_iv = bcrypt_pbkdf(as_bytes(passphrase), salt, rounds, cipher.key_length + cipher.iv_length);
        if (!key_and_iv) {
            return std::unexpected(key_and_iv.error());
        }
        auto result = seal_key_section(cipher, key_and_iv->span(), section);
        if (!result) {
            return std::unexpected(result.error());
        }
        sealed = std::move(*result);
    }

    WipedBuffer blob;
    WireWriter writer(blob);
    writer.raw(as_bytes(kMagic));
    writer.string(cipher.name);
    writer.string(cipher.name == "none" ? std::string_view("none") : std::string_view("bcrypt"));
    writer.string(kdf_options);
    writer.u32(1);
    writer.string(key.public_key().blob());
    writer.u32(static_cast<std::uint32_t>(sealed.size() - cipher.tag_length));
    writer.raw(sealed.span());
    return armour(blob);
}

}  // namespace

Result<PrivateKey> PrivateKey::from_record(std::span<const std::uint8_t> record, std::string comment) {
    auto key = read_record_prefix(record);
    if (!key) {
        return key;
    }
    if (key->record_.size() != record.size()) {
        return fail("the private key record has trailing data");
    }
    key->comment_ = std::move(comment);
    return key;
}

Result<PrivateKey> PrivateKey::read_record_prefix(std::span<const std::uint8_t> record) {
    WireReader reader(record);
    const auto name = reader.text();
    if (!name) {
        return truncated();
    }
    const auto algorithm = algorithm_from_ssh_name(*name);
    if (!algorithm) {
        return failf("keys of type {} are not supported", printable_name(*name));
    }
    WipedBuffer public_blob;
    WireWriter public_writer(public_blob);
    public_writer.string(*name);
    switch (*algorithm) {
        case KeyAlgorithm::Ed25519: {
            const auto point = reader.string();
            const auto secret = reader.string();
            if (!point || !secret || point->size() != crypto_sign_PUBLICKEYBYTES ||
                secret->size() != crypto_sign_SECRETKEYBYTES) {
                return truncated();
            }
            std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> derived_point{};
            SecureBytes derived_secret(crypto_sign_SECRETKEYBYTES);
            if (sodium_init() < 0 ||
                crypto_sign_seed_keypair(derived_point.data(), derived_secret.data(), secret->data()) != 0) {
                return fail("Ed25519 is not available");
            }
            if (!std::equal(derived_point.begin(), derived_point.end(), point->begin()) ||
                !derived_secret.equals(*secret)) {
                return mismatch();
            }
            public_writer.string(*point);
            break;
        }
        case KeyAlgorithm::Rsa: {
            const auto n = reader.mpint(), e = reader.mpint(), d = reader.mpint(), iqmp = reader.mpint(),
                       p = reader.mpint(), q = reader.mpint();
            if (!n || !e || !d || !iqmp || !p || !q) {
                return truncated();
            }
            if (d->empty() || !rsa_parts_agree(*n, *iqmp, *p, *q)) {
                return mismatch();
            }
            public_writer.mpint(*e);
            public_writer.mpint(*n);
            break;
        }
        case KeyAlgorithm::EcdsaNistp256:
        case KeyAlgorithm::EcdsaNistp384:
        case KeyAlgorithm::EcdsaNistp521: {
            const EcdsaCurve& curve = ecdsa_curve(*algorithm);
            const auto curve_name = reader.text();
            const auto point = reader.string();
            const auto scalar = reader.mpint();
            if (!curve_name || !point || !scalar) {
                return truncated();
            }
            if (*curve_name != curve.ssh_identifier || !ecdsa_scalar_matches_point(curve, *scalar, *point)) {
                return mismatch();
            }
            public_writer.string(*curve_name);
            public_writer.string(*point);
            break;
        }
    }
    auto public_key = PublicKey::from_blob(public_blob);
    if (!public_key) {
        return std::unexpected(public_key.error());
    }
    PrivateKey key;
    key.public_key_ = std::move(*public_key);
    key.record_ = SecureBytes(record.first(record.size() - reader.remaining()));
    return key;
}

Result<PrivateKey> PrivateKeyFile::decrypt(std::string_view passphrase) const {
    const auto cipher = find_key_cipher(cipher_name_);
    if (!cipher) {
        return failf("unsupported cipher: {}", cipher_name_);
    }
    if (cipher->name != "none" && kdf_name_ != "bcrypt") {
        return failf("unsupported key derivation: {}", kdf_name_);
    }
    SecureBytes section;
    if (is_encrypted()) {
        if (passphrase.empty()) {
            return fail("a passphrase is needed to read this key");
        }
        auto key_and_iv =
            bcrypt_pbkdf(as_bytes(passphrase), kdf_salt_, kdf_rounds_, cipher->key_length + cipher->iv_length);
        if (!key_and_iv) {
            return std::unexpected(key_and_iv.error());
        }
        auto opened = open_key_section(*cipher, key_and_iv->span(), sealed_section_.span());
        if (!opened) {
            return std::unexpected(opened.error());
        }
        section = std::move(*opened);
    } else {
        section = sealed_section_.clone();
    }

    WireReader reader(section.span());
    const auto check1 = reader.u32();
    const auto check2 = reader.u32();
    if (!check1 || !check2) {
        return truncated();
    }
    if (*check1 != *check2) {
        return fail(is_encrypted() ? "incorrect passphrase" : "the key's check numbers differ");
    }
    const auto record_start = reader.rest();
    {
        auto key = PrivateKey::read_record_prefix(record_start);
        if (!key) {
            return std::unexpected(key.error());
        }
        const auto record_length = key->record().size();
        WireReader tail(record_start.subspan(record_length));
        const auto comment = tail.text();
        if (!comment) {
            return truncated();
        }
        const auto padding = tail.rest();
        if (padding.size() >= cipher->block_size) {
            return fail("the key's padding is malformed");
        }
        for (std::size_t i = 0; i < padding.size(); ++i) {
            if (padding[i] != i + 1) {
                return fail("the key's padding is malformed");
            }
        }
        if (key->public_key() != public_key_) {
            return mismatch();
        }
        key->set_comment(std::string(*comment));
        return key;
    }
}

Result<PrivateKeyFile> read_private_key_file(std::string_view text) {
    auto blob = unarmour(text);
    if (!blob) {
        return std::unexpected(blob.error());
    }
    const std::span<const std::uint8_t> data = blob->span();
    if (data.size() < kMagic.size() || as_text(data.first(kMagic.size())) != kMagic) {
        return fail("the key is not in the openssh-key-v1 format");
    }
    WireReader reader(data.subspan(kMagic.size()));
    const auto cipher_name = reader.text();
    const auto kdf_name = reader.text();
    const auto kdf_options = reader.string();
    const auto key_count = reader.u32();
    if (!cipher_name || !kdf_name || !kdf_options || !key_count) {
        return truncated();
    }
    if (*key_count != 1) {
        return failf("key files holding {} keys are not supported", *key_count);
    }
    const auto public_blob = reader.string();
    const auto sealed_length = reader.u32();
    if (!public_blob || !sealed_length) {
        return truncated();
    }

    PrivateKeyFile file;
    auto public_key = PublicKey::from_blob(*public_blob);
    if (!public_key) {
        return std::unexpected(public_key.error());
    }
    file.public_key_ = std::move(*public_key);

    file.cipher_name_ = printable_name(*cipher_name);
    file.kdf_name_ = printable_name(*kdf_name);
    const auto cipher = find_key_cipher(*cipher_name);
    if (!cipher || (cipher->name != "none" && *kdf_name != "bcrypt")) {
        // Sealed in a way this codec cannot open: the public half is still readable, and `decrypt` names the
        // cipher or key derivation it lacks.
        const auto rest = reader.rest();
        file.sealed_section_ = SecureBytes(rest);
        return file;
    }
    if (cipher->name == "none") {
        if (*kdf_name != "none" || !kdf_options->empty()) {
            return fail("a key in the clear must not name a key derivation");
        }
    } else {
        WireReader options(*kdf_options);
        const auto salt = options.string();
        const auto rounds = options.u32();
        if (!salt || !rounds || options.remaining() != 0 || salt->empty()) {
            return fail("the key derivation options are malformed");
        }
        if (*rounds == 0 || *rounds > kMaxRounds) {
            return failf("the key derivation asks for {} rounds", *rounds);
        }
        file.kdf_salt_.assign(salt->begin(), salt->end());
        file.kdf_rounds_ = *rounds;
    }
    const auto sealed = reader.bytes(static_cast<std::size_t>(*sealed_length) + cipher->tag_length);
    if (!sealed || reader.remaining() != 0) {
        return truncated();
    }
    if (sealed->size() - cipher->tag_length < 8 || (sealed->size() - cipher->tag_length) % cipher->block_size != 0) {
        return fail("the private section has an invalid length");
    }
    file.sealed_section_ = SecureBytes(*sealed);
    return file;
}

Result<std::string> rewrap_private_key(std::string_view text) {
    auto blob = unarmour(text);
    if (!blob) {
        return std::unexpected(blob.error());
    }
    return armour(blob->span());
}

Result<PrivateKey> read_private_key(std::string_view text, std::string_view passphrase) {
    auto file = read_private_key_file(text);
    if (!file) {
        return std::unexpected(file.error());
    }
    return file->decrypt(passphrase);
}

Result<std::string> write_private_key(const PrivateKey& key) { return encode(key, *find_key_cipher("none"), {}, 0); }

Result<std::string> write_encrypted_private_key(const PrivateKey& key, std::string_view passphrase,
                                                std::string_view cipher_name, std::uint32_t rounds) {
    if (passphrase.empty()) {
        return fail("an empty passphrase cannot encrypt a key");
    }
    const auto cipher = find_key_cipher(cipher_name);
    if (!cipher || cipher->name == "none" || cipher->open_only) {
        return failf("unsupported cipher: {}", cipher_name);
    }
    if (rounds == 0 || rounds > kMaxRounds) {
        return failf("the key derivation cannot use {} rounds", rounds);
    }
    return encode(key, *cipher, passphrase, rounds);
}

}  // namespace quorvane_core::keys
