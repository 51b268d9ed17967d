#pragma once
// OpenSSH private keys ("openssh-key-v1" inside its "-----BEGIN OPENSSH PRIVATE KEY-----" armour): reading, with or
// without the passphrase, and writing, in the clear or sealed with bcrypt_pbkdf and a cipher. The private parts
// live only in wiped buffers, and no error text quotes key bytes, the passphrase or the key text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/keys/key_cipher.hpp"
#include "quorvane_core/keys/public_key.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane_core::keys {

// A decrypted key pair with its comment.
class PrivateKey {
public:
    // Reads the private record of a key file: the algorithm name and its fields (Ed25519: public point, seed and
    // point; RSA: n, e, d, iqmp, p, q; ECDSA: curve, point, scalar), without the comment. The fields are checked to
    // form one key pair; the public half is derived from them.
    static Result<PrivateKey> from_record(std::span<const std::uint8_t> record, std::string comment = {});

    const PublicKey& public_key() const noexcept { return public_key_; }
    const std::string& comment() const noexcept { return comment_; }
    void set_comment(std::string comment) { comment_ = std::move(comment); }
    // The record as `from_record` takes it.
    const SecureBytes& record() const noexcept { return record_; }

    // The OpenSSH public-key line with this key's comment.
    std::string public_key_line() const { return public_key_.to_line(comment_); }

private:
    friend class PrivateKeyFile;
    // Reads one record at the start of `data` (the comment and padding may follow).
    static Result<PrivateKey> read_record_prefix(std::span<const std::uint8_t> data);

    PublicKey public_key_;
    SecureBytes record_;
    std::string comment_;
};

// What a key file shows without its passphrase: the public key, and how the private part is sealed.
class PrivateKeyFile {
public:
    const PublicKey& public_key() const noexcept { return public_key_; }
    const std::string& cipher_name() const noexcept { return cipher_name_; }
    const std::string& kdf_name() const noexcept { return kdf_name_; }
    std::uint32_t kdf_rounds() const noexcept { return kdf_rounds_; }
    bool is_encrypted() const noexcept { return cipher_name_ != "none"; }

    // Opens the private part. The passphrase is ignored for a key in the clear; for an encrypted key an empty one
    // fails with "a passphrase is needed to read this key" and a wrong one with "incorrect passphrase".
    Result<PrivateKey> decrypt(std::string_view passphrase = {}) const;

private:
    friend Result<PrivateKeyFile> read_private_key_file(std::string_view text);

    PublicKey public_key_;
    std::string cipher_name_;
    std::string kdf_name_;
    std::vector<std::uint8_t> kdf_salt_;
    std::uint32_t kdf_rounds_ = 0;
    SecureBytes sealed_section_;  // ciphertext followed by the cipher's tag
};

// Reads the armour and the outer structure. White space around the text and CR LF line ends are accepted. The
// error text describes the problem for a person ("the text is not an OpenSSH private key", "truncated key data",
// "unsupported cipher: ...").
Result<PrivateKeyFile> read_private_key_file(std::string_view text);

// The key text laid out as OpenSSH writes it (the armour lines on lines of their own, the Base64 body in 70-character
// lines, LF line ends) from any layout `read_private_key_file` reads. Other readers of key files are stricter than that
// one: a key pasted from somewhere that joined its lines is read here, but the SSH library finds no body in it. Only
// the armour is undone and done again, so a sealed key stays sealed and needs no passphrase. The errors are
// `read_private_key_file`'s for the armour.
Result<std::string> rewrap_private_key(std::string_view text);

// `read_private_key_file` followed by `decrypt`.
Result<PrivateKey> read_private_key(std::string_view text, std::string_view passphrase = {});

// The key file in the clear (cipher and key derivation "none"), LF line ends, 70-character Base64 lines.
Result<std::string> write_private_key(const PrivateKey& key);

// The key file sealed with `cipher_name` under bcrypt_pbkdf of the passphrase with a fresh 16-byte salt and
// `rounds` rounds; a fresh check integer every call. An empty passphrase is refused.
Result<std::string> write_encrypted_private_key(const PrivateKey& key, std::string_view passphrase,
                                                std::string_view cipher_name = "aes256-ctr", std::uint32_t rounds = 16);

}  // namespace quorvane_core::keys
