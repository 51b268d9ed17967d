#pragma once
// Host-key verification against the trusted keys of a session.
//
// The core never stores a known host: it only compares the presented key with the list it was given and, for an
// unknown or changed key, asks the user through a `HostKeyPrompt` event when prompting is allowed. Saving an accepted
// key is the UI's business.

#include <libssh/libssh.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/ssh/command_inbox.hpp"
#include "quorvane_core/ssh/session_types.hpp"

namespace quorvane_core::ssh {

struct KnownHost {
    // Compared byte for byte with the session's host text; or a hashed name as OpenSSH writes it ("|1|salt|hash",
    // base64 of the salt and of the HMAC-SHA1 of the name under it), which names the host and its port itself.
    std::string host;
    std::string key_type;     // algorithm name ("ssh-ed25519", "ecdsa-sha2-nistp256", "rsa-sha2-512", ...)
    std::string fingerprint;  // "SHA256:" + base64 digest, or the bare digest
    std::uint16_t port = 0;
};

enum class HostKeyMatch : std::uint8_t { Trusted = 0, Unknown = 1, Changed = 2 };

// The presented key as `match_known_host` reads it (the payload of a host-key prompt).
struct PresentedHostKey {
    std::string host;
    std::string key_type;
    std::string fingerprint;
    std::optional<std::string> stored_fingerprint;
    std::uint16_t port = 0;
};

// The refusal text of a key that is not trusted; the session ends with it.
inline constexpr std::string_view kUnknownServerKey = "Unknown server key";

// Whether the entry names this host and port: its host text and port equal them, or its hashed name is the HMAC-SHA1
// of "host" (port 22) or "[host]:port" (any other port) under its salt, whatever its port says.
bool known_host_names(const KnownHost& entry, std::string_view host, std::uint16_t port);

// Trusted when an entry naming the same host and port has the same key type and digest; Changed when one has the same
// key type only; Unknown otherwise. The RSA names "ssh-rsa", "rsa-sha2-256" and "rsa-sha2-512" name one key type (the
// same key blob), so a key saved under one of them matches a server presenting another.
HostKeyMatch match_known_host(const std::vector<KnownHost>& known_hosts, const PresentedHostKey& presented);

// True when both key type names denote the same kind of key blob.
bool same_key_type(std::string_view a, std::string_view b);

// "SHA256:" + unpadded standard base64 of the SHA-256 digest of the key blob.
Result<std::string> host_key_fingerprint(ssh_key key);

// The algorithm name shown for a presented key.
std::string host_key_type_name(ssh_key key);

// Answers the library's question whether to trust the server's key, prompting through the session's events and
// waiting for the answer on its command queue when prompting is allowed. Only the explicit accept answers (0 accept
// once, 1 accept and save) accept; any other value, `Close` or a closed queue refuses. `commands` (needed only when
// prompting is allowed) must outlive the handler.
class ClientHandler {
public:
    ClientHandler(std::string host, std::vector<KnownHost> known_hosts, EventSender events, CommandInbox* commands,
                  std::uint16_t port, bool prompt_allowed)
        : host_(std::move(host)),
          known_hosts_(std::move(known_hosts)),
          events_(std::move(events)),
          commands_(commands),
          port_(port),
          prompt_allowed_(prompt_allowed) {}

    // True accepts the key.
    bool check_server_key(ssh_key key);

    // The same decision for a key already described (type and fingerprint).
    bool check_presented(const std::string& key_type, const std::string& fingerprint);

    // Whether the accepted key was verified: found among the trusted keys, or accepted and saved by the user (not
    // accepted once only). Only such a server is offered the user's agent.
    bool verified() const noexcept { return verified_; }

private:
    std::string host_;
    std::vector<KnownHost> known_hosts_;
    EventSender events_;
    CommandInbox* commands_;
    std::uint16_t port_;
    bool prompt_allowed_;
    bool verified_ = false;
};

}  // namespace quorvane_core::ssh
