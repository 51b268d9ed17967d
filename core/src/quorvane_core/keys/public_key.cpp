#include "quorvane_core/keys/public_key.hpp"

#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>

#include <array>
#include <memory>

#include "quorvane_core/keys/ecdsa_curve.hpp"
#include "quorvane_core/keys/key_encoding.hpp"
#include "quorvane_core/keys/wire.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane_core::keys {

namespace {

constexpr std::size_t kMaxRsaBits = 16384;
constexpr std::size_t kMinRsaBits = 1024;

bool is_printable_name(std::string_view name) {
    if (name.empty() || name.size() > 128) {
        return false;
    }
    for (const char c : name) {
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

unsigned bit_length(std::span<const std::uint8_t> magnitude) {
    if (magnitude.empty()) {
        return 0;
    }
    unsigned bits = static_cast<unsigned>(magnitude.size() - 1) * 8;
    for (std::uint8_t top = magnitude[0]; top != 0; top >>= 1) {
        ++bits;
    }
    return bits;
}

}  // namespace

std::string_view ssh_name(KeyAlgorithm algorithm) {
    switch (algorithm) {
        case KeyAlgorithm::Ed25519:
            return "ssh-ed25519";
        case KeyAlgorithm::Rsa:
            return "ssh-rsa";
        case KeyAlgorithm::EcdsaNistp256:
            return "ecdsa-sha2-nistp256";
        case KeyAlgorithm::EcdsaNistp384:
            return "ecdsa-sha2-nistp384";
        case KeyAlgorithm::EcdsaNistp521:
            return "ecdsa-sha2-nistp521";
    }
    return "";
}

std::optional<KeyAlgorithm> algorithm_from_ssh_name(std::string_view name) {
    for (const auto algorithm : {KeyAlgorithm::Ed25519, KeyAlgorithm::Rsa, KeyAlgorithm::EcdsaNistp256,
                                 KeyAlgorithm::EcdsaNistp384, KeyAlgorithm::EcdsaNistp521}) {
        if (ssh_name(algorithm) == name) {
            return algorithm;
        }
    }
    return std::nullopt;
}

Result<PublicKey> PublicKey::from_blob(std::span<const std::uint8_t> blob) {
    WireReader reader(blob);
    const auto name = reader.text();
    if (!name || !is_printable_name(*name)) {
        return fail("the public key blob has no valid algorithm name");
    }
    PublicKey key;
    key.algorithm_name_ = std::string(*name);
    key.algorithm_ = algorithm_from_ssh_name(*name);
    key.blob_.assign(blob.begin(), blob.end());
    if (!key.algorithm_) {
        return key;
    }
    const auto malformed = [&] { return failf("the {} public key is malformed", *name); };
    switch (*key.algorithm_) {
        case KeyAlgorithm::Ed25519: {
            const auto point = reader.string();
            if (!point || point->size() != 32) {
                return malformed();
            }
            key.bits_ = 256;
            break;
        }
        case KeyAlgorithm::Rsa: {
            const auto exponent = reader.mpint();
            const auto modulus = reader.mpint();
            if (!exponent || !modulus || exponent->empty() || ((*exponent)[exponent->size() - 1] & 1) == 0) {
                return malformed();
            }
            key.bits_ = bit_length(*modulus);
            if (key.bits_ < kMinRsaBits || key.bits_ > kMaxRsaBits) {
                return failf("RSA keys of {} bits are not supported", key.bits_);
            }
            break;
        }
        case KeyAlgorithm::EcdsaNistp256:
        case KeyAlgorithm::EcdsaNistp384:
        case KeyAlgorithm::EcdsaNistp521: {
            const EcdsaCurve& curve = ecdsa_curve(*key.algorithm_);
            const auto curve_name = reader.text();
            const auto point = reader.string();
            if (!curve_name || *curve_name != curve.ssh_identifier || !point || !ecdsa_point_is_valid(curve, *point)) {
                return malformed();
            }
            key.bits_ = curve.bits;
            break;
        }
    }
    if (reader.remaining() != 0) {
        return malformed();
    }
    return key;
}

std::string PublicKey::to_line(std::string_view comment) const {
    std::string line = algorithm_name_;
    line += ' ';
    line += base64_encode(blob_);
    if (!comment.empty()) {
        line += ' ';
        line += comment;
    }
    return line;
}

std::string PublicKey::fingerprint() const { return sha256_fingerprint(blob_); }

std::string sha256_fingerprint(std::span<const std::uint8_t> blob) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(blob.data(), blob.size(), digest.data());
    return "SHA256:" + base64_unpadded(digest);
}

Result<PublicKeyLine> parse_public_key_line(std::string_view line) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    line = trim(line);

    const auto first_gap = line.find_first_of(" \t");
    if (line.empty() || first_gap == std::string_view::npos) {
        return fail("a public key line needs an algorithm name and a Base64 key");
    }
    const std::string_view algorithm_word = line.substr(0, first_gap);
    std::string_view rest = line.substr(first_gap);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    const auto second_gap = rest.find_first_of(" \t");
    const std::string_view encoded = rest.substr(0, second_gap);
    std::string_view comment = second_gap == std::string_view::npos ? std::string_view{} : rest.substr(second_gap);
    while (!comment.empty() && is_space(comment.front())) comment.remove_prefix(1);

    const auto blob = base64_decode(encoded);
    if (!blob || blob->empty()) {
        return fail("the public key is not valid Base64");
    }
    auto key = PublicKey::from_blob(*blob);
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    if (key->algorithm_name() != algorithm_word) {
        return fail("the algorithm name does not match the key");
    }
    return PublicKeyLine{std::move(*key), std::string(comment)};
}

}  // namespace quorvane_core::keys
