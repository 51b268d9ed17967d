#include "quorvane/screens/app/keychain/key_dialog.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <map>

#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/text.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "vault_fixture.hpp"

namespace quorvane::screens::app::keychain {
namespace {

namespace keys = quorvane_core::keys;
using quorvane_core::Result;

keys::GeneratedKeyPair new_pair(keys::SshKeyType type = keys::SshKeyType::Ed25519) {
    auto pair = keys::generate_key_pair(type);
    EXPECT_TRUE(pair) << pair.error().chain_text();
    return pair ? *pair : keys::GeneratedKeyPair{};
}

// Background steps whose results the test hands over, in the order it chooses.
struct HeldWork {
    std::map<std::string, std::deque<ui::Promise<Result<keys::DerivedKeyData>>>> readings;
    std::deque<ui::Promise<Result<keys::GeneratedKeyPair>>> generations;

    KeyDialogWork work() {
        KeyDialogWork work = KeyDialogWork::background();
        work.derive = [this](ui::App&, std::string text) {
            auto [promise, future] =
                ui::make_promise<Result<keys::DerivedKeyData>>("held reading", ui::PendingPolicy::MayStayPending);
            readings[text].push_back(std::move(promise));
            return std::move(future);
        };
        work.generate = [this](ui::App&, keys::SshKeyType) {
            auto [promise, future] =
                ui::make_promise<Result<keys::GeneratedKeyPair>>("held generation", ui::PendingPolicy::MayStayPending);
            generations.push_back(std::move(promise));
            return std::move(future);
        };
        return work;
    }
    // Completes the oldest held reading of `text` with the real reading.
    void finish_reading(const std::string& text) {
        auto& held = readings.at(std::string(quorvane_core::trim(text)));
        ASSERT_FALSE(held.empty());
        held.front().set_value(keys::derive_key_data(quorvane_core::trim(text)));
        held.pop_front();
    }
};

class KeyDialogTest : public services::vault::testing::VaultFixture {
protected:
    ui::TestApp& test() { return *test_app_; }

    std::optional<types::Uuid> save(const SharedKeyDialog& dialog, const KeyDialogWork& work) {
        return test().block_on(app().spawn(save_key(app(), dialog, work)));
    }
};

TEST_F(KeyDialogTest, OnlyTheLatestPastedTextsReadingApplies) {
    HeldWork held;
    const KeyDialogWork work = held.work();
    const auto a = new_pair();
    const auto b = new_pair();
    auto dialog = new_key_dialog(std::nullopt);
    change_mode(app(), dialog, KeyDialogMode::Import);

    change_private_key(app(), dialog, work, a.private_key);
    change_private_key(app(), dialog, work, b.private_key);
    held.finish_reading(b.private_key);
    test().run_until_parked();
    EXPECT_EQ(dialog->preview.public_key, b.public_key);
    // A's reading ends last and must not replace B's preview.
    held.finish_reading(a.private_key);
    test().run_until_parked();
    EXPECT_EQ(dialog->preview.public_key, b.public_key);
    EXPECT_EQ(dialog->preview.fingerprint, b.fingerprint);

    // Back to A and then blanks: the blank empties the preview at once and A's late reading leaves it empty.
    change_private_key(app(), dialog, work, a.private_key);
    change_private_key(app(), dialog, work, "  \n");
    EXPECT_EQ(dialog->preview, KeyPreview{});
    held.finish_reading(a.private_key);
    test().run_until_parked();
    EXPECT_EQ(dialog->preview, KeyPreview{});

    // An unreadable latest text clears the preview without any message.
    change_private_key(app(), dialog, work, a.private_key);
    held.finish_reading(a.private_key);
    test().run_until_parked();
    ASSERT_TRUE(dialog->preview.public_key);
    change_private_key(app(), dialog, work, "not a key");
    held.finish_reading("not a key");
    test().run_until_parked();
    EXPECT_EQ(dialog->preview, KeyPreview{});
    EXPECT_FALSE(dialog->private_key_error);
    EXPECT_FALSE(dialog->form_error);
}

TEST_F(KeyDialogTest, ALateGenerationIsDropped) {
    const auto pasted = new_pair();
    const auto generated = new_pair();
    const struct {
        std::string_view what;
        std::function<void(ui::App&, const SharedKeyDialog&, const KeyDialogWork&)> meanwhile;
        std::string expected_private_key;
    } cases[] = {
        {"mode change then paste",
         [&](ui::App& app, const SharedKeyDialog& d, const KeyDialogWork& w) {
             change_mode(app, d, KeyDialogMode::Import);
             change_private_key(app, d, w, pasted.private_key);
         },
         pasted.private_key},
        {"key type change",
         [](ui::App& app, const SharedKeyDialog& d, const KeyDialogWork&) {
             change_key_type(app, d, types::SshKeyType::Rsa2048);
         },
         ""},
        {"close", [](ui::App& app, const SharedKeyDialog& d, const KeyDialogWork&) { close_key_dialog(app, d); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeldWork held;
        const KeyDialogWork work = held.work();
        auto dialog = new_key_dialog(std::nullopt);
        generate(app(), dialog, work);
        EXPECT_TRUE(dialog->generating);
        c.meanwhile(app(), dialog, work);
        ASSERT_EQ(held.generations.size(), 1u);
        held.generations.front().set_value(generated);
        test().run_until_parked();
        EXPECT_EQ(dialog->private_key, c.expected_private_key);
        EXPECT_NE(dialog->preview.public_key, generated.public_key);
        EXPECT_FALSE(dialog->generating);
    }

    // A newer generation (after a mode change freed the button) wins over the older one finishing last.
    HeldWork held;
    const KeyDialogWork work = held.work();
    auto dialog = new_key_dialog(std::nullopt);
    generate(app(), dialog, work);
    change_mode(app(), dialog, KeyDialogMode::Import);
    change_mode(app(), dialog, KeyDialogMode::Generate);
    generate(app(), dialog, work);
    ASSERT_EQ(held.generations.size(), 2u);
    const auto newer = new_pair();
    held.generations.back().set_value(newer);
    test().run_until_parked();
    EXPECT_EQ(dialog->private_key, newer.private_key);
    held.generations.front().set_value(generated);
    test().run_until_parked();
    EXPECT_EQ(dialog->private_key, newer.private_key);
    EXPECT_EQ(dialog->preview.public_key, newer.public_key);
    EXPECT_FALSE(dialog->generating);
}

TEST_F(KeyDialogTest, GenerateWithoutAKeyTypeAsksForOne) {
    HeldWork held;
    auto dialog = new_key_dialog(std::nullopt);
    change_key_type(app(), dialog, std::nullopt);
    generate(app(), dialog, held.work());
    EXPECT_EQ(dialog->key_type_error, std::string(kSelectKeyType));
    EXPECT_FALSE(dialog->generating);
    EXPECT_TRUE(held.generations.empty());
}

// The reader's messages go on the form; none may carry a byte of what was pasted.
TEST(KeyReading, ErrorsOfMalformedKeysHoldNoneOfTheInput) {
    const std::string secret = "Zq9SecretMaterialXy7";
    const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    const std::string end = "\n-----END OPENSSH PRIVATE KEY-----\n";
    const std::string cases[] = {
        secret,
        begin + secret + end,
        begin + "b3BlbnNzaC1rZXktdjEA" + secret + end,
        "-----BEGIN RSA PRIVATE KEY-----\n" + secret + "\n-----END RSA PRIVATE KEY-----\n",
        begin + secret,
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI" + secret,
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        auto read = keys::derive_key_data(text);
        ASSERT_FALSE(read);
        const std::string message = read.error().chain_text();
        EXPECT_TRUE(message.starts_with("Enter a valid OpenSSH private key: ")) << message;
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
        EXPECT_EQ(message.find("Zq9"), std::string::npos) << message;
    }
}

TEST_F(KeyDialogTest, AGeneratedEd25519KeySavedWithAPassphraseOpensWithIt) {
    quorvane_testing::LogCapture logs("trace");
    const KeyDialogWork work = KeyDialogWork::background();
    auto dialog = new_key_dialog(std::nullopt);
    change_name(app(), dialog, "  laptop  ");
    change_passphrase(app(), dialog, "pw");
    generate(app(), dialog, work);
    test().run_until_parked();
    ASSERT_FALSE(dialog->generating);
    ASSERT_FALSE(dialog->private_key.empty());
    EXPECT_EQ(dialog->private_key.find('\r'), std::string::npos);
    EXPECT_EQ(encryption_line(*dialog), "Will be encrypted on save");

    const auto id = save(dialog, work);
    ASSERT_TRUE(id);
    EXPECT_FALSE(dialog->open);
    const auto& saved = items().ssh_keys;
    ASSERT_EQ(saved.size(), 1u);
    const types::SshKey& key = saved[0].content;
    EXPECT_EQ(saved[0].id, *id);
    EXPECT_EQ(key.name, "laptop");
    EXPECT_EQ(key.key_type, types::SshKeyType::Ed25519);
    EXPECT_TRUE(key.is_encrypted);
    EXPECT_EQ(key.passphrase, "pw");

    auto dir = quorvane_testing::TempDir::create("quorvane-keychain-");
    ASSERT_TRUE(dir);
    const auto file = dir->path() / "id";
    quorvane_testing::write_file(file, key.private_key);
    ::chmod(file.c_str(), 0600);
    auto public_line = quorvane_testing::run_program({"ssh-keygen", "-y", "-P", "pw", "-f", file.string()});
    ASSERT_TRUE(public_line) << public_line.error().chain_text();
    // ssh-keygen adds the key's comment (sealed with it); the public key the vault keeps is the comment-free line.
    EXPECT_TRUE(quorvane_core::trim(*public_line).starts_with(key.public_key + " ")) << *public_line;
    // The wrong passphrase does not open it: it really is sealed.
    EXPECT_NE(quorvane_testing::run_process({"ssh-keygen", "-y", "-P", "other", "-f", file.string()}).status, 0);
    auto listed = quorvane_testing::run_program({"ssh-keygen", "-l", "-E", "sha256", "-f", file.string()});
    ASSERT_TRUE(listed) << listed.error().chain_text();
    EXPECT_NE(listed->find(key.fingerprint), std::string::npos) << *listed;
    // Nothing secret was logged on the way.
    EXPECT_EQ(logs.text().find("pw\""), std::string::npos);
    EXPECT_EQ(logs.text().find("PRIVATE KEY"), std::string::npos);
}

class ImportedKeyTest : public KeyDialogTest {
protected:
    void SetUp() override {
        KeyDialogTest::SetUp();
        auto dir = quorvane_testing::TempDir::create("quorvane-keychain-");
        ASSERT_TRUE(dir);
        dir_.emplace(std::move(*dir));
    }
    std::string keygen(std::vector<std::string> extra) {
        const auto file = dir_->path() / ("k" + std::to_string(++count_));
        std::vector<std::string> argv{"ssh-keygen", "-q", "-N", "", "-C", "", "-f", file.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto made = quorvane_testing::run_program(argv);
        EXPECT_TRUE(made) << made.error().chain_text();
        return quorvane_testing::read_file(file);
    }
    SharedKeyDialog pasted(const std::string& text, const KeyDialogWork& work) {
        auto dialog = new_key_dialog(std::nullopt);
        change_mode(app(), dialog, KeyDialogMode::Import);
        change_name(app(), dialog, "imported");
        change_private_key(app(), dialog, work, text);
        test().run_until_parked();
        return dialog;
    }
    std::optional<quorvane_testing::TempDir> dir_;
    int count_ = 0;
};

TEST_F(ImportedKeyTest, TheSavedTypeComesFromTheKeyNotTheSelect) {
    const KeyDialogWork work = KeyDialogWork::background();
    const std::string rsa = keygen({"-t", "rsa", "-b", "4096"});
    auto dialog = pasted("\n" + rsa + "\n", work);
    ASSERT_EQ(dialog->key_type, types::SshKeyType::Ed25519);
    ASSERT_TRUE(dialog->preview.public_key);
    EXPECT_TRUE(dialog->preview.public_key->starts_with("ssh-rsa "));
    change_passphrase(app(), dialog, "  ");
    ASSERT_TRUE(save(dialog, work));
    const types::SshKey& key = items().ssh_keys.at(0).content;
    EXPECT_EQ(key.key_type, types::SshKeyType::Rsa4096);
    // Import saves the key as pasted (trimmed); the passphrase is kept as typed and does not seal it.
    EXPECT_EQ(key.private_key, quorvane_core::trim(rsa));
    EXPECT_FALSE(key.is_encrypted);
    EXPECT_EQ(key.passphrase, "  ");
}

TEST_F(ImportedKeyTest, APemKeyFailsUnderTheKeyAndOnTheForm) {
    const KeyDialogWork work = KeyDialogWork::background();
    const std::string pem = keygen({"-t", "rsa", "-b", "2048", "-m", "PEM"});
    auto dialog = pasted(pem, work);
    EXPECT_EQ(dialog->preview, KeyPreview{});
    EXPECT_FALSE(dialog->private_key_error);  // nothing is said while typing
    EXPECT_FALSE(save(dialog, work));
    ASSERT_TRUE(dialog->private_key_error);
    EXPECT_TRUE(dialog->private_key_error->starts_with("Enter a valid OpenSSH private key: "))
        << *dialog->private_key_error;
    EXPECT_EQ(dialog->form_error, dialog->private_key_error);
    EXPECT_FALSE(dialog->submitting);
    EXPECT_TRUE(dialog->open);
    EXPECT_TRUE(items().ssh_keys.empty());
    // The body of the key never reaches the message.
    const std::string body_line = pem.substr(pem.find('\n') + 1, 40);
    EXPECT_EQ(dialog->private_key_error->find(body_line), std::string::npos);
}

TEST_F(ImportedKeyTest, AFailedVaultWriteKeepsTheDialogOpenWithTheError) {
    quorvane_testing::LogCapture logs("error");
    const KeyDialogWork work = KeyDialogWork::background();
    const std::string text = keygen({"-t", "ed25519"});
    auto dialog = pasted(text, work);
    ASSERT_TRUE(exec("CREATE TRIGGER refuse BEFORE INSERT ON vault_items BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    EXPECT_FALSE(save(dialog, work));
    EXPECT_TRUE(dialog->open);
    EXPECT_FALSE(dialog->submitting);
    ASSERT_TRUE(dialog->form_error);
    EXPECT_NE(dialog->form_error->find("disk full"), std::string::npos) << *dialog->form_error;
    EXPECT_TRUE(logs.contains("failed to save key: "));
    EXPECT_EQ(logs.text().find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vault_items"), 0);

    // Once the store takes writes again, the same dialog saves.
    ASSERT_TRUE(exec("DROP TRIGGER refuse"));
    EXPECT_TRUE(save(dialog, work));
    EXPECT_EQ(items().ssh_keys.size(), 1u);
}

TEST_F(ImportedKeyTest, ASaveCancelledBeforeItsWriteWritesNothing) {
    HeldWork held;
    const KeyDialogWork work = held.work();
    const std::string text = keygen({"-t", "ed25519"});
    auto dialog = new_key_dialog(std::nullopt);
    change_mode(app(), dialog, KeyDialogMode::Import);
    change_name(app(), dialog, "k");
    change_private_key(app(), dialog, work, text);
    held.finish_reading(text);
    test().run_until_parked();
    auto saving = app().spawn(save_key(app(), dialog, work));
    test().run_until_parked();
    EXPECT_TRUE(dialog->submitting);
    close_key_dialog(app(), dialog);
    held.finish_reading(text);
    test().run_until_parked();
    ASSERT_TRUE(saving.is_ready());
    EXPECT_TRUE(items().ssh_keys.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM vault_items"), 0);
}

TEST_F(KeyDialogTest, FieldChecksAndEditing) {
    const KeyDialogWork work = KeyDialogWork::background();
    // Blank name and key: the key's message follows the mode.
    for (const auto mode : {KeyDialogMode::Generate, KeyDialogMode::Import}) {
        auto dialog = new_key_dialog(std::nullopt);
        change_mode(app(), dialog, mode);
        change_name(app(), dialog, " \t");
        EXPECT_FALSE(save(dialog, work));
        EXPECT_EQ(dialog->name_error, std::string(kNameRequired));
        EXPECT_EQ(dialog->private_key_error,
                  std::string(mode == KeyDialogMode::Generate ? kGenerateBeforeSaving : kPrivateKeyRequired));
        EXPECT_FALSE(dialog->submitting);
    }

    // An edited key keeps its id, opens in Import with its stored preview, and always asks for "Private key is
    // required".
    const auto pair = new_pair();
    types::SshKey stored{"old", types::SshKeyType::Ed25519, pair.private_key, "", std::nullopt, "", false};
    std::vector<services::vault::VaultMutation> batch{services::vault::VaultMutation::upsert(
        types::VaultItemKind::SshKey, std::nullopt, types::to_content_value(stored))};
    ASSERT_TRUE(services::vault::mutate_vault(app(), batch));
    const auto item = items().ssh_keys.at(0);
    auto dialog = new_key_dialog(item);
    EXPECT_EQ(dialog->mode, KeyDialogMode::Import);
    // Nothing stored for the public half: the reading at opening fills it.
    EXPECT_EQ(dialog->preview.public_key, pair.public_key);
    EXPECT_EQ(dialog->preview.fingerprint, pair.fingerprint);
    EXPECT_TRUE(private_key_concealed(*dialog, true));
    EXPECT_FALSE(private_key_concealed(*dialog, false));
    change_private_key(app(), dialog, work, "");
    EXPECT_FALSE(save(dialog, work));
    EXPECT_EQ(dialog->private_key_error, std::string(kPrivateKeyRequired));
    change_private_key(app(), dialog, work, pair.private_key);
    change_name(app(), dialog, "renamed");
    EXPECT_EQ(save(dialog, work), item.id);
    ASSERT_EQ(items().ssh_keys.size(), 1u);
    EXPECT_EQ(items().ssh_keys[0].content.name, "renamed");
    EXPECT_EQ(items().ssh_keys[0].content.public_key, pair.public_key);
}

}  // namespace
}  // namespace quorvane::screens::app::keychain
