/*
 * Tests the conversions between a stored SSH host and the text values of its form, with neither a
 * window nor a vault. initial_host_values fills the form from a stored host or from nothing, and
 * host_from_values turns the values back into a host or an error; several tests run both in turn
 * and change values in between. The second argument of host_from_values is the host being edited,
 * or nullopt for a new one, and supplies the system, icon and prompt policy.
 */
#include "quorvane/screens/app/hosts/host_form.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::screens::app::hosts {
namespace {

using quorvane_core::Uuid;
using services::vault::types::SshCompanionPromptPolicy;
using services::vault::types::SshHost;
using services::vault::types::SshHostAuth;
using services::vault::types::VaultItem;

// The digits may have one leading plus and leading zeros, but no spaces, and must be ASCII. The
// two oversized texts also guard against narrowing: cut to 16 bits, 65536 would become a refused
// 0, but 99999999999 would become 59391 and pass.
TEST(PortRule, AcceptsOneTo65535AsTypedAndSavesEmptyAs22) {
    struct Case {
        std::string text;
        bool valid;
        std::uint16_t saved;  // what a valid text saves
    };
    const std::vector<Case> cases = {
        {"", true, 22},         {"22", true, 22},          {"+22", true, 22},  {"00022", true, 22}, {"1", true, 1},
        {"65535", true, 65535}, {"0", false, 0},           {"+0", false, 0},   {"00", false, 0},    {"+", false, 0},
        {"-22", false, 0},      {"65536", false, 0},       {"2 2", false, 0},  {" 22", false, 0},   {"22 ", false, 0},
        {"ssh", false, 0},      {"99999999999", false, 0}, {"++22", false, 0}, {"２２", false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_port_text(c.text), c.valid) << '"' << c.text << '"';
        if (!c.valid) continue;
        HostFormValues values;
        values.port = c.text;
        auto saved = host_from_values(values, std::nullopt);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->port, c.saved) << '"' << c.text << '"';
    }
}

// Texts match exactly and in lower case; empty or unknown text, such as "Key" with a capital,
// falls back to Password.
TEST(HostAuthModeText, ReadsBackAndDefaultsToPassword) {
    EXPECT_EQ(host_auth_mode_from_text("profile"), HostAuthMode::Profile);
    EXPECT_EQ(host_auth_mode_from_text("key"), HostAuthMode::Key);
    EXPECT_EQ(host_auth_mode_from_text("password"), HostAuthMode::Password);
    EXPECT_EQ(host_auth_mode_from_text(""), HostAuthMode::Password);
    EXPECT_EQ(host_auth_mode_from_text("Key"), HostAuthMode::Password);
    for (const auto mode : {HostAuthMode::Profile, HostAuthMode::Password, HostAuthMode::Key, HostAuthMode::Agent}) {
        EXPECT_EQ(host_auth_mode_from_text(to_text(mode)), mode);
    }
}

// Port 2222 and policy Never differ from the 22 and Ask a new host gets, so a value lost on the
// way shows up. The ids are fresh on each call, so a test must compare against the copy it kept.
SshHost stored_host() {
    SshHost host;
    host.name = "web";
    host.hostname = "web.example";
    host.port = 2222;
    host.os = "ubuntu";
    host.icon = "ubuntu";
    host.companion_prompt_policy = SshCompanionPromptPolicy::Never;
    host.group_id = Uuid::new_v7();
    host.auth.value = SshHostAuth::Key{Uuid::new_v7(), "deploy"};
    return host;
}

// The last argument picks the login mode of a new host only: true gives Profile, false Password.
// An edited host keeps its own mode, here Key, although true is passed.
TEST(InitialHostValues, NewAndEditedHosts) {
    const Uuid preset = Uuid::new_v7();
    EXPECT_EQ(initial_host_values(std::nullopt, std::nullopt, true).auth_mode, HostAuthMode::Profile);
    EXPECT_EQ(initial_host_values(std::nullopt, std::nullopt, false).auth_mode, HostAuthMode::Password);
    EXPECT_EQ(initial_host_values(std::nullopt, preset, false).group, preset.to_string());

    const VaultItem<SshHost> edited{Uuid::new_v7(), stored_host()};
    const HostFormValues values = initial_host_values(edited, preset, true);
    EXPECT_EQ(values.group, edited.content.group_id->to_string()) << "the host's own group wins over the preset";
    EXPECT_EQ(values.port, "2222");
    EXPECT_EQ(values.auth_mode, HostAuthMode::Key);
    EXPECT_EQ(values.username, "deploy");
    EXPECT_EQ(values.key, std::get<SshHostAuth::Key>(edited.content.auth.value).key_id.to_string());

    // The preset group is a fallback, used for an edited host that has no group of its own.
    VaultItem<SshHost> ungrouped = edited;
    ungrouped.content.group_id.reset();
    EXPECT_EQ(initial_host_values(ungrouped, preset, true).group, preset.to_string());
}

TEST(HostFromValues, TrimsKeepsPasswordAndCarriesDetectedSystemOnlyForTheSameEndpoint) {
    const SshHost edited = stored_host();
    HostFormValues values = initial_host_values(VaultItem<SshHost>{Uuid::new_v7(), edited}, std::nullopt, false);
    values.name = "  web 2 ";
    // The stored address with spaces around it must count as unchanged, so trimming has to come
    // before the comparison that decides whether system and icon are kept.
    values.address = " web.example ";
    values.auth_mode = HostAuthMode::Password;
    values.username = " root ";
    // Spaces can be part of a password, so this one must be saved exactly as typed.
    values.password = "  secret  ";
    auto saved = host_from_values(values, edited);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "web 2");
    EXPECT_EQ(saved->hostname, "web.example");
    EXPECT_EQ(saved->os, edited.os);
    EXPECT_EQ(saved->icon, edited.icon);
    EXPECT_EQ(saved->companion_prompt_policy, SshCompanionPromptPolicy::Never);
    EXPECT_EQ(saved->group_id, edited.group_id);
    EXPECT_EQ(saved->auth, (SshHostAuth{SshHostAuth::Password{"root", "  secret  "}}));

    // Each pair changes one half of web.example:2222. Either change may mean another machine, so
    // what was detected on the old one is dropped.
    for (const auto& [address, port] :
         std::vector<std::pair<std::string, std::string>>{{"other", "2222"}, {"web.example", "22"}}) {
        values.address = address;
        values.port = port;
        auto moved = host_from_values(values, edited);
        ASSERT_TRUE(moved);
        EXPECT_FALSE(moved->os) << address << ':' << port;
        EXPECT_FALSE(moved->icon) << address << ':' << port;
    }

    HostFormValues fresh;
    fresh.name = "n";
    fresh.address = "a";
    auto created = host_from_values(fresh, std::nullopt);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->companion_prompt_policy, SshCompanionPromptPolicy::Ask);
    EXPECT_EQ(created->port, 22);
    EXPECT_FALSE(created->group_id);
}

// The key text is unreadable throughout, yet only Key mode fails because of it; Profile mode fails
// for its missing identity and succeeds once that is set.
TEST(HostFromValues, OnlyTheChosenModesLoginAndUnreadableChoicesFail) {
    HostFormValues values;
    values.username = "u";
    values.password = "p";
    values.key = "not-an-id";
    values.auth_mode = HostAuthMode::Key;
    auto key = host_from_values(values, std::nullopt);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().message(), "Select a saved key.");
    values.auth_mode = HostAuthMode::Profile;
    auto profile = host_from_values(values, std::nullopt);
    ASSERT_FALSE(profile);
    EXPECT_EQ(profile.error().message(), "Select a saved profile.");

    const Uuid identity = Uuid::new_v7();
    values.identity = identity.to_string();
    auto chosen = host_from_values(values, std::nullopt);
    ASSERT_TRUE(chosen);
    // Username and password are still filled in, but an Identity login stores only the id.
    EXPECT_EQ(chosen->auth, (SshHostAuth{SshHostAuth::Identity{identity}}));
    // An unreadable group does not fail the save as a login choice does; the host is saved without
    // a group.
    values.group = "garbage";
    EXPECT_FALSE(host_from_values(values, std::nullopt)->group_id);
}

TEST(HostFromValues, AgentLoginJumpHostAndForwardsRoundTrip) {
    const Uuid bastion = Uuid::new_v7();
    SshHost stored = stored_host();
    stored.auth.value = SshHostAuth::Agent{"ops"};
    stored.jump_host_id = bastion;
    stored.agent_forwarding = true;
    stored.port_forwards = {services::vault::types::PortForward{services::vault::types::PortForwardKind::Local,
                                                                "127.0.0.1", 8080, "db", 5432}};
    HostFormValues values = initial_host_values(VaultItem<SshHost>{Uuid::new_v7(), stored}, std::nullopt, false);
    EXPECT_EQ(values.auth_mode, HostAuthMode::Agent);
    EXPECT_EQ(values.username, "ops");
    EXPECT_EQ(values.jump_host, bastion.to_string());
    EXPECT_TRUE(values.agent_forwarding);
    auto saved = host_from_values(values, stored);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, stored);

    // A rule still being typed is saved after the others; one that does not read is refused with its reason.
    values.forward_draft = " D 1080 ";
    saved = host_from_values(values, stored);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->port_forwards.size(), 2u);
    EXPECT_EQ(services::vault::types::describe(saved->port_forwards[1]), "D 127.0.0.1:1080");
    // This rule names the listening port but not the host and port to forward to.
    values.forward_draft = "L 8080";
    EXPECT_EQ(host_from_values(values, stored).error().message(),
              "Write a local forward as [bind_address:]port:host:hostport");

    // No jump host, and forwarding off, when the form says so.
    values.forward_draft.clear();
    values.jump_host.clear();
    values.agent_forwarding = false;
    // `stored` still has a jump host and forwarding on, so this shows that the form's values win
    // over the edited host's.
    saved = host_from_values(values, stored);
    EXPECT_FALSE(saved->jump_host_id);
    EXPECT_FALSE(saved->agent_forwarding);
}

}  // namespace
}  // namespace quorvane::screens::app::hosts
