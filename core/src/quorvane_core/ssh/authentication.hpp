#pragma once
// One login on a connected handle: password, public key, or the keys of the user's SSH agent. A key login never falls
// back to a password. No "none" probe, no keyboard-interactive.

#include <libssh/libssh.h>

#include <string>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/ssh/command_inbox.hpp"
#include "quorvane_core/ssh/credentials.hpp"
#include "quorvane_core/ssh/session_types.hpp"

namespace quorvane_core::ssh {

// A decoded private key, freed with the object.
class PrivateKey {
public:
    PrivateKey() = default;
    explicit PrivateKey(ssh_key key) : key_(key) {}
    PrivateKey(PrivateKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    PrivateKey& operator=(PrivateKey&& other) noexcept {
        std::swap(key_, other.key_);
        return *this;
    }
    ~PrivateKey() {
        if (key_ != nullptr) {
            ssh_key_free(key_);
        }
    }
    ssh_key get() const noexcept { return key_; }

private:
    ssh_key key_ = nullptr;
};

// Decodes an OpenSSH (or PEM) private key text with an optional passphrase. The error is the key library's text.
Result<PrivateKey> decode_private_key(const std::string& text, const std::optional<std::string>& passphrase);

// Opens the key of a key login with the passphrases it carries: the profile's, then the key's own (either may be
// absent; with neither the key is read without one). The error is the key library's text for the last one tried.
Result<PrivateKey> open_private_key(const Credentials::Key& credentials);

// Logs in; `host` appears only in error texts. When a key cannot be opened without a passphrase, sends
// `PassphraseRequired` and waits on `commands` for the answer (without `commands` such a key fails at once). With
// `commands`, a client that asks to close ends the login with `kConnectionCancelled`.
Result<void> authenticate(ssh_session session, const std::string& host, const Credentials& credentials,
                          const EventSender& events, CommandInbox* commands, Deadline deadline = {});

}  // namespace quorvane_core::ssh
