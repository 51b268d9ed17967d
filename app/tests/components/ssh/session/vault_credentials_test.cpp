// Credentials and trusted host keys of an SSH tab from the vault's items.

#include "quorvane/components/ssh/session/vault_credentials.hpp"

#include <gtest/gtest.h>

#include "quorvane_testing/scoped_env.hpp"
#include "vault_item_ids.hpp"

// The designated initializers here name only the members a case sets; the others keep their defaults on purpose.
// GCC 12 warns about every member a C++ designated initializer leaves out (it does not for C, nor does Clang).
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane::components::ssh::session {
namespace {

using namespace vault_item_ids;

// One overload for each login form lets a table row name just its auth value. Host name and port
// are fillers, since the cases compare credentials or error text.
SshHost host_with(SshHostAuth::Identity auth) { return SshHost{.hostname = "h", .port = 22, .auth = {auth}}; }
SshHost host_with(SshHostAuth::Password auth) { return SshHost{.hostname = "h", .port = 22, .auth = {auth}}; }
SshHost host_with(SshHostAuth::Key auth) { return SshHost{.hostname = "h", .port = 22, .auth = {auth}}; }

// Each row is resolved against the same two lists, and a row's expected variant decides which half
// of the loop body checks it: error text, or credentials field by field.
TEST(ResolveAuthFromItemsTest, EachLoginFormResolvesOrFailsWithTheResolutionText) {
    // The second key has no passphrase, so a login that uses it must carry nullopt there, not an
    // empty text.
    const std::vector<VaultItem<SshKey>> keys = {
        {item_id(1), SshKey{.name = "k1", .private_key = "PRIVATE-1", .passphrase = "phrase-1"}},
        {item_id(2), SshKey{.name = "k2", .private_key = "PRIVATE-2"}},
    };
    // Item 10 has both a password and a key: the key decides the login form, and the password
    // travels along as `profile_passphrase` beside the key's own passphrase. Item 13 names key 99,
    // which is not in `keys`, so the identity is found and the lookup fails one step later, with
    // the key's error.
    const std::vector<VaultItem<SshIdentity>> identities = {
        {item_id(10),
         SshIdentity{.name = "key+pw", .username = "alice", .password = "profile-phrase", .key_id = item_id(1)}},
        {item_id(11), SshIdentity{.name = "pw", .username = "bob", .password = "secret"}},
        {item_id(12), SshIdentity{.name = "empty", .username = "carol"}},
        {item_id(13), SshIdentity{.name = "dangling", .username = "dave", .key_id = item_id(99)}},
    };
    struct Case {
        std::string name;
        SshHost host;
        std::variant<qssh::Credentials, std::string> expected;  // credentials, or the error text
    };
    // In a direct key reference the user comes from the host ("ops"); through an identity it comes
    // from the identity. So item 10 leads to user "alice", then to key 1 with "PRIVATE-1" and
    // "phrase-1".
    const std::vector<Case> cases = {
        {"inline password", host_with(SshHostAuth::Password{"root", "pw"}),
         qssh::Credentials{qssh::Credentials::Password{"root", "pw"}}},
        {"key reference", host_with(SshHostAuth::Key{item_id(2), "ops"}),
         qssh::Credentials{qssh::Credentials::Key{"ops", "PRIVATE-2", std::nullopt, std::nullopt}}},
        {"identity with key and passphrase", host_with(SshHostAuth::Identity{item_id(10)}),
         qssh::Credentials{qssh::Credentials::Key{"alice", "PRIVATE-1", "phrase-1", "profile-phrase"}}},
        {"identity with password", host_with(SshHostAuth::Identity{item_id(11)}),
         qssh::Credentials{qssh::Credentials::Password{"bob", "secret"}}},
        {"identity with neither", host_with(SshHostAuth::Identity{item_id(12)}),
         "SSH identity " + item_id(12).to_string() + " has no password or key"},
        {"missing identity", host_with(SshHostAuth::Identity{item_id(50)}),
         "SSH identity reference " + item_id(50).to_string() + " was not found"},
        {"missing key", host_with(SshHostAuth::Key{item_id(60), "ops"}),
         "SSH key reference " + item_id(60).to_string() + " was not found"},
        {"identity naming a missing key", host_with(SshHostAuth::Identity{item_id(13)}),
         "SSH key reference " + item_id(99).to_string() + " was not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto resolved = resolve_auth_from_items(c.host, identities, keys);
        if (const auto* error = std::get_if<std::string>(&c.expected)) {
            ASSERT_FALSE(resolved);
            EXPECT_EQ(resolved.error().message(), *error);
            // The expected text is built with the same `to_string`, so equality alone would not
            // notice upper-case ids. The ids begin with byte 0xAB and the fixed words contain no
            // capital A to F, so a hit here can come only from an id.
            EXPECT_EQ(error->find_first_of("ABCDEF"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(resolved) << resolved.error().message();
        const auto& expected = std::get<qssh::Credentials>(c.expected);
        // The alternatives must match before the fields are read, because `std::get` on another
        // alternative throws. The else branch below relies on the table expecting only Password or
        // Key credentials.
        ASSERT_EQ(resolved->value.index(), expected.value.index());
        if (const auto* password = std::get_if<qssh::Credentials::Password>(&expected.value)) {
            const auto& got = std::get<qssh::Credentials::Password>(resolved->value);
            EXPECT_EQ(got.user, password->user);
            EXPECT_EQ(got.password, password->password);
        } else {
            const auto& key = std::get<qssh::Credentials::Key>(expected.value);
            const auto& got = std::get<qssh::Credentials::Key>(resolved->value);
            EXPECT_EQ(got.user, key.user);
            EXPECT_EQ(got.private_key, key.private_key);
            EXPECT_EQ(got.passphrase, key.passphrase);
            EXPECT_EQ(got.profile_passphrase, key.profile_passphrase);
        }
    }
    // The lookup's copies are wiped, never the caller's items.
    EXPECT_EQ(keys[0].content.private_key, "PRIVATE-1");
    // This is item 11, which the "identity with password" row resolved; `keys[0]` above was used
    // by the row for item 10.
    EXPECT_EQ(identities[1].content.password, std::optional<std::string>("secret"));
}

TEST(KnownHostsFromItemsTest, EveryItemInOrder) {
    // The hosts are deliberately out of alphabetical order, "b.example" before "a.example", so a
    // sorted result would fail. Port 2222 shows that a port other than 22 is carried over.
    const std::vector<VaultItem<SshKnownHost>> items = {
        {item_id(1), SshKnownHost{"b.example", 2222, "ssh-ed25519", "SHA256:bbb"}},
        {item_id(2), SshKnownHost{"a.example", 22, "rsa-sha2-512", "SHA256:aaa"}},
    };
    auto known = known_hosts_from_items(items);
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(known[0].host, "b.example");
    EXPECT_EQ(known[0].port, 2222);
    EXPECT_EQ(known[0].key_type, "ssh-ed25519");
    EXPECT_EQ(known[0].fingerprint, "SHA256:bbb");
    EXPECT_EQ(known[1].host, "a.example");
    EXPECT_EQ(known[1].key_type, "rsa-sha2-512");
}

// The agent's keys are the agent's: the login carries only the user and the agent's socket as this program's
// environment names it when the session starts, or none, which the login reports as no agent running.
TEST(ResolveAuthFromItemsTest, AnAgentLoginTakesTheSocketOfTheEnvironment) {
    const SshHost host{.hostname = "h", .port = 22, .auth = {SshHostAuth::Agent{"erin"}}};
    // The cast gives both list elements the type `const char*`; with a bare `nullptr` the list's
    // type could not be deduced.
    for (const char* socket : {"/run/user/1000/agent.sock", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(socket ? socket : "no agent");
        // The variable must be in place before the call below, which takes the socket from it.
        // `env` lives for one pass, so each pass sets up its own environment.
        quorvane_testing::ScopedEnv env("SSH_AUTH_SOCK", socket);
        auto resolved = resolve_auth_from_items(host, {}, {});
        // A missing socket is not a resolution error: the login still resolves, with `socket` as
        // nullopt.
        ASSERT_TRUE(resolved) << resolved.error().message();
        const auto* agent = std::get_if<qssh::Credentials::Agent>(&resolved->value);
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(agent->user, "erin");
        EXPECT_EQ(agent->socket, socket ? std::optional<std::string>(socket) : std::nullopt);
    }
}

}  // namespace
}  // namespace quorvane::components::ssh::session
