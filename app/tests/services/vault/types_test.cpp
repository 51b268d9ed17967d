/*
 * Checks how vault item contents pass between JSON and their C++ structs: text is parsed,
 * deserialize turns it into a struct or an error, and to_content_value writes it back for
 * comparison as dumped text. Successful reads settle the defaults, the accepted spellings and the
 * key order, while a parameterised suite feeds in one broken content per case and compares the
 * full error chain. Many host cases start from one complete host text and replace a single key, so
 * an error can be traced to that key. The tests share only constants and build their own values,
 * so they can run in any order.
 */
#include "quorvane/services/vault/types.hpp"

#include <gtest/gtest.h>

namespace quorvane::services::vault::types {
namespace {

// A parse failure is recorded with EXPECT_TRUE and the caller goes on with a default JsonValue.
// The ASSERT macros cannot be used here, because they return void from a function that has to
// return a value.
JsonValue json(std::string_view text) {
    auto value = quorvane_core::json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : JsonValue();
}

std::string dump(const JsonValue& value) { return value.dump(); }

// Lists the keys of a host in the order to_content_value writes them and without spaces, because
// the round-trip tests compare a dump with this exact text. A field added to SshHost or moved
// within it needs the same change here. Unset values are spelled out as null, false or [], since
// the writer emits their keys too.
const char* kHostText =
    R"({"name":"Web","hostname":"10.0.0.5","port":22,"os":null,"icon":null,"companion_prompt_policy":"ask",)"
    R"("group_id":null,"auth":{"type":"Password","username":"root","password":"pw"},"jump_host_id":null,)"
    R"("agent_forwarding":false,"port_forwards":[]})";

// Assigning through operator[] replaces the key's value, so the result is a complete host apart
// from that one key. The value is itself JSON text: a string needs its own quotes, as in
// R"("22")", while 65536 or null is passed bare.
std::string host_with(std::string_view key, std::string_view value) {
    JsonValue content = json(kHostText);
    content[std::string(key)] = json(value);
    return content.dump();
}

// Comparing dumped text instead of parsed values makes the key order part of the check.
TEST(VaultTypesTest, HostRoundTripsInDeclarationOrder) {
    auto host = deserialize<SshHost>(json(kHostText));
    // This has to be an ASSERT, because the lines below dereference host, which is not allowed
    // while it holds an error.
    ASSERT_TRUE(host) << host.error().chain_text();
    EXPECT_EQ(host->name, "Web");
    EXPECT_EQ(host->port, 22);
    EXPECT_EQ(host->companion_prompt_policy, SshCompanionPromptPolicy::Ask);
    EXPECT_EQ(dump(to_content_value(*host)), kHostText);
}

// The structs are filled by position, so the initialisers must follow the declaration order of the
// fields. Two neighbouring strings in the wrong order, such as name and hostname, would still
// compile and show up only in the dumped text.
TEST(VaultTypesTest, EveryKindWritesEveryKeyInOrder) {
    const Uuid id = Uuid::parse("0191a3b4-0000-7000-8000-00000000000a").value();
    SshHost host{"h",
                 "example.org",
                 2222,
                 "Ubuntu",
                 "os/ubuntu",
                 SshCompanionPromptPolicy::Never,
                 id,
                 SshHostAuth{SshHostAuth::Key{id, "deploy"}},
                 std::nullopt,
                 false,
                 {}};
    EXPECT_EQ(dump(to_content_value(host)),
              R"({"name":"h","hostname":"example.org","port":2222,"os":"Ubuntu","icon":"os/ubuntu",)"
              R"("companion_prompt_policy":"never","group_id":"0191a3b4-0000-7000-8000-00000000000a",)"
              R"("auth":{"type":"Key","key_id":"0191a3b4-0000-7000-8000-00000000000a","username":"deploy"},)"
              R"("jump_host_id":null,"agent_forwarding":false,"port_forwards":[]})");
    // Only auth changes, so it is dumped alone. The type tag comes first, and the Identity form
    // carries no username, unlike the Key form above.
    host.auth = SshHostAuth{SshHostAuth::Identity{id}};
    EXPECT_EQ(dump(to_content_value(host)["auth"]),
              R"({"type":"Identity","identity_id":"0191a3b4-0000-7000-8000-00000000000a"})");
    // An unset optional is written as null and its key is kept, so the set of keys does not depend
    // on which values are present.
    EXPECT_EQ(dump(to_content_value(SshHostGroup{"g", std::nullopt})), R"({"name":"g","color":null})");
    EXPECT_EQ(dump(to_content_value(SshHostGroup{"g", HostGroupColor::Magenta})), R"({"name":"g","color":"magenta"})");
    EXPECT_EQ(dump(to_content_value(SshIdentity{"i", "u", std::nullopt, id})),
              R"({"name":"i","username":"u","password":null,"key_id":"0191a3b4-0000-7000-8000-00000000000a"})");
    EXPECT_EQ(dump(to_content_value(SshKey{"k", SshKeyType::Rsa4096, "PRIV", "ssh-rsa AAA", "pp", "SHA256:x", true})),
              R"({"name":"k","key_type":"rsa4096","private_key":"PRIV","public_key":"ssh-rsa AAA","passphrase":"pp",)"
              R"("fingerprint":"SHA256:x","is_encrypted":true})");
    EXPECT_EQ(dump(to_content_value(SshKnownHost{"h", 22, "ssh-ed25519", "SHA256:y"})),
              R"({"hostname":"h","port":22,"key_type":"ssh-ed25519","fingerprint":"SHA256:y"})");
    // The struct holds a real newline, while the raw literal holds a backslash and an n, so this
    // also checks escaping on output.
    EXPECT_EQ(dump(to_content_value(Snippet{"s", "ls -la\n"})), R"({"name":"s","text":"ls -la\n"})");
}

TEST(VaultTypesTest, DefaultsAndOptionals) {
    // The keys come in the reverse of the declaration order, and the type tag is last within auth,
    // so reading must not depend on key order. Port 0 and an empty password are accepted as they
    // are.
    auto host = deserialize<SshHost>(
        json(R"({"auth":{"username":"u","password":"","type":"Password"},"port":0,"hostname":"h","name":"n"})"));
    ASSERT_TRUE(host) << host.error().chain_text();
    EXPECT_EQ(host->companion_prompt_policy, SshCompanionPromptPolicy::Ask);
    EXPECT_EQ(host->os, std::nullopt);
    EXPECT_EQ(host->group_id, std::nullopt);
    // Hosts saved before jump hosts, agent forwarding and forwarding rules existed read as direct, without either.
    EXPECT_EQ(host->jump_host_id, std::nullopt);
    EXPECT_FALSE(host->agent_forwarding);
    EXPECT_TRUE(host->port_forwards.empty());

    // Missing text keys become empty strings and the missing flag becomes false, while a null
    // passphrase becomes nullopt. Missing and null are not the same for public_key: the
    // KeyPublicKeyNull case below expects null to be refused.
    auto key = deserialize<SshKey>(json(R"({"name":"k","key_type":"ed25519","private_key":"P","passphrase":null})"));
    ASSERT_TRUE(key) << key.error().chain_text();
    EXPECT_EQ(key->public_key, "");
    EXPECT_EQ(key->fingerprint, "");
    EXPECT_FALSE(key->is_encrypted);
    EXPECT_EQ(key->passphrase, std::nullopt);

    // A missing color reads as unset and is written as an explicit null, so this content gains a
    // key on its way through.
    auto group = deserialize<SshHostGroup>(json(R"({"name":"g"})"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->color, std::nullopt);
    EXPECT_EQ(dump(to_content_value(*group)), R"({"name":"g","color":null})");
}

// Puts each spelling through a group id, an identity id inside auth and a key id, so the fields at
// different depths must accept the same forms. Whatever form was read, the written id has one
// spelling and can be compared as text.
TEST(VaultTypesTest, UuidFormsAreReadAndWrittenHyphenatedLowerCase) {
    const std::string expected = "0191a3b4-0000-7000-8000-00000000000a";
    for (const char* form : {"0191A3B4-0000-7000-8000-00000000000A", "0191a3b400007000800000000000000a",
                             "{0191a3b4-0000-7000-8000-00000000000a}", "urn:uuid:0191a3b4-0000-7000-8000-00000000000a",
                             "URN:UUID:0191A3B4-0000-7000-8000-00000000000A"}) {
        JsonValue content = json(kHostText);
        content["group_id"] = form;
        // Auth is replaced as a whole, so the username and password of the Password form do not
        // stay behind under the Identity tag.
        content["auth"] = json(R"({"type":"Identity"})");
        content["auth"]["identity_id"] = form;
        auto host = deserialize<SshHost>(content);
        ASSERT_TRUE(host) << form << ": " << host.error().chain_text();
        const JsonValue written = to_content_value(*host);
        EXPECT_EQ(written["group_id"], expected) << form;
        EXPECT_EQ(written["auth"]["identity_id"], expected) << form;

        auto identity = deserialize<SshIdentity>(JsonValue{{"name", "i"}, {"username", "u"}, {"key_id", form}});
        ASSERT_TRUE(identity) << form;
        EXPECT_EQ(identity->key_id->to_string(), expected);
    }
}

// Adds unknown keys both at the top level and inside auth. Getting the original text back shows
// that a read followed by a write drops them, so fields these structs do not know are lost once a
// content is saved through them.
TEST(VaultTypesTest, ExtraKeysAreIgnoredAndNotWrittenBack) {
    JsonValue content = json(kHostText);
    content["extra"] = json(R"({"nested":[1,2]})");
    content["auth"]["unused"] = true;
    auto host = deserialize<SshHost>(content);
    ASSERT_TRUE(host) << host.error().chain_text();
    EXPECT_EQ(dump(to_content_value(*host)), kHostText);
}

TEST(VaultTypesTest, JumpHostAgentAndForwardsRoundTrip) {
    const Uuid bastion = Uuid::parse("0191a3b4-0000-7000-8000-00000000000b").value();
    SshHost host;
    host.name = "db";
    host.hostname = "db.internal";
    host.port = 22;
    host.auth = SshHostAuth{SshHostAuth::Agent{"ops"}};
    host.jump_host_id = bastion;
    host.agent_forwarding = true;
    // One rule of each kind. Local and remote carry a target, while dynamic leaves both target
    // fields unset, since DynamicForwardWithTarget below shows that a dynamic rule with a target
    // port is refused on reading.
    host.port_forwards = {
        PortForward{PortForwardKind::Local, "127.0.0.1", 15432, "localhost", 5432},
        PortForward{PortForwardKind::Remote, "0.0.0.0", 8080, "127.0.0.1", 80},
        PortForward{PortForwardKind::Dynamic, "::1", 1080, std::nullopt, std::nullopt},
    };
    const JsonValue written = to_content_value(host);
    EXPECT_EQ(dump(written["auth"]), R"({"type":"Agent","username":"ops"})");
    EXPECT_EQ(written["jump_host_id"], bastion.to_string());
    EXPECT_EQ(dump(written["port_forwards"][2]),
              R"({"kind":"dynamic","bind_address":"::1","bind_port":1080,"target_host":null,"target_port":null})");
    auto read = deserialize<SshHost>(written);
    ASSERT_TRUE(read) << read.error().chain_text();
    // Whole-struct equality also covers the fields not set above, such as os and group_id, which
    // must come back just as a default SshHost holds them.
    EXPECT_EQ(*read, host);

    // A rule written without its bind address listens on loopback only.
    auto bare = deserialize<SshHost>(json(
        host_with("port_forwards", R"([{"kind":"local","bind_port":8080,"target_host":"web","target_port":80}])")));
    ASSERT_TRUE(bare) << bare.error().chain_text();
    EXPECT_EQ(bare->port_forwards.at(0).bind_address, "127.0.0.1");

    // The text is a letter for the kind, the bind side, and the target after an arrow. A dynamic
    // rule stops after the bind side. The address ::1 is put in brackets to keep its colons apart
    // from the one before the port, giving [::1]:1080.
    EXPECT_EQ(describe(host.port_forwards[0]), "L 127.0.0.1:15432 -> localhost:5432");
    EXPECT_EQ(describe(host.port_forwards[1]), "R 0.0.0.0:8080 -> 127.0.0.1:80");
    EXPECT_EQ(describe(host.port_forwards[2]), "D [::1]:1080");
}

// Array elements are matched to fields by position, name first and then text, so for this form the
// declaration order of the struct is part of the accepted format.
TEST(VaultTypesTest, PositionalArrayFormIsRead) {
    auto snippet = deserialize<Snippet>(json(R"(["name","text"])"));
    ASSERT_TRUE(snippet);
    EXPECT_EQ(*snippet, (Snippet{"name", "text"}));
}

// One content that must be refused. The name becomes part of the gtest test name, so it has to be
// unique within the suite and made of letters, digits or underscores. The kind picks the struct to
// read into, and error is the complete chain text, not a fragment of it.
struct BadContent {
    const char* name;
    VaultItemKind kind;
    // Owns its characters, because host_with returns a temporary string that a plain pointer would
    // outlive.
    std::string text;
    const char* error;
};

// gtest finds this overload through the namespace of BadContent and prints the short case name in
// its messages. Without it, gtest would fall back to printing the bytes of the struct.
void PrintTo(const BadContent& c, std::ostream* out) { *out << c.name; }

// Turns a kind known at run time into the type argument deserialize needs. The lambda takes auto
// because each call yields a Result of a different struct; it drops the value and passes on only
// the error, which gives the branches one common return type.
Result<void> read_as(VaultItemKind kind, const JsonValue& value) {
    auto check = [](auto result) -> Result<void> {
        if (!result) return std::unexpected(result.error());
        return {};
    };
    switch (kind) {
        case VaultItemKind::SshHost:
            return check(deserialize<SshHost>(value));
        case VaultItemKind::SshHostGroup:
            return check(deserialize<SshHostGroup>(value));
        case VaultItemKind::SshIdentity:
            return check(deserialize<SshIdentity>(value));
        case VaultItemKind::SshKey:
            return check(deserialize<SshKey>(value));
        case VaultItemKind::SshKnownHost:
            return check(deserialize<SshKnownHost>(value));
        // Snippet shares this branch with the kinds that have no label above, so a case for
        // another kind needs its own label or its content would be read as a Snippet.
        default:
            return check(deserialize<Snippet>(value));
    }
}

class BadContentTest : public ::testing::TestWithParam<BadContent> {};

TEST_P(BadContentTest, FailsNamingTheProblem) {
    auto read = read_as(GetParam().kind, json(GetParam().text));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().chain_text(), GetParam().error);
}

const std::string kAuthKey = R"({"type":"Key","key_id":"0191a3b4-0000-7000-8000-00000000000a","username":"u"})";

// A missing key is reported against the object that lacks it: auth without username gives field
// `auth`, and a host without name gets no field prefix. A bad value names its own path, such as
// auth.identity_id. In port_forwards, an unknown kind is reported without the rule's position,
// while a missing or surplus target includes it, counted from zero: in RemoteForwardWithoutPort
// the first rule is valid and the second is not, hence port_forwards.1.
INSTANTIATE_TEST_SUITE_P(
    Contents, BadContentTest,
    ::testing::Values(
        BadContent{"PolicyNull", VaultItemKind::SshHost, host_with("companion_prompt_policy", "null"),
                   "field `companion_prompt_policy`: invalid type: null, expected variant identifier"},
        BadContent{"PolicyUnknown", VaultItemKind::SshHost, host_with("companion_prompt_policy", R"("Ask")"),
                   "field `companion_prompt_policy`: unknown variant, expected one of `ask`, `never`"},
        BadContent{"PortTooLarge", VaultItemKind::SshHost, host_with("port", "65536"),
                   "field `port`: invalid value: integer, expected u16"},
        BadContent{"PortNegative", VaultItemKind::SshHost, host_with("port", "-1"),
                   "field `port`: invalid value: integer, expected u16"},
        BadContent{"PortFraction", VaultItemKind::SshHost, host_with("port", "22.0"),
                   "field `port`: invalid type: floating point, expected u16"},
        BadContent{"PortText", VaultItemKind::SshHost, host_with("port", R"("22")"),
                   "field `port`: invalid type: string, expected u16"},
        BadContent{"HostNameMissing", VaultItemKind::SshHost,
                   R"({"hostname":"h","port":22,"auth":{"type":"Password","username":"u","password":"p"}})",
                   "missing field `name`"},
        BadContent{"AuthMissing", VaultItemKind::SshHost, R"({"name":"n","hostname":"h","port":22})",
                   "missing field `auth`"},
        BadContent{"AuthTypeMissing", VaultItemKind::SshHost, host_with("auth", R"({"username":"u","password":"p"})"),
                   "field `auth`: missing field `type`"},
        BadContent{"AuthTypeLowerCase", VaultItemKind::SshHost,
                   host_with("auth", R"({"type":"key","username":"u","key_id":"x"})"),
                   "field `auth`: unknown variant, expected one of `Identity`, `Password`, `Key`, `Agent`"},
        BadContent{"AgentWithoutUsername", VaultItemKind::SshHost, host_with("auth", R"({"type":"Agent"})"),
                   "field `auth`: missing field `username`"},
        BadContent{"JumpHostNotAnId", VaultItemKind::SshHost, host_with("jump_host_id", R"("bastion")"),
                   "field `jump_host_id`: invalid value: string, expected a UUID string"},
        BadContent{"AgentForwardingText", VaultItemKind::SshHost, host_with("agent_forwarding", R"("yes")"),
                   "field `agent_forwarding`: invalid type: string, expected a boolean"},
        BadContent{"ForwardKindUnknown", VaultItemKind::SshHost,
                   host_with("port_forwards", R"([{"kind":"L","bind_port":1,"target_host":"h","target_port":2}])"),
                   "field `port_forwards.kind`: unknown variant, expected one of `local`, `remote`, `dynamic`"},
        BadContent{
            "LocalForwardWithoutTarget", VaultItemKind::SshHost,
            host_with("port_forwards", R"([{"kind":"local","bind_port":1,"target_host":null,"target_port":null}])"),
            "field `port_forwards.0`: a local forward needs `target_host` and `target_port`"},
        BadContent{
            "RemoteForwardWithoutPort", VaultItemKind::SshHost,
            host_with("port_forwards",
                      R"([{"kind":"dynamic","bind_port":1080},{"kind":"remote","bind_port":1,"target_host":"h"}])"),
            "field `port_forwards.1`: a remote forward needs `target_host` and `target_port`"},
        BadContent{"DynamicForwardWithTarget", VaultItemKind::SshHost,
                   host_with("port_forwards", R"([{"kind":"dynamic","bind_port":1080,"target_port":80}])"),
                   "field `port_forwards.0`: a dynamic forward has no target"},
        BadContent{"AuthKeyWithoutUsername", VaultItemKind::SshHost,
                   host_with("auth", R"({"type":"Key","key_id":"0191a3b4-0000-7000-8000-00000000000a"})"),
                   "field `auth`: missing field `username`"},
        BadContent{"AuthIdentityBadUuid", VaultItemKind::SshHost,
                   host_with("auth", R"({"type":"Identity","identity_id":"not-a-uuid"})"),
                   "field `auth.identity_id`: invalid value: string, expected a UUID string"},
        BadContent{"GroupIdNumber", VaultItemKind::SshHost, host_with("group_id", "5"),
                   "field `group_id`: invalid type: integer, expected a UUID string"},
        BadContent{
            "GroupColorPurple", VaultItemKind::SshHostGroup, R"({"name":"g","color":"purple"})",
            "field `color`: unknown variant, expected one of `red`, `green`, `yellow`, `blue`, `magenta`, `cyan`"},
        BadContent{
            "GroupColorCapital", VaultItemKind::SshHostGroup, R"({"name":"g","color":"Red"})",
            "field `color`: unknown variant, expected one of `red`, `green`, `yellow`, `blue`, `magenta`, `cyan`"},
        BadContent{"KeyPublicKeyNull", VaultItemKind::SshKey,
                   R"({"name":"k","key_type":"ed25519","private_key":"P","public_key":null})",
                   "field `public_key`: invalid type: null, expected a string"},
        BadContent{"KeyTypeUnknown", VaultItemKind::SshKey, R"({"name":"k","key_type":"dsa","private_key":"P"})",
                   "field `key_type`: unknown variant, expected one of `ed25519`, `rsa2048`, `rsa4096`"},
        BadContent{"KeyEncryptedText", VaultItemKind::SshKey,
                   R"({"name":"k","key_type":"ed25519","private_key":"P","is_encrypted":"true"})",
                   "field `is_encrypted`: invalid type: string, expected a boolean"},
        BadContent{"KnownHostWithoutFingerprint", VaultItemKind::SshKnownHost,
                   R"({"hostname":"h","port":22,"key_type":"ssh-ed25519"})", "missing field `fingerprint`"},
        BadContent{"IdentityNameNull", VaultItemKind::SshIdentity, R"({"name":null,"username":"u"})",
                   "field `name`: invalid type: null, expected a string"},
        BadContent{"ContentString", VaultItemKind::Snippet, R"("text")",
                   "invalid type: string, expected struct Snippet"},
        BadContent{"ContentNumber", VaultItemKind::SshHost, "5", "invalid type: integer, expected struct SshHost"},
        BadContent{"ContentNull", VaultItemKind::SshKnownHost, "null",
                   "invalid type: null, expected struct SshKnownHost"}),
    [](const auto& info) { return std::string(info.param.name); });

// The single key names the variant and null stands for its absent payload. Writing gives a plain
// string, as the magenta dump above shows, so this form does not come back out.
TEST(VaultTypesTest, EnumAcceptsSingleKeyObjectWithNull) {
    auto group = deserialize<SshHostGroup>(json(R"({"name":"g","color":{"cyan":null}})"));
    ASSERT_TRUE(group) << group.error().chain_text();
    EXPECT_EQ(group->color, HostGroupColor::Cyan);
}

// Pins the tag texts and the order of both lists, so renaming or reordering an entry fails here.
// Parsing a tag is case-sensitive: ssh_known_host is found and SSH_HOST is not.
TEST(VaultTypesTest, KindTagsAndColourOrder) {
    std::vector<std::string> tags;
    for (VaultItemKind kind : kVaultItemKinds) tags.push_back(fmt::format("{}", kind));
    EXPECT_EQ(tags, (std::vector<std::string>{"ssh_host", "ssh_host_group", "ssh_identity", "ssh_key", "ssh_known_host",
                                              "snippet", "user_preferences"}));
    EXPECT_EQ(*parse_vault_item_kind("ssh_known_host"), VaultItemKind::SshKnownHost);
    EXPECT_FALSE(parse_vault_item_kind("SSH_HOST"));
    std::vector<std::string> colors;
    // Spelling out the iterator type checks that HostGroupColorIter itself supports comparison,
    // increment and dereference.
    for (HostGroupColorIter it = kHostGroupColors.begin(); it != kHostGroupColors.end(); ++it) {
        colors.emplace_back(to_string(*it));
    }
    EXPECT_EQ(colors, (std::vector<std::string>{"red", "green", "yellow", "blue", "magenta", "cyan"}));
}

}  // namespace
}  // namespace quorvane::services::vault::types
