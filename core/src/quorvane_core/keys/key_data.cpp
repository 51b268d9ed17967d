/*
 * Connects key text in the OpenSSH format with the values a stored key item needs. Reading parses
 * the text, maps the algorithm to a stored type and takes the public line from the private section
 * when that is not encrypted. Sealing parses, decrypts and writes the key again under a
 * passphrase, while generation builds a key and writes it in the clear. Failures travel back as
 * error results, and no state is kept between calls.
 */
#include "quorvane_core/keys/key_data.hpp"

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "quorvane_core/keys/key_generation.hpp"
#include "quorvane_core/keys/private_key.hpp"

namespace quorvane_core::keys {

namespace {

constexpr std::uint32_t kEncryptionRounds = 16;
constexpr std::string_view kEncryptionCipher = "aes256-ctr";

std::unexpected<Error> invalid_key(const Error& reason) {
    return failf("Enter a valid OpenSSH private key: {}", reason.message());
}

}  // namespace

std::string_view ssh_key_type_text(SshKeyType type) {
    switch (type) {
        case SshKeyType::Ed25519:
            return "ed25519";
        case SshKeyType::Rsa2048:
            return "rsa2048";
        case SshKeyType::Rsa4096:
            return "rsa4096";
    }
    // Reached only by a value outside the enumeration, which then reads as "ed25519".
    return "ed25519";
}

// Tries the text of each type, so both directions share one spelling. A new type has to be added
// to this list as well, or its text will not be recognised.
std::optional<SshKeyType> ssh_key_type_from_text(std::string_view text) {
    for (const auto type : {SshKeyType::Ed25519, SshKeyType::Rsa2048, SshKeyType::Rsa4096}) {
        if (ssh_key_type_text(type) == text) {
            return type;
        }
    }
    return std::nullopt;
}

Result<DerivedKeyData> derive_key_data(std::string_view private_key_text) {
    auto file = read_private_key_file(private_key_text);
    if (!file) {
        return invalid_key(file.error());
    }
    const PublicKey& public_key = file->public_key();
    DerivedKeyData data;
    const auto algorithm = public_key.algorithm();
    if (algorithm == KeyAlgorithm::Ed25519) {
        data.key_type = SshKeyType::Ed25519;
    } else if (algorithm == KeyAlgorithm::Rsa) {
        // Only two RSA sizes can be stored, so the modulus is sorted into one of them: 2048 bits
        // or fewer become Rsa2048, and anything larger, such as 3072, becomes Rsa4096.
        data.key_type = public_key.bits() <= 2048 ? SshKeyType::Rsa2048 : SshKeyType::Rsa4096;
    } else {
        return failf("Unsupported SSH key algorithm: {}", public_key.algorithm_name());
    }
    data.is_encrypted = file->is_encrypted();
    if (data.is_encrypted) {
        data.public_key = public_key.to_line();
    } else {
        // The comment sits in the private section; reading it also proves the section is sound.
        auto key = file->decrypt();
        if (!key) {
            return invalid_key(key.error());
        }
        data.public_key = key->public_key_line();
    }
    data.fingerprint = public_key.fingerprint();
    return data;
}

Result<std::string> encrypt_private_key(std::string_view private_key_text, std::string_view passphrase) {
    // This return comes before any parsing, so with an empty passphrase even unreadable text is
    // handed back without an error.
    if (passphrase.empty()) {
        return std::string(private_key_text);
    }
    auto file = read_private_key_file(private_key_text);
    if (!file) {
        return invalid_key(file.error());
    }
    // The passphrase is not tried against a key that is already encrypted; success here does not
    // mean that it opens the key.
    if (file->is_encrypted()) {
        return std::string(private_key_text);
    }
    auto key = file->decrypt();
    if (!key) {
        return invalid_key(key.error());
    }
    return write_encrypted_private_key(*key, passphrase, kEncryptionCipher, kEncryptionRounds);
}

Result<GeneratedKeyPair> generate_key_pair(SshKeyType type, std::string comment) {
    // Any type other than Ed25519 takes the RSA branch, and any other than Rsa2048 gets 4096 bits
    // there.
    auto key = type == SshKeyType::Ed25519
                   ? generate_ed25519_key(std::move(comment))
                   : generate_rsa_key(type == SshKeyType::Rsa2048 ? 2048 : 4096, std::move(comment));
    if (!key) {
        return std::unexpected(key.error());
    }
    auto text = write_private_key(*key);
    if (!text) {
        return std::unexpected(text.error());
    }
    return GeneratedKeyPair{std::move(*text), key->public_key_line(), key->public_key().fingerprint()};
}

std::string default_key_comment() {
    std::string user;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A zero result with a null entry means that the user id has no account record. That case,
    // like a lookup error, leaves the name empty.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
        user = found->pw_name;
    }
    // One byte is held back from the call, so the zero-filled array stays terminated even if a
    // long name is cut off.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    // If both parts are missing, this returns the empty host and so an empty comment.
    if (user.empty()) return host;
    if (host[0] == '\0') return user;
    return user + "@" + host;
}

}  // namespace quorvane_core::keys
