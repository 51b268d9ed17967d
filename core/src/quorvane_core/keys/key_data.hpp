#pragma once
// What the key dialog needs of the key codec: reading a pasted private key (public line, fingerprint, encryption
// flag, stored key type), sealing a plain key with the passphrase the user typed, and generating a new key pair.
// All three are pure functions of their arguments and may run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core::keys {

// The stored type of a key item; only these three can be saved.
enum class SshKeyType : std::uint8_t { Ed25519, Rsa2048, Rsa4096 };

// "ed25519", "rsa2048", "rsa4096".
std::string_view ssh_key_type_text(SshKeyType type);
std::optional<SshKeyType> ssh_key_type_from_text(std::string_view text);

struct DerivedKeyData {
    std::string public_key;   // OpenSSH public-key line, with the key's comment when it carries one
    std::string fingerprint;  // "SHA256:" + unpadded Base64
    bool is_encrypted = false;
    SshKeyType key_type = SshKeyType::Ed25519;
};

// Reads an OpenSSH private key without its passphrase. Errors: "Enter a valid OpenSSH private key: {}" with the
// reader's description, "Unsupported SSH key algorithm: {}" with the SSH name of anything but Ed25519 and RSA.
// The comment of an encrypted key is sealed with its private part, so its line carries none.
Result<DerivedKeyData> derive_key_data(std::string_view private_key_text);

// An empty passphrase, or a key that is already encrypted, returns the text unchanged. Otherwise the key is written
// again sealed with aes256-ctr under bcrypt_pbkdf (16 rounds, a fresh 16-byte salt and check number), keeping its
// public key and comment. Unreadable text fails with "Enter a valid OpenSSH private key: {}".
Result<std::string> encrypt_private_key(std::string_view private_key_text, std::string_view passphrase);

struct GeneratedKeyPair {
    std::string private_key;  // OpenSSH private key in the clear, LF line ends, with the comment
    std::string public_key;   // "<algorithm> <base64>", then " <comment>" when there is one
    std::string fingerprint;
};

// Ed25519, or RSA with a 2048- or 4096-bit modulus and exponent 65537, carrying `comment`.
Result<GeneratedKeyPair> generate_key_pair(SshKeyType type, std::string comment = {});

// The comment ssh-keygen gives a new key: the user's login name, "@", and the host's name ("user@host"); the parts
// that cannot be found are left out.
std::string default_key_comment();

}  // namespace quorvane_core::keys
