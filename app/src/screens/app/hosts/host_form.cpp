/*
 * Converts between a stored SSH host and the flat, mostly textual values its form edits. One
 * direction fills the form from an existing host or with the starting values of a new one; the
 * other builds a host from the form, or returns the error that stops the save. Ids travel through
 * the form as text and are parsed again on the way back. Whatever the form does not hold is
 * carried over from the edited host, so that host has to be passed in again when saving.
 */
#include "quorvane/screens/app/hosts/host_form.hpp"

#include <charconv>

#include "quorvane/services/vault/port_forward_argument.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::screens::app::hosts {

using services::vault::types::SshCompanionPromptPolicy;
using services::vault::types::SshHost;
using services::vault::types::SshHostAuth;

// Password leaves the switch and shares the final return, so the function has a result on every
// path. These texts must match the ones host_auth_mode_from_text compares against.
std::string_view to_text(HostAuthMode mode) {
    switch (mode) {
        case HostAuthMode::Profile:
            return "profile";
        case HostAuthMode::Key:
            return "key";
        case HostAuthMode::Agent:
            return "agent";
        case HostAuthMode::Password:
            break;
    }
    return "password";
}

// Text that matches no mode reads as Password, so a misspelt value gives no error.
HostAuthMode host_auth_mode_from_text(std::string_view text) {
    if (text == "profile") return HostAuthMode::Profile;
    if (text == "key") return HostAuthMode::Key;
    if (text == "agent") return HostAuthMode::Agent;
    return HostAuthMode::Password;
}

std::string_view host_auth_mode_label(HostAuthMode mode) {
    switch (mode) {
        case HostAuthMode::Profile:
            return "Saved profile";
        case HostAuthMode::Key:
            return "Direct key";
        case HostAuthMode::Agent:
            return "SSH agent";
        case HostAuthMode::Password:
            break;
    }
    return "Manual password";
}

namespace {

// An optional leading "+" and decimal digits whose value fits 16 bits; none otherwise.
std::optional<std::uint16_t> read_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Catches a lone "+" as well as empty text; without this check both would pass the digit loop
    // and read as 0.
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps long input from overflowing: the value before a step is
        // at most 65535, so it cannot pass 655359. "65536" reaches 6553, then 65536, and is
        // refused.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<quorvane_core::Uuid> read_id(std::string_view text) {
    auto id = quorvane_core::Uuid::parse(text);
    if (!id) return std::nullopt;
    return *id;
}

}  // namespace

bool valid_port_text(std::string_view text) {
    // An empty port is accepted because host_from_values turns it into 22.
    if (text.empty()) return true;
    const auto port = read_port(text);
    // read_port lets 0 through, so the lower bound is checked here.
    return port && *port >= 1;
}

HostFormValues initial_host_values(const std::optional<services::vault::types::VaultItem<SshHost>>& editing,
                                   const std::optional<quorvane_core::Uuid>& preset_group, bool vault_has_identities) {
    HostFormValues values;
    // The preset group also applies to an edited host that has no group of its own.
    if (editing && editing->content.group_id) {
        values.group = editing->content.group_id->to_string();
    } else if (preset_group) {
        values.group = preset_group->to_string();
    }
    if (!editing) {
        // A new host starts on the saved profile only if there is one to pick. The other fields
        // keep their defaults.
        values.auth_mode = vault_has_identities ? HostAuthMode::Profile : HostAuthMode::Password;
        return values;
    }
    const SshHost& host = editing->content;
    values.name = host.name;
    values.address = host.hostname;
    values.port = std::to_string(host.port);
    values.jump_host = host.jump_host_id ? host.jump_host_id->to_string() : std::string();
    values.agent_forwarding = host.agent_forwarding;
    values.port_forwards = host.port_forwards;
    if (const auto* identity = std::get_if<SshHostAuth::Identity>(&host.auth.value)) {
        values.auth_mode = HostAuthMode::Profile;
        values.identity = identity->identity_id.to_string();
    } else if (const auto* password = std::get_if<SshHostAuth::Password>(&host.auth.value)) {
        values.auth_mode = HostAuthMode::Password;
        values.username = password->username;
        values.password = password->password;
    } else if (const auto* agent = std::get_if<SshHostAuth::Agent>(&host.auth.value)) {
        values.auth_mode = HostAuthMode::Agent;
        values.username = agent->username;
    } else {
        // Key is taken as the one alternative left, and std::get throws if the variant holds
        // anything else. A new kind of login needs its own branch above.
        const auto& key = std::get<SshHostAuth::Key>(host.auth.value);
        values.auth_mode = HostAuthMode::Key;
        values.username = key.username;
        values.key = key.key_id.to_string();
    }
    return values;
}

quorvane_core::Result<SshHost> host_from_values(const HostFormValues& values, const std::optional<SshHost>& edited) {
    SshHost host;
    host.hostname = std::string(quorvane_core::trim(values.address));
    // Text that read_port refuses becomes 22 without an error here, just like empty text, so
    // valid_port_text is the check that reports a bad port.
    host.port = read_port(quorvane_core::trim(values.port)).value_or(22);
    // The detected details stay only while the host points at the same address and port. Renaming
    // it keeps them; changing port 22 to 2222 drops them. The stored address is trimmed too, so
    // stray spaces around it do not count as a change.
    if (edited && std::string_view(quorvane_core::trim(edited->hostname)) == host.hostname &&
        edited->port == host.port) {
        host.os = edited->os;
        host.icon = edited->icon;
    }
    host.companion_prompt_policy = edited ? edited->companion_prompt_policy : SshCompanionPromptPolicy::Ask;
    const std::string username(quorvane_core::trim(values.username));
    switch (values.auth_mode) {
        case HostAuthMode::Password:
            // The username is trimmed but the password is taken as typed, since spaces can be part
            // of it.
            host.auth.value = SshHostAuth::Password{username, values.password};
            break;
        case HostAuthMode::Key: {
            const auto key = read_id(values.key);
            if (!key) return quorvane_core::fail("Select a saved key.");
            host.auth.value = SshHostAuth::Key{*key, username};
            break;
        }
        case HostAuthMode::Agent:
            host.auth.value = SshHostAuth::Agent{username};
            break;
        case HostAuthMode::Profile: {
            const auto identity = read_id(values.identity);
            if (!identity) return quorvane_core::fail("Select a saved profile.");
            host.auth.value = SshHostAuth::Identity{*identity};
            break;
        }
    }
    host.name = std::string(quorvane_core::trim(values.name));
    // Group and jump host are optional, so text that is not an id means none, where a key or
    // profile would fail the save.
    host.group_id = read_id(values.group);
    host.jump_host_id = read_id(values.jump_host);
    host.agent_forwarding = values.agent_forwarding;
    host.port_forwards = values.port_forwards;
    // A rule still sitting in the input is saved along with the added ones. Only spaces count as
    // no rule, while a rule that does not parse fails the whole conversion with the parser's
    // error. The form's own list stays unchanged.
    if (!quorvane_core::trim(values.forward_draft).empty()) {
        auto draft = services::vault::parse_port_forward(values.forward_draft);
        if (!draft) return std::unexpected(draft.error());
        host.port_forwards.push_back(std::move(*draft));
    }
    return host;
}

}  // namespace quorvane::screens::app::hosts
