#pragma once
// What a session logs in with, and the one login it performs.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core::ssh {

// How a vault host names its login.
struct HostAuthentication {
    struct Password {
        std::string user;
        std::string password;
    };
    struct Key {
        std::string user;
        std::string key_id;
    };
    struct Identity {
        std::string identity_id;
    };
    std::variant<Password, Key, Identity> value;
};

struct IdentityRecord {
    std::string id;
    std::string username;
    std::optional<std::string> password;
    std::optional<std::string> key_id;
};

struct KeyRecord {
    std::string id;
    std::string private_key;  // the OpenSSH private key file contents
    std::optional<std::string> passphrase;
};

struct Credentials {
    struct Password {
        std::string user;
        std::string password;
    };
    // A key login. Both passphrases only ever open the key: nothing but the key's signature is offered to the
    // server, so a refused key ends the login.
    struct Key {
        std::string user;
        std::string private_key;
        std::optional<std::string> passphrase;          // the key's own stored passphrase
        std::optional<std::string> profile_passphrase;  // a login profile's passphrase for the key, tried first
    };
    // A login by the keys of the user's SSH agent, tried in the agent's order; the program never sees the keys.
    struct Agent {
        std::string user;
        std::optional<std::string> socket;  // the agent's socket (SSH_AUTH_SOCK when the session starts); none: none
    };
    std::variant<Password, Key, Agent> value;

    const std::string& user() const {
        return std::visit([](const auto& v) -> const std::string& { return v.user; }, value);
    }
};

// Looks the login up in the identities and keys (ids compared as texts). Errors: "SSH key reference {} was not
// found", "SSH identity reference {} was not found", "SSH identity {} has no password or key".
Result<Credentials> resolve_credentials(const HostAuthentication& authentication,
                                        const std::vector<IdentityRecord>& identities,
                                        const std::vector<KeyRecord>& keys);

// Overwrites the secrets (passwords, private key text, passphrase) in place; called when a session or exec is done
// with them, so they do not linger in freed memory.
void wipe(Credentials& credentials);

// Overwrites a secret text in place and empties it.
void wipe(std::string& secret);

inline constexpr std::string_view kPassphraseNotProvided = "SSH key passphrase was not provided";

}  // namespace quorvane_core::ssh
