#pragma once
// The host dialog's values and rules, without drawing: the four ways a host logs in, the form values a dialog
// starts from, the port rule, and the host a valid form saves.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/error.hpp"

namespace quorvane::screens::app::hosts {

enum class HostAuthMode : std::uint8_t { Profile, Password, Key, Agent };
// "profile", "password", "key", "agent".
std::string_view to_text(HostAuthMode mode);
// "profile", "key" and "agent" read as themselves; every other text (the empty one too) as password.
HostAuthMode host_auth_mode_from_text(std::string_view text);
// "Saved profile", "Manual password", "Direct key", "SSH agent".
std::string_view host_auth_mode_label(HostAuthMode mode);

struct HostFormValues {
    std::string name;
    std::string address;
    std::string port;   // as typed
    std::string group;  // item ids as hyphenated lower-case UUID text, empty for none
    HostAuthMode auth_mode = HostAuthMode::Password;
    std::string identity;
    std::string username;
    std::string password;
    std::string key;
    std::string jump_host;  // a host's id as hyphenated lower-case UUID text, empty for a direct connection
    bool agent_forwarding = false;
    std::vector<services::vault::types::PortForward> port_forwards;
    std::string forward_draft;  // a rule being typed ("L 8080:localhost:80"), saved with the others when valid

    bool operator==(const HostFormValues&) const = default;
};

inline constexpr std::string_view kPortError = "Enter a valid port (1-65535)";

// The port as typed, untrimmed: empty, or an optional "+" and decimal digits (leading zeros allowed) of a value in
// 1..65535. White space anywhere, a sign other than a leading "+", and 0 fail.
bool valid_port_text(std::string_view text);

// What a dialog starts from: an edited host's values (its group, else the preset group), or empty values for a new
// host, which logs in with a saved profile when the vault holds one and with a password otherwise.
HostFormValues initial_host_values(
    const std::optional<services::vault::types::VaultItem<services::vault::types::SshHost>>& editing,
    const std::optional<quorvane_core::Uuid>& preset_group, bool vault_has_identities);

// The host a valid form saves: name, address and username trimmed, the password as typed, an empty port as 22, the
// chosen mode's login only, the jump host (none for text that is no id), agent forwarding and the forwarding rules
// (with the draft rule after them when one is typed; a draft that does not read gives its reading error). An edited
// host keeps its companion prompt policy, and its detected system and icon while its address and port stay the same. A
// profile or key text that is no id gives "Select a saved profile." or "Select a saved key.".
quorvane_core::Result<services::vault::types::SshHost> host_from_values(
    const HostFormValues& values, const std::optional<services::vault::types::SshHost>& edited);

}  // namespace quorvane::screens::app::hosts
