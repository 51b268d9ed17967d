/*
 * Converts vault item contents between their typed form and JSON. On reading, deserialize first
 * brings optional UUID members to the hyphenated form, then lets the JSON layer fill the record,
 * which calls the codecs at the end of the file for enums and host authentication; a host's port
 * forwards are checked last. On writing, to_content_value builds a JSON value directly. Both
 * directions share the text tables below, whose order has to agree with the enums and with the
 * alternatives of SshHostAuth.
 */
#include "quorvane/services/vault/types.hpp"

#include <algorithm>
#include <cctype>

#include "quorvane_core/lib/text.hpp"

namespace quorvane::services::vault::types {

using quorvane_core::fail;
using quorvane_core::failf;

namespace {

// The position of a text is the numeric value of its enumerator: "ssh_key" stands at 3, so it is
// written for, and read back as, the VaultItemKind of value 3. Reordering either side alone would
// silently change the meaning of stored items. The enum tables below follow the same rule.
constexpr std::array<std::string_view, 7> kKindTags = {"ssh_host",       "ssh_host_group", "ssh_identity",    "ssh_key",
                                                       "ssh_known_host", "snippet",        "user_preferences"};
constexpr std::array<std::string_view, 2> kPolicyTexts = {"ask", "never"};
constexpr std::array<std::string_view, 6> kColorTexts = {"red", "green", "yellow", "blue", "magenta", "cyan"};
constexpr std::array<std::string_view, 3> kKeyTypeTexts = {"ed25519", "rsa2048", "rsa4096"};
// Indexed by the active alternative of SshHostAuth's variant rather than by an enum. The codec's
// read switches on these same positions, so the table, the variant and that switch must change
// together.
constexpr std::array<std::string_view, 4> kAuthTypes = {"Identity", "Password", "Key", "Agent"};
constexpr std::array<std::string_view, 3> kPortForwardKindTexts = {"local", "remote", "dynamic"};

// For the policy table this gives "`ask`, `never`".
template <std::size_t N>
std::string expected_list(const std::array<std::string_view, N>& names) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        text += i == 0 ? "" : ", ";
        text += fmt::format("`{}`", names[i]);
    }
    return text;
}

// The text itself is not quoted: it is a value of the document, and these errors reach logs.
template <std::size_t N>
quorvane_core::Error unknown_variant(const std::array<std::string_view, N>& names) {
    return quorvane_core::Error::format("unknown variant, expected one of {}", expected_list(names));
}

// An enum text: the exact text of a variant, or an object with exactly that one key whose value is null.
template <std::size_t N>
Result<std::size_t> read_variant_index(const JsonValue& value, const std::array<std::string_view, N>& names) {
    // Both "red" and {"red":null} give 0 with the colour table, while {"red":1} or an object with
    // two keys is refused as an invalid type. The comparison is exact, so "Red" is an unknown
    // variant.
    const std::string* text = nullptr;
    if (value.is_string()) {
        text = &value.get_ref<const std::string&>();
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        text = &value.begin().key();
    } else {
        return failf("invalid type: {}, expected variant identifier", quorvane_core::json::type_name(value));
    }
    const auto found = std::find(names.begin(), names.end(), *text);
    if (found == names.end()) {
        return std::unexpected(unknown_variant(names));
    }
    return static_cast<std::size_t>(found - names.begin());
}

bool is_hex(std::string_view text) {
    // The cast is needed because std::isxdigit is undefined for negative char values. Empty text
    // would pass, so the caller tests the length first.
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Brings the plain, braced and URN forms of a UUID to the hyphenated form the UUID reader takes; anything else is
// left for that reader to reject.
void normalise_uuid_text(JsonValue& value) {
    if (!value.is_string()) {
        return;
    }
    std::string text = value.get<std::string>();
    // The lengths follow from the 36 characters of the hyphenated form: 9 more for the URN prefix,
    // 2 more for the braces, 4 fewer without hyphens. In the last case
    // "0123456789abcdef0123456789abcdef" becomes "01234567-89ab-cdef-0123-456789abcdef".
    if (text.size() == 45 && quorvane_core::starts_with_ignoring_ascii_case(text, "urn:uuid:")) {
        text = text.substr(9);
    } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    } else if (text.size() == 32 && is_hex(text)) {
        text = text.substr(0, 8) + "-" + text.substr(8, 4) + "-" + text.substr(12, 4) + "-" + text.substr(16, 4) + "-" +
               text.substr(20);
    }
    value = text;
}

// Normalises the UUID held under `key` (object form) or at `index` (array form).
void normalise_uuid_member(JsonValue& content, std::string_view key, std::size_t index) {
    // A missing key, a short array or a null member is left as it is, so an absent optional id
    // stays absent and the record reader decides whether that is allowed.
    if (content.is_object()) {
        if (auto it = content.find(std::string(key)); it != content.end()) {
            normalise_uuid_text(*it);
        }
    } else if (content.is_array() && index < content.size()) {
        normalise_uuid_text(content[index]);
    }
}

template <typename Content>
Result<Content> read_record(const JsonValue& value) {
    auto content = quorvane_core::json::from_value<Content>(value);
    if (!content) {
        return std::unexpected(content.error());
    }
    return content;
}

// An empty optional becomes an explicit null, so the member is still present in the written
// content.
template <typename T>
JsonValue optional_value(const std::optional<T>& value) {
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

JsonValue optional_uuid(const std::optional<Uuid>& id) { return id ? JsonValue(id->to_string()) : JsonValue(nullptr); }

// Built member by member rather than through text, so that no content is lost or replaced here: text that JSON
// cannot carry is refused later, when the payload is written, with an error the caller sees.
JsonValue auth_value(const SshHostAuth& auth) {
    JsonValue out = JsonValue::object();
    // The tag comes from the variant's index and the members from the branches below, so a new
    // alternative needs an entry in kAuthTypes as well as a branch of its own; the final else
    // takes whatever is left to be Agent.
    out["type"] = kAuthTypes[auth.value.index()];
    if (const auto* identity = std::get_if<SshHostAuth::Identity>(&auth.value)) {
        out["identity_id"] = identity->identity_id.to_string();
    } else if (const auto* password = std::get_if<SshHostAuth::Password>(&auth.value)) {
        out["username"] = password->username;
        out["password"] = password->password;
    } else if (const auto* key = std::get_if<SshHostAuth::Key>(&auth.value)) {
        out["key_id"] = key->key_id.to_string();
        out["username"] = key->username;
    } else {
        out["username"] = std::get<SshHostAuth::Agent>(auth.value).username;
    }
    return out;
}

JsonValue port_forward_value(const PortForward& forward) {
    JsonValue out = JsonValue::object();
    out["kind"] = to_string(forward.kind);
    out["bind_address"] = forward.bind_address;
    out["bind_port"] = forward.bind_port;
    out["target_host"] = optional_value(forward.target_host);
    out["target_port"] = optional_value(forward.target_port);
    return out;
}

// The rules' shape that the record alone cannot say: a local or remote rule forwards to a target, a dynamic one to
// whatever its client asks for.
Result<void> check_port_forwards(const std::vector<PortForward>& forwards) {
    for (std::size_t i = 0; i < forwards.size(); ++i) {
        const PortForward& forward = forwards[i];
        // Either half of a target is enough to refuse a dynamic rule, whereas the other kinds need
        // both halves. The index in the message counts from zero: a second rule that is local and
        // lacks its port is reported as `port_forwards.1`.
        const bool has_target = forward.target_host.has_value() || forward.target_port.has_value();
        if (forward.kind == PortForwardKind::Dynamic && has_target) {
            return failf("field `port_forwards.{}`: a dynamic forward has no target", i);
        }
        if (forward.kind != PortForwardKind::Dynamic && (!forward.target_host || !forward.target_port)) {
            return failf("field `port_forwards.{}`: a {} forward needs `target_host` and `target_port`", i,
                         to_string(forward.kind));
        }
    }
    return {};
}

// A host name as an address with a port: IPv6 literals in brackets.
std::string host_and_port(std::string_view host, std::uint16_t port) {
    // A colon in the host is what marks an IPv6 literal: "::1" with port 22 gives "[::1]:22", and
    // "localhost" gives "localhost:22". Without the brackets the port could not be told from the
    // address.
    if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
    return fmt::format("{}:{}", host, port);
}

}  // namespace

Uuid user_preferences_item_id() {
    // Parsed once, on the first call. value() throws if the constant is not a valid UUID, so a bad
    // edit to it shows up at that call.
    static const Uuid id = Uuid::parse(kUserPreferencesItemId).value();
    return id;
}

// These lookups do not check the range: the value must be a declared enumerator with an entry in
// its table, so a new enumerator needs its text added at the same position.
std::string_view to_string(VaultItemKind kind) { return kKindTags[static_cast<std::size_t>(kind)]; }
std::string_view to_string(SshCompanionPromptPolicy policy) { return kPolicyTexts[static_cast<std::size_t>(policy)]; }
std::string_view to_string(HostGroupColor color) { return kColorTexts[static_cast<std::size_t>(color)]; }
std::string_view to_string(SshKeyType type) { return kKeyTypeTexts[static_cast<std::size_t>(type)]; }
std::string_view to_string(PortForwardKind kind) { return kPortForwardKindTexts[static_cast<std::size_t>(kind)]; }

std::string describe(const PortForward& forward) {
    const std::string bind = host_and_port(forward.bind_address, forward.bind_port);
    switch (forward.kind) {
        case PortForwardKind::Dynamic:
            return "D " + bind;
        case PortForwardKind::Remote:
        case PortForwardKind::Local:
            break;
    }
    return fmt::format("{} {} -> {}", forward.kind == PortForwardKind::Local ? "L" : "R", bind,
                       host_and_port(forward.target_host.value_or(""), forward.target_port.value_or(0)));
}

// Takes the bare tag only, not the object form that read_variant_index also accepts.
Result<VaultItemKind> parse_vault_item_kind(std::string_view tag) {
    const auto found = std::find(kKindTags.begin(), kKindTags.end(), tag);
    if (found == kKindTags.end()) {
        return std::unexpected(unknown_variant(kKindTags));
    }
    return static_cast<VaultItemKind>(found - kKindTags.begin());
}

template <>
Result<SshHost> deserialize<SshHost>(const JsonValue& value) {
    JsonValue copy = value;
    // The numbers are the members' places in the array form, counted from zero in the order
    // to_content_value writes them: group_id is seventh and jump_host_id ninth. They must be
    // adjusted when a member is inserted before either one. The ids inside "auth" are not touched
    // here, since its codec normalises them itself.
    normalise_uuid_member(copy, "group_id", 6);
    normalise_uuid_member(copy, "jump_host_id", 8);
    auto host = read_record<SshHost>(copy);
    if (!host) return host;
    // Runs after the record is read because it needs the typed kind and targets. One bad rule
    // makes the whole host fail to load.
    if (auto checked = check_port_forwards(host->port_forwards); !checked) return std::unexpected(checked.error());
    return host;
}

template <>
Result<SshHostGroup> deserialize<SshHostGroup>(const JsonValue& value) {
    return read_record<SshHostGroup>(value);
}

template <>
Result<SshIdentity> deserialize<SshIdentity>(const JsonValue& value) {
    JsonValue copy = value;
    // key_id is the fourth member, after name, username and password, hence index 3 in the array
    // form.
    normalise_uuid_member(copy, "key_id", 3);
    return read_record<SshIdentity>(copy);
}

template <>
Result<SshKey> deserialize<SshKey>(const JsonValue& value) {
    return read_record<SshKey>(value);
}

template <>
Result<SshKnownHost> deserialize<SshKnownHost>(const JsonValue& value) {
    return read_record<SshKnownHost>(value);
}

template <>
Result<Snippet> deserialize<Snippet>(const JsonValue& value) {
    return read_record<Snippet>(value);
}

// The member names here must match those the record reader expects, or a saved host would not load
// again. Unset optionals are written as null, and a host without forwarding rules gets an empty
// array rather than no member.
JsonValue to_content_value(const SshHost& host) {
    JsonValue out = JsonValue::object();
    out["name"] = host.name;
    out["hostname"] = host.hostname;
    out["port"] = host.port;
    out["os"] = optional_value(host.os);
    out["icon"] = optional_value(host.icon);
    out["companion_prompt_policy"] = to_string(host.companion_prompt_policy);
    out["group_id"] = optional_uuid(host.group_id);
    out["auth"] = auth_value(host.auth);
    out["jump_host_id"] = optional_uuid(host.jump_host_id);
    out["agent_forwarding"] = host.agent_forwarding;
    JsonValue forwards = JsonValue::array();
    for (const PortForward& forward : host.port_forwards) forwards.push_back(port_forward_value(forward));
    out["port_forwards"] = std::move(forwards);
    return out;
}

JsonValue to_content_value(const SshHostGroup& group) {
    JsonValue out = JsonValue::object();
    out["name"] = group.name;
    // The colour goes through to_string because the stored form is its text, not its number; a
    // group without one stores null.
    out["color"] = group.color ? JsonValue(to_string(*group.color)) : JsonValue(nullptr);
    return out;
}

JsonValue to_content_value(const SshIdentity& identity) {
    JsonValue out = JsonValue::object();
    out["name"] = identity.name;
    out["username"] = identity.username;
    out["password"] = optional_value(identity.password);
    out["key_id"] = optional_uuid(identity.key_id);
    return out;
}

JsonValue to_content_value(const SshKey& key) {
    JsonValue out = JsonValue::object();
    out["name"] = key.name;
    // Written as one of the texts in kKeyTypeTexts, which the SshKeyType codec maps back on
    // reading.
    out["key_type"] = to_string(key.key_type);
    out["private_key"] = key.private_key;
    out["public_key"] = key.public_key;
    out["passphrase"] = optional_value(key.passphrase);
    out["fingerprint"] = key.fingerprint;
    out["is_encrypted"] = key.is_encrypted;
    return out;
}

JsonValue to_content_value(const SshKnownHost& known_host) {
    JsonValue out = JsonValue::object();
    out["hostname"] = known_host.hostname;
    out["port"] = known_host.port;
    // Unlike the key type of an SshKey, this one is stored just as it is held and is not limited
    // to the texts of kKeyTypeTexts.
    out["key_type"] = known_host.key_type;
    out["fingerprint"] = known_host.fingerprint;
    return out;
}

JsonValue to_content_value(const Snippet& snippet) {
    JsonValue out = JsonValue::object();
    out["name"] = snippet.name;
    out["text"] = snippet.text;
    return out;
}

}  // namespace quorvane::services::vault::types

namespace quorvane_core::json {

namespace types = quorvane::services::vault::types;

namespace {

// The cast is sound only while the table lists the texts in enumerator order. On failure `out`
// keeps its earlier value.
template <typename Enum, std::size_t N>
Result<void> read_enum(const Value& value, Enum& out, const std::array<std::string_view, N>& names) {
    auto index = types::read_variant_index(value, names);
    if (!index) {
        return std::unexpected(index.error());
    }
    out = static_cast<Enum>(*index);
    return {};
}

}  // namespace

Result<void> Codec<types::VaultItemKind>::read(const Value& value, types::VaultItemKind& out) {
    return read_enum(value, out, types::kKindTags);
}
void Codec<types::VaultItemKind>::write(Writer& out, const types::VaultItemKind& value) {
    out.string(types::to_string(value));
}

Result<void> Codec<types::SshCompanionPromptPolicy>::read(const Value& value, types::SshCompanionPromptPolicy& out) {
    return read_enum(value, out, types::kPolicyTexts);
}
void Codec<types::SshCompanionPromptPolicy>::write(Writer& out, const types::SshCompanionPromptPolicy& value) {
    out.string(types::to_string(value));
}

Result<void> Codec<types::HostGroupColor>::read(const Value& value, types::HostGroupColor& out) {
    return read_enum(value, out, types::kColorTexts);
}
void Codec<types::HostGroupColor>::write(Writer& out, const types::HostGroupColor& value) {
    out.string(types::to_string(value));
}

Result<void> Codec<types::SshKeyType>::read(const Value& value, types::SshKeyType& out) {
    return read_enum(value, out, types::kKeyTypeTexts);
}
void Codec<types::SshKeyType>::write(Writer& out, const types::SshKeyType& value) {
    out.string(types::to_string(value));
}

Result<void> Codec<types::PortForwardKind>::read(const Value& value, types::PortForwardKind& out) {
    return read_enum(value, out, types::kPortForwardKindTexts);
}
void Codec<types::PortForwardKind>::write(Writer& out, const types::PortForwardKind& value) {
    out.string(types::to_string(value));
}

Result<void> Codec<types::SshHostAuth>::read(const Value& value, types::SshHostAuth& out) {
    // Only the object form is accepted, since the "type" member decides which alternative to read
    // and an array has no named members.
    if (!value.is_object()) {
        return failf("invalid type: {}, expected internally tagged enum SshHostAuth", type_name(value));
    }
    auto tag = value.find("type");
    if (tag == value.end()) {
        return fail("missing field `type`");
    }
    // The tag follows the same rules as other enum texts, so "Agent" and {"Agent":null} both
    // select index 3.
    auto index = types::read_variant_index(*tag, types::kAuthTypes);
    if (!index) {
        return std::unexpected(index.error());
    }
    // The copy lets the UUID members be rewritten while the caller's value stays as it was. It
    // still contains "type", which the alternatives' records pass over as an unknown member.
    Value copy = value;
    switch (*index) {
        case 0: {
            // The index matters only for the array form; `copy` is known to be an object here, so
            // the member is found by its key.
            types::normalise_uuid_member(copy, "identity_id", 0);
            auto identity = from_value<types::SshHostAuth::Identity>(copy);
            if (!identity) return std::unexpected(identity.error());
            out.value = std::move(*identity);
            return {};
        }
        case 1: {
            auto password = from_value<types::SshHostAuth::Password>(copy);
            if (!password) return std::unexpected(password.error());
            out.value = std::move(*password);
            return {};
        }
        case 3: {
            auto agent = from_value<types::SshHostAuth::Agent>(copy);
            if (!agent) return std::unexpected(agent.error());
            out.value = std::move(*agent);
            return {};
        }
        // This is index 2, Key: the table has four entries and the cases above take 0, 1 and 3.
        // Having it as the default means each path through the switch returns, but a fifth entry
        // in kAuthTypes without its own case would be read as a Key.
        default: {
            types::normalise_uuid_member(copy, "key_id", 0);
            auto key = from_value<types::SshHostAuth::Key>(copy);
            if (!key) return std::unexpected(key.error());
            out.value = std::move(*key);
            return {};
        }
    }
}

void Codec<types::SshHostAuth>::write(Writer& out, const types::SshHostAuth& value) {
    out.begin_object();
    out.key("type");
    out.string(types::kAuthTypes[value.value.index()]);
    // The alternative's members are written next to "type" instead of in a nested object, giving
    // for example {"type":"Agent","username":"root"}, the flat shape that read expects.
    std::visit([&](const auto& variant) { write_members(out, variant); }, value.value);
    out.end_object();
}

}  // namespace quorvane_core::json
