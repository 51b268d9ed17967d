#pragma once
// SSH public keys: the wire blob, the one-line OpenSSH text form ("ssh-ed25519 AAAA... comment") and the SHA-256
// fingerprint ("SHA256:" + unpadded Base64 of the digest of the blob).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core::keys {

enum class KeyAlgorithm { Ed25519, Rsa, EcdsaNistp256, EcdsaNistp384, EcdsaNistp521 };

// The SSH name of the algorithm, e.g. "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256".
std::string_view ssh_name(KeyAlgorithm algorithm);
std::optional<KeyAlgorithm> algorithm_from_ssh_name(std::string_view name);

class PublicKey {
public:
    // Reads a wire blob. The blobs of the algorithms above are checked in full (field layout, curve point on its
    // curve); a blob of any other algorithm is kept as it is, so that its name can be reported and its line and
    // fingerprint still shown. Errors never quote the blob.
    static Result<PublicKey> from_blob(std::span<const std::uint8_t> blob);

    // The algorithm, or nullopt for one this codec does not implement.
    std::optional<KeyAlgorithm> algorithm() const noexcept { return algorithm_; }
    // The SSH name as the blob states it.
    const std::string& algorithm_name() const noexcept { return algorithm_name_; }
    const std::vector<std::uint8_t>& blob() const noexcept { return blob_; }

    // RSA: the bit length of the modulus; ECDSA: the curve's size; Ed25519: 256; otherwise 0.
    unsigned bits() const noexcept { return bits_; }

    // "<algorithm> <base64 blob>" followed by " <comment>" when the comment is not empty.
    std::string to_line(std::string_view comment = {}) const;
    // "SHA256:" + the unpadded standard Base64 of SHA-256(blob).
    std::string fingerprint() const;

    friend bool operator==(const PublicKey& a, const PublicKey& b) { return a.blob_ == b.blob_; }

private:
    std::optional<KeyAlgorithm> algorithm_;
    std::string algorithm_name_;
    std::vector<std::uint8_t> blob_;
    unsigned bits_ = 0;
};

// The SHA-256 fingerprint of any blob, as `PublicKey::fingerprint` writes it.
std::string sha256_fingerprint(std::span<const std::uint8_t> blob);

struct PublicKeyLine {
    PublicKey key;
    std::string comment;
};

// Reads "<algorithm> <base64>[ <comment>]" (surrounding white space ignored). The algorithm word must name the
// algorithm inside the blob. Lines with options before the key (authorized_keys style) are refused.
Result<PublicKeyLine> parse_public_key_line(std::string_view line);

}  // namespace quorvane_core::keys
