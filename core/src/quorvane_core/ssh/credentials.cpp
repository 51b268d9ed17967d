#include "quorvane_core/ssh/credentials.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "quorvane_core/keys/private_key.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "quorvane_core/ssh/agent.hpp"
#include "quorvane_core/ssh/authentication.hpp"
#include "quorvane_core/ssh/connection.hpp"
#include "quorvane_core/ssh/libssh_library.hpp"

namespace quorvane_core::ssh {

namespace {

const KeyRecord* find_key(const std::vector<KeyRecord>& keys, const std::string& id) {
    auto it = std::find_if(keys.begin(), keys.end(), [&](const KeyRecord& key) { return key.id == id; });
    return it == keys.end() ? nullptr : &*it;
}

// Whether an "openssh-key-v1" container says its private part is encrypted (cipher other than "none"). Decides
// between "wrong passphrase" and "needs a passphrase" when the key library only reports failure.
bool openssh_key_is_encrypted(const std::string& text) {
    constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
    auto begin = text.find(kBegin);
    auto end = text.find(kEnd);
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        // PEM keys say so in a header line.
        return text.find("ENCRYPTED") != std::string::npos;
    }
    std::string body;
    for (char c : text.substr(begin + kBegin.size(), end - begin - kBegin.size())) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            body.push_back(c);
        }
    }
    std::string decoded(body.size(), '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                 reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size()));
    if (length < 0) {
        return false;
    }
    decoded.resize(static_cast<std::size_t>(length));
    constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
    if (!decoded.starts_with(kMagic) || decoded.size() < kMagic.size() + 4) {
        return false;
    }
    auto at = kMagic.size();
    std::uint32_t cipher_length = (std::uint32_t(std::uint8_t(decoded[at])) << 24) |
                                  (std::uint32_t(std::uint8_t(decoded[at + 1])) << 16) |
                                  (std::uint32_t(std::uint8_t(decoded[at + 2])) << 8) | std::uint8_t(decoded[at + 3]);
    if (decoded.size() < at + 4 + cipher_length) {
        return false;
    }
    return decoded.substr(at + 4, cipher_length) != "none";
}

// Waits for one libssh authentication step that may answer SSH_AUTH_AGAIN. A deadline that passes or a client that
// asks to close (when `commands` is given) ends the wait with SSH_AUTH_ERROR; `cancelled` tells the latter.
template <typename Step>
int drive_auth(ssh_session session, Deadline deadline, CommandInbox* commands, bool& cancelled, Step step) {
    for (;;) {
        int rc = step();
        if (rc != SSH_AUTH_AGAIN) {
            return rc;
        }
        if (commands != nullptr) {
            commands->absorb();
            if (commands->close_requested()) {
                cancelled = true;
                return SSH_AUTH_ERROR;
            }
        }
        if (wait_for_session(session, commands != nullptr ? commands->wake_fd() : -1, deadline).timed_out) {
            return SSH_AUTH_ERROR;
        }
    }
}

Error auth_failed(const std::string& user, const std::string& host) {
    return Error::format("authentication failed for {}@{}", user, host);
}

Result<void> password_login(ssh_session session, const std::string& host, const std::string& user,
                            const std::string& password, Deadline deadline, CommandInbox* commands) {
    bool cancelled = false;
    int rc = drive_auth(session, deadline, commands, cancelled,
                        [&] { return ssh_userauth_password(session, nullptr, password.c_str()); });
    if (cancelled) {
        return fail(std::string(kConnectionCancelled));
    }
    switch (rc) {
        case SSH_AUTH_SUCCESS:
            return {};
        case SSH_AUTH_DENIED:
        case SSH_AUTH_PARTIAL:
            return fail(auth_failed(user, host));
        default:
            if (deadline && std::chrono::steady_clock::now() >= *deadline) {
                return fail(std::string(kTimedOut));
            }
            return fail(session_error(session).context(fmt::format("password authentication error for {}@{}: {}", user,
                                                                   host, session_error(session).message())));
    }
}

Result<void> agent_login(ssh_session session, const std::string& host, const Credentials::Agent& agent,
                         Deadline deadline, CommandInbox* commands) {
    if (!agent.socket) {
        return fail(std::string(kAgentNotRunning));
    }
    auto keys = agent_key_count(*agent.socket);
    if (!keys) {
        return fail(std::move(keys.error()));
    }
    if (*keys == 0) {
        return fail(std::string(kAgentHoldsNoKeys));
    }
    if (ssh_options_set(session, SSH_OPTIONS_IDENTITY_AGENT, agent.socket->c_str()) != SSH_OK) {
        return fail(session_error(session));
    }
    bool cancelled = false;
    int rc = drive_auth(session, deadline, commands, cancelled, [&] { return ssh_userauth_agent(session, nullptr); });
    if (cancelled) {
        return fail(std::string(kConnectionCancelled));
    }
    if (rc == SSH_AUTH_SUCCESS) {
        return {};
    }
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) {
        return fail(Error::format("authentication failed for {}@{}: the server took none of the SSH agent's {} keys",
                                  agent.user, host, *keys));
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
        return fail(std::string(kTimedOut));
    }
    return fail(session_error(session));
}

}  // namespace

void wipe(std::string& secret) { wipe_text(secret); }

void wipe(Credentials& credentials) {
    if (auto* password = std::get_if<Credentials::Password>(&credentials.value)) {
        wipe(password->password);
        return;
    }
    auto* stored = std::get_if<Credentials::Key>(&credentials.value);
    if (stored == nullptr) {
        return;  // an agent login holds no secret
    }
    auto& key = *stored;
    wipe(key.private_key);
    if (key.passphrase) {
        wipe(*key.passphrase);
    }
    if (key.profile_passphrase) {
        wipe(*key.profile_passphrase);
    }
}

Result<Credentials> resolve_credentials(const HostAuthentication& authentication,
                                        const std::vector<IdentityRecord>& identities,
                                        const std::vector<KeyRecord>& keys) {
    if (auto* password = std::get_if<HostAuthentication::Password>(&authentication.value)) {
        return Credentials{Credentials::Password{password->user, password->password}};
    }
    if (auto* key_ref = std::get_if<HostAuthentication::Key>(&authentication.value)) {
        const KeyRecord* key = find_key(keys, key_ref->key_id);
        if (key == nullptr) {
            return failf("SSH key reference {} was not found", key_ref->key_id);
        }
        return Credentials{Credentials::Key{key_ref->user, key->private_key, key->passphrase, std::nullopt}};
    }
    const auto& identity_ref = std::get<HostAuthentication::Identity>(authentication.value);
    auto identity = std::find_if(identities.begin(), identities.end(),
                                 [&](const IdentityRecord& record) { return record.id == identity_ref.identity_id; });
    if (identity == identities.end()) {
        return failf("SSH identity reference {} was not found", identity_ref.identity_id);
    }
    if (identity->key_id) {
        const KeyRecord* key = find_key(keys, *identity->key_id);
        if (key == nullptr) {
            return failf("SSH key reference {} was not found", *identity->key_id);
        }
        // In a profile on a key, the profile's password field is that key's passphrase.
        return Credentials{Credentials::Key{identity->username, key->private_key, key->passphrase, identity->password}};
    }
    if (identity->password) {
        return Credentials{Credentials::Password{identity->username, *identity->password}};
    }
    return failf("SSH identity {} has no password or key", identity->id);
}

Result<PrivateKey> decode_private_key(const std::string& text, const std::optional<std::string>& passphrase) {
    // The key dialog reads an OpenSSH key in any layout (its lines joined, CR LF, indented) and saves it as pasted,
    // but the SSH library finds no body in a key whose first Base64 characters follow the begin line with no line
    // break, and then reports a wrong passphrase: the library is given the key laid out as OpenSSH writes it. A text
    // that is no OpenSSH key (a PEM one) goes to the library as it is.
    if (auto library = open_libssh(); !library) return fail(library.error());
    auto rewrapped = keys::rewrap_private_key(text);
    const std::string& readable = rewrapped ? *rewrapped : text;
    ssh_key key = nullptr;
    int rc = ssh_pki_import_privkey_base64(readable.c_str(), passphrase ? passphrase->c_str() : nullptr, nullptr,
                                           nullptr, &key);
    if (rewrapped) {
        wipe(*rewrapped);
    }
    if (rc == SSH_OK && key != nullptr) {
        return PrivateKey(key);
    }
    if (openssh_key_is_encrypted(text)) {
        return fail(passphrase ? "the passphrase does not open the encrypted private key"
                               : "the private key is encrypted and no passphrase was given");
    }
    return fail("the text is not a readable private key");
}

Result<PrivateKey> open_private_key(const Credentials::Key& credentials) {
    if (!credentials.profile_passphrase && !credentials.passphrase) {
        return decode_private_key(credentials.private_key, std::nullopt);
    }
    Result<PrivateKey> decoded = fail("no passphrase was tried");
    for (const auto* passphrase : {&credentials.profile_passphrase, &credentials.passphrase}) {
        if (*passphrase) {
            decoded = decode_private_key(credentials.private_key, *passphrase);
            if (decoded) {
                break;
            }
        }
    }
    return decoded;
}

Result<void> authenticate(ssh_session session, const std::string& host, const Credentials& credentials,
                          const EventSender& events, CommandInbox* commands, Deadline deadline) {
    if (auto* password = std::get_if<Credentials::Password>(&credentials.value)) {
        return password_login(session, host, password->user, password->password, deadline, commands);
    }
    if (auto* agent = std::get_if<Credentials::Agent>(&credentials.value)) {
        return agent_login(session, host, *agent, deadline, commands);
    }
    const auto& key_credentials = std::get<Credentials::Key>(credentials.value);
    // A passphrase typed in answer to a request; the stored ones are tried first.
    std::optional<std::string> passphrase;
    PrivateKey key;
    for (;;) {
        auto decoded = passphrase ? decode_private_key(key_credentials.private_key, passphrase)
                                  : open_private_key(key_credentials);
        if (decoded) {
            key = std::move(*decoded);
            break;
        }
        if (passphrase || key_credentials.passphrase || key_credentials.profile_passphrase) {
            if (passphrase) {
                wipe(*passphrase);
            }
            return failf("failed to decode SSH key: {}", decoded.error().message());
        }
        if (commands == nullptr) {
            return fail(std::string(kPassphraseNotProvided));
        }
        events.send(SessionEvent{SessionEvent::PassphraseRequired{key_credentials.user}});
        auto command = commands->wait_for_answer();
        if (!command) {
            return fail(std::string(kPassphraseNotProvided));
        }
        if (auto* answer = std::get_if<Command::Passphrase>(&command->value)) {
            if (answer->declined != 0) {
                return fail(std::string(kPassphraseNotProvided));
            }
            passphrase = answer->passphrase;
            wipe(answer->passphrase);
        }
        // Any other command is discarded; decoding fails again and asks again.
    }
    if (passphrase) {
        wipe(*passphrase);  // one typed in answer to the request
    }
    bool cancelled = false;
    int rc = drive_auth(session, deadline, commands, cancelled,
                        [&] { return ssh_userauth_publickey(session, nullptr, key.get()); });
    if (cancelled) {
        return fail(std::string(kConnectionCancelled));
    }
    if (rc == SSH_AUTH_SUCCESS) {
        return {};
    }
    if (rc != SSH_AUTH_DENIED && rc != SSH_AUTH_PARTIAL) {
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            return fail(std::string(kTimedOut));
        }
        return fail(session_error(session));
    }
    // Refused: the passphrases opened the key and are never offered as a password.
    return fail(auth_failed(key_credentials.user, host));
}

}  // namespace quorvane_core::ssh
