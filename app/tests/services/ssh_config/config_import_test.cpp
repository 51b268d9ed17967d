// The review of a real configuration with real key files (made by ssh-keygen), and the vault changes an import of
// some of its aliases makes: keys once each, hosts with their logins, jump hosts chained through ProxyJump hops.

#include "quorvane/services/ssh_config/config_import.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::services::ssh_config {
namespace {

namespace types = services::vault::types;
using services::vault::VaultMutation;
using types::SshHost;
using types::SshHostAuth;
using types::Uuid;

// Each test runs against a fresh temporary directory that stands in for the home directory, so
// `~/.ssh/...` in the config resolves to key files made there. The context's user name, alice, is
// the login for hosts whose entry has no `User`.
class ConfigImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-config-import-");
        ASSERT_TRUE(dir);
        dir_.emplace(std::move(*dir));
        context_ = LocalContext{dir_->path(), "alice"};
        // The directory has to exist before ssh-keygen and `write_file` put files into it.
        std::filesystem::create_directories(ssh());
        keygen("id_plain", "");
        keygen("id_sealed", "secret words");
        // Nothing creates `id_missing`, so web must fall through to its second `IdentityFile`. web
        // and deep share `id_plain`, deep has no `HostName`, and bastion stands after the hosts
        // that jump through it.
        quorvane_testing::write_file(ssh() / "config", R"(Host web
    HostName web.example.com
    User deploy
    IdentityFile ~/.ssh/id_missing
    IdentityFile ~/.ssh/id_plain
    ForwardAgent yes
    LocalForward 8080 localhost:80
Host db
    HostName 10.0.0.5
    ProxyJump bastion
    IdentityFile ~/.ssh/id_sealed
Host deep
    ProxyJump ops@gateway.example:2200,bastion
    IdentityFile ~/.ssh/id_plain
Host bastion
    HostName bastion.example.com
    User jump
)");
    }

    // An empty passphrase gives an unencrypted key. Passing `-N` in both cases keeps ssh-keygen
    // from prompting. The helper returns void because `ASSERT_TRUE` leaves the function with a
    // bare return.
    void keygen(const std::string& name, const std::string& passphrase) {
        ASSERT_TRUE(quorvane_testing::run_program(
            {"ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-C", "", "-f", (ssh() / name).string()}));
    }
    std::filesystem::path ssh() const { return dir_->path() / ".ssh"; }

    // `in_vault` lists the aliases to be treated as already stored. A failed read is recorded with
    // `EXPECT_TRUE`, since a function that returns a value cannot use `ASSERT_TRUE`, and the
    // caller then gets an empty review.
    ConfigReview review(const std::vector<std::string>& in_vault = {}) {
        auto read = prepare_ssh_config_review(ssh() / "config", kDefaultConfigLabel, context_, in_vault);
        EXPECT_TRUE(read) << read.error().chain_text();
        return read ? std::move(*read) : ConfigReview{};
    }

    // Rows are chosen by index, so tests look them up by alias instead of relying on the order of
    // the file. An unknown alias fails the test, though 0 is still returned.
    static std::size_t row_of(const ConfigReview& review, const std::string& alias) {
        for (std::size_t i = 0; i < review.hosts.size(); ++i) {
            if (review.hosts[i].host.alias == alias) return i;
        }
        ADD_FAILURE() << alias;
        return 0;
    }

    // The hosts among the changes, by name.
    static std::map<std::string, SshHost> hosts_of(const ConfigImport& import) {
        std::map<std::string, SshHost> hosts;
        for (const auto& change : import.changes) {
            // `std::get` throws on any other kind of change, so this also checks that an import
            // consists of upserts alone.
            const auto& upsert = std::get<VaultMutation::Upsert>(change.change);
            if (upsert.kind != types::VaultItemKind::SshHost) continue;
            auto host = types::deserialize<SshHost>(upsert.content);
            EXPECT_TRUE(host);
            // Hosts with the same name would collapse into one entry, so the map's size counts
            // distinct names.
            hosts[host->name] = *host;
        }
        return hosts;
    }

    std::optional<quorvane_testing::TempDir> dir_;
    LocalContext context_;
};

TEST_F(ConfigImportTest, TheReviewNamesEachHostsLoginAndWhatWasNotRead) {
    const ConfigReview r = review({"bastion"});
    ASSERT_EQ(r.hosts.size(), 4u);
    // Three hosts have a usable key, but web and deep name the same file: `id_plain` and
    // `id_sealed` make two.
    ASSERT_EQ(r.keys.size(), 2u) << "each key file is read once";
    const ConfigHostRow& web = r.hosts[row_of(r, "web")];
    EXPECT_EQ(resolved_summary(r, web),
              "deploy@web.example.com:22 · key ~/.ssh/id_plain · agent forwarding · 1 forward");
    EXPECT_EQ(web.notes, (std::vector<std::string>{"~/.ssh/id_missing: not found"}));
    // With no `HostName` or `User`, the alias serves as the address and the context's alice as the
    // login; the hops keep their `ProxyJump` order.
    EXPECT_EQ(resolved_summary(r, r.hosts[row_of(r, "deep")]),
              "alice@deep:22 · key ~/.ssh/id_plain · via ops@gateway.example:2200, bastion");
    // A row's `key` is an optional index into the review's `keys`, not the key itself.
    EXPECT_TRUE(r.keys[*r.hosts[row_of(r, "db")].key].data.is_encrypted);
    EXPECT_TRUE(r.hosts[row_of(r, "bastion")].in_vault);
    EXPECT_FALSE(web.in_vault);
}

TEST_F(ConfigImportTest, ChosenHostsBringTheirKeysAndJumpHosts) {
    const ConfigReview r = review();
    services::vault::VaultItems vault;
    // bastion is deliberately not chosen: it has to come in as a hop of db and deep. The second
    // member, the passphrases, starts empty.
    ConfigImportChoice choice{{row_of(r, "web"), row_of(r, "db"), row_of(r, "deep")}, {}};
    EXPECT_EQ(keys_needing_passphrase(r, choice.rows), (std::vector<std::size_t>{*r.hosts[row_of(r, "db")].key}));

    // Without the passphrase the sealed key stays out and db logs in with the agent.
    auto imported = build_ssh_config_import(r, choice, vault, "alice");
    ASSERT_TRUE(imported) << imported.error().chain_text();
    EXPECT_EQ(imported->keys, 1u);
    EXPECT_EQ(imported->hosts, 6u) << "web, db, deep, and the hops bastion, ops@gateway.example:2200 and bastion "
                                      "reached through it";
    auto hosts = hosts_of(*imported);
    // Jump hosts are linked by id, which `hosts_of` drops, so this second map turns an id back
    // into a name.
    std::map<Uuid, std::string> names;
    for (const auto& change : imported->changes) {
        const auto& upsert = std::get<VaultMutation::Upsert>(change.change);
        if (upsert.kind == types::VaultItemKind::SshHost) names[*upsert.id] = upsert.content["name"].get<std::string>();
    }
    EXPECT_EQ(hosts["db"].auth, (SshHostAuth{SshHostAuth::Agent{"alice"}}));
    EXPECT_EQ(names[*hosts["db"].jump_host_id], "bastion");
    // deep goes through the gateway, then bastion; db's bastion stays direct, as it is in the file.
    EXPECT_EQ(names[*hosts["deep"].jump_host_id], "bastion via ops@gateway.example:2200");
    EXPECT_EQ(names[*hosts["bastion via ops@gateway.example:2200"].jump_host_id], "ops@gateway.example:2200");
    EXPECT_EQ(hosts["bastion via ops@gateway.example:2200"].hostname, "bastion.example.com");
    EXPECT_FALSE(hosts["bastion"].jump_host_id);
    EXPECT_FALSE(hosts["ops@gateway.example:2200"].jump_host_id);
    EXPECT_EQ(hosts["ops@gateway.example:2200"].hostname, "gateway.example");
    EXPECT_EQ(hosts["ops@gateway.example:2200"].port, 2200);
    EXPECT_EQ(hosts["ops@gateway.example:2200"].auth, (SshHostAuth{SshHostAuth::Agent{"ops"}}));
    EXPECT_TRUE(hosts["web"].agent_forwarding);
    ASSERT_EQ(hosts["web"].port_forwards.size(), 1u);
    const auto* web_key = std::get_if<SshHostAuth::Key>(&hosts["web"].auth.value);
    ASSERT_NE(web_key, nullptr);
    EXPECT_EQ(web_key->username, "deploy");
    // web and deep were reviewed with the same key file, so both must refer to the same id.
    EXPECT_EQ(std::get<SshHostAuth::Key>(hosts["deep"].auth.value).key_id, web_key->key_id) << "one key item";

    // A wrong passphrase is refused; the right one brings the sealed key with it.
    choice.passphrases[*r.hosts[row_of(r, "db")].key] = "wrong";
    // One wrong passphrase fails the whole import, unlike a missing one, which only leaves the key
    // out.
    auto refused = build_ssh_config_import(r, choice, vault, "alice");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The passphrase does not open ~/.ssh/id_sealed");
    choice.passphrases[*r.hosts[row_of(r, "db")].key] = "secret words";
    imported = build_ssh_config_import(r, choice, vault, "alice");
    ASSERT_TRUE(imported) << imported.error().chain_text();
    EXPECT_EQ(imported->keys, 2u);
    // With the sealed key opened, db's login changes from the agent to that key.
    EXPECT_TRUE(std::holds_alternative<SshHostAuth::Key>(hosts_of(*imported)["db"].auth.value));
}

TEST_F(ConfigImportTest, AHopTheVaultHoldsIsLinkedNotWrittenAgain) {
    const ConfigReview r = review({"bastion"});
    services::vault::VaultItems vault;
    SshHost bastion;
    bastion.name = "bastion";
    bastion.hostname = "bastion.example.com";
    const Uuid bastion_id = Uuid::new_v7();
    vault.ssh_hosts.push_back({bastion_id, bastion});
    // Only db is chosen and no passphrase is given, so its sealed key stays out and its jump host
    // is what matters here.
    auto imported = build_ssh_config_import(r, {{row_of(r, "db")}, {}}, vault, "alice");
    ASSERT_TRUE(imported);
    auto hosts = hosts_of(*imported);
    // db is the one host written; its link must carry the id the vault already had for bastion,
    // not a new one.
    EXPECT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts["db"].jump_host_id, bastion_id);
}

}  // namespace
}  // namespace quorvane::services::ssh_config
