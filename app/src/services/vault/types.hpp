#pragma once
// The vault's item kinds and the content record of each, with their JSON forms.
//
// Reading is strict where it matters and lenient where stored data may vary: keys may come in any order and unknown
// keys are skipped; a missing required key is "missing field `x`"; values must have their exact JSON type (no number
// is converted from a string); enum texts are exact (or a one-key object of that text with a null value); UUIDs are
// taken in hyphenated, plain, braced or URN form. A JSON array of the values in declaration order is read as well.
// Writing always emits every key in declaration order (absent optionals as null), UUIDs hyphenated lower case.

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvane_core/lib/json.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace quorvane::services::vault::types {

using quorvane_core::Result;
using quorvane_core::Uuid;
using JsonValue = quorvane_core::json::Value;

// The fixed id of a vault's one preferences item.
inline constexpr std::string_view kUserPreferencesItemId = "41f8e54f-0385-4e14-b9a5-88b64c3be5d9";
Uuid user_preferences_item_id();

enum class VaultItemKind : std::uint8_t {
    SshHost,
    SshHostGroup,
    SshIdentity,
    SshKey,
    SshKnownHost,
    Snippet,
    UserPreferences,
};
inline constexpr std::array kVaultItemKinds = {
    VaultItemKind::SshHost,      VaultItemKind::SshHostGroup, VaultItemKind::SshIdentity,    VaultItemKind::SshKey,
    VaultItemKind::SshKnownHost, VaultItemKind::Snippet,      VaultItemKind::UserPreferences};
// The kind tag: "ssh_host", "ssh_host_group", "ssh_identity", "ssh_key", "ssh_known_host", "snippet",
// "user_preferences".
std::string_view to_string(VaultItemKind kind);
Result<VaultItemKind> parse_vault_item_kind(std::string_view tag);

enum class SshCompanionPromptPolicy : std::uint8_t { Ask, Never };
std::string_view to_string(SshCompanionPromptPolicy policy);

enum class HostGroupColor : std::uint8_t { Red, Green, Yellow, Blue, Magenta, Cyan };
// The six colours in declaration order (the colour picker's order).
inline constexpr std::array kHostGroupColors = {HostGroupColor::Red,  HostGroupColor::Green,   HostGroupColor::Yellow,
                                                HostGroupColor::Blue, HostGroupColor::Magenta, HostGroupColor::Cyan};
using HostGroupColorIter = decltype(kHostGroupColors)::const_iterator;
std::string_view to_string(HostGroupColor color);

enum class SshKeyType : std::uint8_t { Ed25519, Rsa2048, Rsa4096 };
std::string_view to_string(SshKeyType type);

// How a host logs in: a JSON object tagged by "type" ("Identity", "Password", "Key" or "Agent").
struct SshHostAuth {
    struct Identity {
        Uuid identity_id;
        bool operator==(const Identity&) const = default;
        static constexpr auto json_record() {
            return quorvane_core::json::record("Identity",
                                               quorvane_core::json::field("identity_id", &Identity::identity_id));
        }
    };
    struct Password {
        std::string username;
        std::string password;
        bool operator==(const Password&) const = default;
        static constexpr auto json_record() {
            return quorvane_core::json::record("Password", quorvane_core::json::field("username", &Password::username),
                                               quorvane_core::json::field("password", &Password::password));
        }
    };
    struct Key {
        Uuid key_id;
        std::string username;
        bool operator==(const Key&) const = default;
        static constexpr auto json_record() {
            return quorvane_core::json::record("Key", quorvane_core::json::field("key_id", &Key::key_id),
                                               quorvane_core::json::field("username", &Key::username));
        }
    };

    // The keys the user's SSH agent ($SSH_AUTH_SOCK) holds, tried in its order.
    struct Agent {
        std::string username;
        bool operator==(const Agent&) const = default;
        static constexpr auto json_record() {
            return quorvane_core::json::record("Agent", quorvane_core::json::field("username", &Agent::username));
        }
    };

    std::variant<Identity, Password, Key, Agent> value;

    bool operator==(const SshHostAuth&) const = default;
};

// Which way a forwarded port carries connections: "local" (a listener here, connections opened from the host),
// "remote" (a listener the host opens, connections made from here) or "dynamic" (a SOCKS5 listener here, each
// connection's target named by its client).
enum class PortForwardKind : std::uint8_t { Local, Remote, Dynamic };
inline constexpr std::array kPortForwardKinds = {PortForwardKind::Local, PortForwardKind::Remote,
                                                 PortForwardKind::Dynamic};
std::string_view to_string(PortForwardKind kind);

inline constexpr std::string_view kDefaultBindAddress = "127.0.0.1";

// One forwarding rule of a host. A local or remote rule has a target; a dynamic rule has none (reading one that
// carries a target fails, as does a local or remote rule without one).
struct PortForward {
    PortForwardKind kind = PortForwardKind::Local;
    std::string bind_address = std::string(kDefaultBindAddress);
    std::uint16_t bind_port = 0;
    std::optional<std::string> target_host;
    std::optional<std::uint16_t> target_port;

    bool operator==(const PortForward&) const = default;
    static constexpr auto json_record() {
        namespace j = quorvane_core::json;
        return j::record(
            "PortForward", j::field("kind", &PortForward::kind),
            j::defaulted("bind_address", &PortForward::bind_address), j::field("bind_port", &PortForward::bind_port),
            j::field("target_host", &PortForward::target_host), j::field("target_port", &PortForward::target_port));
    }
};

// The rule as OpenSSH's command line writes it: "L 127.0.0.1:8080 -> db.internal:5432", "R ...", "D 127.0.0.1:1080".
std::string describe(const PortForward& forward);

struct SshHost {
    std::string name;
    std::string hostname;
    std::uint16_t port = 0;
    std::optional<std::string> os;
    std::optional<std::string> icon;
    SshCompanionPromptPolicy companion_prompt_policy = SshCompanionPromptPolicy::Ask;
    std::optional<Uuid> group_id;
    SshHostAuth auth;
    // Another host of the vault whose session carries this one's connection (its own jump host first, and so on).
    // Chains never loop: a save that would close one is refused.
    std::optional<Uuid> jump_host_id;
    // Whether the session offers the user's agent to the host; off unless the user turns it on.
    bool agent_forwarding = false;
    std::vector<PortForward> port_forwards;

    bool operator==(const SshHost&) const = default;
    static constexpr auto json_record() {
        namespace j = quorvane_core::json;
        return j::record("SshHost", j::field("name", &SshHost::name), j::field("hostname", &SshHost::hostname),
                         j::field("port", &SshHost::port), j::field("os", &SshHost::os),
                         j::field("icon", &SshHost::icon),
                         j::defaulted("companion_prompt_policy", &SshHost::companion_prompt_policy),
                         j::field("group_id", &SshHost::group_id), j::field("auth", &SshHost::auth),
                         j::field("jump_host_id", &SshHost::jump_host_id),
                         j::defaulted("agent_forwarding", &SshHost::agent_forwarding),
                         j::defaulted("port_forwards", &SshHost::port_forwards));
    }
};

struct SshHostGroup {
    std::string name;
    std::optional<HostGroupColor> color;

    bool operator==(const SshHostGroup&) const = default;
    static constexpr auto json_record() {
        namespace j = quorvane_core::json;
        return j::record("SshHostGroup", j::field("name", &SshHostGroup::name),
                         j::field("color", &SshHostGroup::color));
    }
};

struct SshIdentity {
    std::string name;
    std::string username;
    std::optional<std::string> password;
    std::optional<Uuid> key_id;

    bool operator==(const SshIdentity&) const = default;
    static constexpr auto json_record() {
        namespace j = quorvane_core::json;
        return j::record("SshIdentity", j::field("name", &SshIdentity::name),
                         j::field("username", &SshIdentity::username), j::field("password", &SshIdentity::password),
                         j::field("key_id", &SshIdentity::key_id));
    }
};

struct SshKey {
    std::string name;
    SshKeyType key_type = SshKeyType::Ed25519;
    std::string private_key;
    std::string public_key;
    std::optional<std::string> passphrase;
    std::string fingerprint;
    bool is_encrypted = false;

    bool operator==(const SshKey&) const = default;
    static constexpr auto json_record() {
        namespace j = quorvane_core::json;
        return j::record("SshKey", j::field("name", &SshKey::name), j::field("key_type", &SshKey::key_type),
                         j::field("private_key", &SshKey::private_key), j::defaulted("public_key", &SshKey::public_key),
                         j::field("passphrase", &SshKey::passphrase), j::defaulted("fingerprint", &SshKey::fingerprint),
                         j::defaulted("is_encrypted", &SshKey::is_encrypted));
    }
};

struct SshKnownHost {
    std::string hostname;
    std::uint16_t port = 0;
    std::string key_type;
    std::string fingerprint;

    bool operator==(const SshKnownHost&) const = default;
    static constexpr auto json_record() {
        namespace j = quorvane_core::json;
        return j::record("SshKnownHost", j::field("hostname", &SshKnownHost::hostname),
                         j::field("port", &SshKnownHost::port), j::field("key_type", &SshKnownHost::key_type),
                         j::field("fingerprint", &SshKnownHost::fingerprint));
    }
};

struct Snippet {
    std::string name;
    std::string text;

    bool operator==(const Snippet&) const = default;
    static constexpr auto json_record() {
        namespace j = quorvane_core::json;
        return j::record("Snippet", j::field("name", &Snippet::name), j::field("text", &Snippet::text));
    }
};

// One decrypted item in memory: its id and the content record of its kind, nothing else.
template <typename Content>
struct VaultItem {
    Uuid id;
    Content content;

    bool operator==(const VaultItem&) const = default;
};

// The kind whose content a record is, and the record's full type name (as the item store's log line names it).
template <typename Content>
struct ContentTraits;
template <>
struct ContentTraits<SshHost> {
    static constexpr VaultItemKind kind = VaultItemKind::SshHost;
    static constexpr std::string_view type_name = "quorvane::services::vault::types::SshHost";
};
template <>
struct ContentTraits<SshHostGroup> {
    static constexpr VaultItemKind kind = VaultItemKind::SshHostGroup;
    static constexpr std::string_view type_name = "quorvane::services::vault::types::SshHostGroup";
};
template <>
struct ContentTraits<SshIdentity> {
    static constexpr VaultItemKind kind = VaultItemKind::SshIdentity;
    static constexpr std::string_view type_name = "quorvane::services::vault::types::SshIdentity";
};
template <>
struct ContentTraits<SshKey> {
    static constexpr VaultItemKind kind = VaultItemKind::SshKey;
    static constexpr std::string_view type_name = "quorvane::services::vault::types::SshKey";
};
template <>
struct ContentTraits<SshKnownHost> {
    static constexpr VaultItemKind kind = VaultItemKind::SshKnownHost;
    static constexpr std::string_view type_name = "quorvane::services::vault::types::SshKnownHost";
};
template <>
struct ContentTraits<Snippet> {
    static constexpr VaultItemKind kind = VaultItemKind::Snippet;
    static constexpr std::string_view type_name = "quorvane::services::vault::types::Snippet";
};

// Reads a content record from its JSON value; the error names the first problem met.
template <typename Content>
Result<Content> deserialize(const JsonValue& value);

// The record's JSON object: every key present, in declaration order.
JsonValue to_content_value(const SshHost& host);
JsonValue to_content_value(const SshHostGroup& group);
JsonValue to_content_value(const SshIdentity& identity);
JsonValue to_content_value(const SshKey& key);
JsonValue to_content_value(const SshKnownHost& known_host);
JsonValue to_content_value(const Snippet& snippet);

}  // namespace quorvane::services::vault::types

namespace quorvane_core::json {

#define QUORVANE_VAULT_CODEC(T)                               \
    template <>                                               \
    struct Codec<T> {                                         \
        static Result<void> read(const Value& value, T& out); \
        static void write(Writer& out, const T& value);       \
    }
QUORVANE_VAULT_CODEC(quorvane::services::vault::types::VaultItemKind);
QUORVANE_VAULT_CODEC(quorvane::services::vault::types::SshCompanionPromptPolicy);
QUORVANE_VAULT_CODEC(quorvane::services::vault::types::HostGroupColor);
QUORVANE_VAULT_CODEC(quorvane::services::vault::types::SshKeyType);
QUORVANE_VAULT_CODEC(quorvane::services::vault::types::PortForwardKind);
QUORVANE_VAULT_CODEC(quorvane::services::vault::types::SshHostAuth);
#undef QUORVANE_VAULT_CODEC

}  // namespace quorvane_core::json

template <>
struct fmt::formatter<quorvane::services::vault::types::VaultItemKind> : fmt::formatter<std::string_view> {
    auto format(quorvane::services::vault::types::VaultItemKind kind, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(quorvane::services::vault::types::to_string(kind), ctx);
    }
};
