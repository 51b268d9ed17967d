// A key pasted in the key dialog's Import tab, sealed with its passphrase, logs a saved host in against a real sshd on
// loopback: the key as ssh-keygen wrote it and as pasting leaves it (its lines joined among others), whether the host
// names the key or a profile on the key with the passphrase.

#include <gtest/gtest.h>

#include <memory>

#include "quorvane/components/ssh/session/exec_capture.hpp"
#include "quorvane/components/ssh/session/exec_config.hpp"
#include "quorvane/components/ssh/session/vault_credentials.hpp"
#include "quorvane/screens/app/keychain/key_dialog.hpp"
#include "quorvane_core/ssh/execute.hpp"
#include "quorvane_testing/key_texts.hpp"
#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/sshd_fixture.hpp"
#include "vault_fixture.hpp"

namespace quorvane::screens::app::hosts {
namespace {

namespace types = services::vault::types;
namespace session = components::ssh::session;
using types::SshHost;
using types::SshHostAuth;
using types::SshIdentity;
using types::SshKnownHost;
using types::VaultItemKind;

class ImportedKeyLoginTest : public services::vault::testing::VaultFixture {
protected:
    static void SetUpTestSuite() {
        auto started = quorvane_testing::SshdFixture::start();
        ASSERT_TRUE(started) << started.error().chain_text();
        sshd_ = std::move(*started);
    }
    static void TearDownTestSuite() { sshd_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sshd_) << "sshd did not start";
        VaultFixture::SetUp();
    }

    types::Uuid put(VaultItemKind kind, types::JsonValue content) {
        std::vector<services::vault::VaultMutation> batch{
            services::vault::VaultMutation::upsert(kind, std::nullopt, std::move(content))};
        auto done = services::vault::mutate_vault(app(), batch);
        EXPECT_TRUE(done) << done.error().chain_text();
        return *std::get<services::vault::VaultMutation::Upsert>(batch[0].change).id;
    }

    // Pasted in the Import tab with `passphrase` and saved, as the user does it.
    std::optional<types::Uuid> import_key(const std::string& text, const std::string& passphrase) {
        const keychain::KeyDialogWork work = keychain::KeyDialogWork::background();
        auto dialog = keychain::new_key_dialog(std::nullopt);
        keychain::change_mode(app(), dialog, keychain::KeyDialogMode::Import);
        keychain::change_name(app(), dialog, "deploy key");
        keychain::change_passphrase(app(), dialog, passphrase);
        keychain::change_private_key(app(), dialog, work, text);
        test_app_->run_until_parked();
        EXPECT_TRUE(dialog->preview.public_key) << "the dialog did not read the key";
        return test_app_->block_on(app().spawn(keychain::save_key(app(), dialog, work)));
    }

    // Opens a connection with the host's saved login, as a tab does, and runs one command on it.
    quorvane_core::Result<std::string> log_in(const SshHost& host) {
        const auto& items = services::vault::vault_items(app());
        auto credentials = session::resolve_auth_from_items(host, items.ssh_identities, items.ssh_keys);
        if (!credentials) return std::unexpected(credentials.error());
        auto config = session::core_exec_config(host.hostname, host.port, std::move(*credentials),
                                                session::known_hosts_from_items(items.ssh_known_hosts));
        config.open_shell = false;
        auto ran = quorvane_core::ssh::execute(std::move(config), {"echo logged_in_$((40+2))", {}},
                                               std::chrono::steady_clock::now() + std::chrono::seconds(30));
        if (!ran) return std::unexpected(ran.error());
        return session::RemoteExecOutput::from(std::move(*ran)).stdout_text;
    }

    inline static std::unique_ptr<quorvane_testing::SshdFixture> sshd_;
};

TEST_F(ImportedKeyLoginTest, APastedKeySealedWithItsPassphraseLogsInByTheKeyAndThroughAProfile) {
    // Made by ssh-keygen (Ed25519, sealed with bcrypt_pbkdf) and authorized on the server.
    auto key_file = sshd_->make_client_key("ed25519", "pw");
    ASSERT_TRUE(key_file) << key_file.error().chain_text();
    put(VaultItemKind::SshKnownHost,
        types::to_content_value(
            SshKnownHost{sshd_->host(), sshd_->port(), sshd_->host_key_type(), sshd_->host_key_fingerprint()}));
    for (const auto& layout : quorvane_testing::pasted_key_layouts(*key_file)) {
        SCOPED_TRACE(layout.name);
        const auto key_id = import_key(layout.text, "pw");
        ASSERT_TRUE(key_id) << "the key was not saved";
        const auto profile_id =
            put(VaultItemKind::SshIdentity, types::to_content_value(SshIdentity{"ops", sshd_->user(), "pw", *key_id}));

        struct Login {
            const char* name;
            SshHostAuth auth;
        };
        const Login logins[] = {
            {"the key with its own passphrase", {SshHostAuth::Key{*key_id, sshd_->user()}}},
            {"a profile on the key with the passphrase", {SshHostAuth::Identity{profile_id}}},
        };
        for (const Login& login : logins) {
            SCOPED_TRACE(login.name);
            SshHost host;
            host.name = "fixture";
            host.hostname = sshd_->host();
            host.port = sshd_->port();
            host.auth = login.auth;
            auto output = log_in(host);
            ASSERT_TRUE(output) << output.error().chain_text();
            EXPECT_NE(output->find("logged_in_42"), std::string::npos) << *output;
        }
    }
    // The server logged each of them as a public-key login (its log line may trail the command's output).
    const std::string accepted = "Accepted publickey for " + sshd_->user() + " ";
    const auto publickey_logins = [&] {
        const std::string log = sshd_->log();
        std::size_t count = 0;
        for (auto at = log.find(accepted); at != std::string::npos; at = log.find(accepted, at + 1)) ++count;
        return count;
    };
    const std::size_t expected = 2 * quorvane_testing::pasted_key_layouts(*key_file).size();
    quorvane_testing::poll_until([&] { return publickey_logins() == expected; }, std::chrono::seconds(5),
                                 std::chrono::milliseconds(20));
    EXPECT_EQ(publickey_logins(), expected) << sshd_->log();
}

}  // namespace
}  // namespace quorvane::screens::app::hosts
