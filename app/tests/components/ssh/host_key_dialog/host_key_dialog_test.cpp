// What "Accept & Save" does to the vault: the decision goes to the session first, then the key is stored trimmed,
// replacing the known host of the same hostname, port and key type (the RSA signature names count as one type) or
// added beside the others.

#include "quorvane/components/ssh/host_key_dialog/host_key_dialog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane/services/vault/vault.hpp"
#include "vault_fixture.hpp"

namespace quorvane::components::ssh::host_key_dialog {
namespace {

using services::vault::types::SshHost;
using services::vault::types::SshHostAuth;
using services::vault::types::SshKnownHost;
using services::vault::types::VaultItem;
using services::vault::types::VaultItemKind;

// Drives the dialog's accept path directly on an object built here, and compares what the vault
// holds afterwards with a literal list.
class AcceptAndSaveTest : public services::vault::testing::VaultFixture {
protected:
    // Stores one known host and returns its id. The mutation is passed without an id and the
    // vault's choice is read back from the same batch entry, which is why the batch is a named
    // variable and not a temporary.
    services::vault::Uuid store(const SshKnownHost& known) {
        std::vector<services::vault::VaultMutation> batch{services::vault::VaultMutation::upsert(
            VaultItemKind::SshKnownHost, std::nullopt, services::vault::types::to_content_value(known))};
        EXPECT_TRUE(services::vault::mutate_vault(app(), batch));
        return *std::get<services::vault::VaultMutation::Upsert>(batch[0].change).id;
    }

    // Answers a prompt for `hostname`:2222 with "Accept & Save" and returns the decisions the session got.
    std::vector<HostKeyDecision> accept_and_save(std::string hostname, std::string key_type, std::string fingerprint) {
        SshHost host;
        host.name = "box";
        // Handed on exactly as the test gave it, white space included, so that any trimming seen
        // in the vault was done by the code under test.
        host.hostname = hostname;
        host.port = 2222;
        host.auth = {SshHostAuth::Password{"ann", "pw"}};
        // The sending end goes into the prompt; the receiving end stays here to show what the
        // session would have got.
        auto [tx, rx] = quorvane_core::ssh::make_queue<HostKeyDecision>();
        HostKeyPromptData data{
            std::move(key_type),
            std::move(fingerprint),
            std::nullopt,
            components::ssh::SshHostTarget::from_host(VaultItem<SshHost>{services::vault::Uuid::new_v7(), host}),
            std::make_shared<bool>(false),
            tx};
        // Taken before `data` is moved into the dialog. The flag is shared, so this copy of the
        // pointer still shows what the dialog set.
        const auto answered = data.answered;
        HostKeyPromptDialog dialog(std::move(data), HostKeyPromptDialog::Handle());
        dialog.accept_and_save(app());
        EXPECT_TRUE(*answered);
        std::vector<HostKeyDecision> out;
        // Drains the queue without waiting, so a decision counts only if it was sent before
        // `accept_and_save` returned. A repeated decision would appear as a second element.
        while (auto decision = rx.try_recv()) {
            out.push_back(*decision);
        }
        return out;
    }

    // Contents only, in the vault's order and without ids, so that tests can compare with plain
    // literals.
    std::vector<SshKnownHost> known_hosts() {
        std::vector<SshKnownHost> out;
        for (const auto& item : services::vault::vault_items(app()).ssh_known_hosts) {
            out.push_back(item.content);
        }
        return out;
    }
};

TEST_F(AcceptAndSaveTest, ANewKeyIsAddedTrimmedAfterTheDecision) {
    // Comparing the whole vector also fails when the decision is sent twice.
    EXPECT_EQ(accept_and_save("  box.example\t", " ssh-ed25519 ", " SHA256:new "),
              std::vector{HostKeyDecision::AcceptAndSave});
    EXPECT_EQ(known_hosts(), (std::vector<SshKnownHost>{{"box.example", 2222, "ssh-ed25519", "SHA256:new"}}));
}

TEST_F(AcceptAndSaveTest, TheKnownHostOfTheSameHostPortAndKeyTypeIsReplacedInPlace) {
    struct Case {
        const char* name;
        std::vector<SshKnownHost> stored;
        std::string hostname, key_type;
        std::vector<SshKnownHost> after;
        int replaced_index;  // the stored item whose id must survive, or -1
    };
    // Hostname, port and key type must all match for a replacement. A stored "ssh-rsa" key
    // answered with "rsa-sha2-512" is replaced and takes the new name, while "ecdsa-sha2-nistp256"
    // beside "ssh-ed25519" is appended. The lists in `after` are compared in order, so a replaced
    // entry has to keep its position and an added one has to come last.
    const std::vector<Case> cases = {
        {"same type",
         {{"box.example", 2222, "ssh-ed25519", "SHA256:old"}},
         "box.example",
         "ssh-ed25519",
         {{"box.example", 2222, "ssh-ed25519", "SHA256:new"}},
         0},
        {"a changed RSA key under another signature name",
         {{"box.example", 2222, "ssh-rsa", "SHA256:old"}},
         "box.example",
         "rsa-sha2-512",
         {{"box.example", 2222, "rsa-sha2-512", "SHA256:new"}},
         0},
        {"another key type is kept beside",
         {{"box.example", 2222, "ssh-ed25519", "SHA256:old"}},
         "box.example",
         "ecdsa-sha2-nistp256",
         {{"box.example", 2222, "ssh-ed25519", "SHA256:old"},
          {"box.example", 2222, "ecdsa-sha2-nistp256", "SHA256:new"}},
         -1},
        {"another port",
         {{"box.example", 22, "ssh-ed25519", "SHA256:old"}},
         "box.example",
         "ssh-ed25519",
         {{"box.example", 22, "ssh-ed25519", "SHA256:old"}, {"box.example", 2222, "ssh-ed25519", "SHA256:new"}},
         -1},
        {"a hostname in other letter case is another host",
         {{"Box.Example", 2222, "ssh-ed25519", "SHA256:old"}},
         "box.example",
         "ssh-ed25519",
         {{"Box.Example", 2222, "ssh-ed25519", "SHA256:old"}, {"box.example", 2222, "ssh-ed25519", "SHA256:new"}},
         -1},
        {"the first match of several",
         {{"box.example", 2222, "ssh-ed25519", "SHA256:a"}, {"box.example", 2222, "ssh-ed25519", "SHA256:b"}},
         "box.example",
         "ssh-ed25519",
         {{"box.example", 2222, "ssh-ed25519", "SHA256:new"}, {"box.example", 2222, "ssh-ed25519", "SHA256:b"}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew for each case, because `after` lists everything the vault may hold and hosts
        // from the case before would spoil the comparison.
        open_app();
        std::vector<services::vault::Uuid> ids;
        // Collected in stored order, so `ids[i]` belongs to `stored[i]`.
        for (const auto& known : c.stored) ids.push_back(store(known));
        accept_and_save(c.hostname, c.key_type, "SHA256:new");
        EXPECT_EQ(known_hosts(), c.after);
        // Equal contents could also come from removing the entry and adding another; the surviving
        // id shows that the same item was updated. Cases with -1 replace nothing and are covered
        // by the list comparison alone.
        if (c.replaced_index >= 0) {
            EXPECT_EQ(services::vault::vault_items(app()).ssh_known_hosts[c.replaced_index].id, ids[c.replaced_index]);
        }
    }
}

}  // namespace
}  // namespace quorvane::components::ssh::host_key_dialog
