// The install-key dialog against a real sshd on loopback with a throwaway login account: the key line reaches the
// account's authorized_keys once, with the modes sshd insists on; a second install finds it; a stopped server shows
// its error on the form and in a toast, and the dialog, which cannot be closed while the install runs, can be again.

#include "quorvane/screens/app/hosts/install_ssh_key_dialog.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include "hosts_harness.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane_core/keys/key_data.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/sshd_fixture.hpp"

namespace quorvane::screens::app::hosts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace types = services::vault::types;
using types::SshHost;
using types::SshHostAuth;
using types::SshKey;
using types::SshKnownHost;
using types::VaultItem;
using types::VaultItemKind;

// Installs a public key through the dialog on a real sshd, then compares the dialog, its toasts
// and the account's authorized_keys file. One server serves the whole suite, while each test
// starts with an emptied home directory and a new key pair in the vault. A test saves a host,
// opens the dialog for it, submits, and waits for the outcome, since the install runs as a job
// after submit returns. The last test needs no server and checks which key is chosen at first and
// how a fingerprint is shown.
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    // The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
    // twice in "aaa".
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Starts the server once, because that is the costly part, and renews the account's files and the
// key for each test. Where the fixture has no password login, the tests are skipped.
class InstallKeyDialogTest : public testing::HostsHarness {
protected:
    static void SetUpTestSuite() {
        auto started = quorvane_testing::SshdFixture::start();
        // A failure here leaves sshd_ empty, which SetUp checks before it uses the server.
        ASSERT_TRUE(started) << started.error().chain_text();
        sshd_ = std::move(*started);
        if (!sshd_->has_password_login()) return;
        // sshd reads the account's own file: what the install writes is what the server checks.
        fs::remove(sshd_->dir() / "authorized_keys");
        // The old file is removed first because a symlink cannot be created over an existing path.
        // The link may point at nothing until the first install creates the file. It lies outside
        // the home directory, so emptying that between tests leaves it in place.
        fs::create_symlink(home() / ".ssh" / "authorized_keys", sshd_->dir() / "authorized_keys");
    }
    static void TearDownTestSuite() { sshd_.reset(); }

    void SetUp() override {
        if (!sshd_ || !sshd_->has_password_login()) GTEST_SKIP() << "needs root for a throwaway login account";
        HostsHarness::SetUp();
        // Removes what is in the home directory but not the directory itself. Without this, a key
        // line or a .ssh directory from an earlier test would still be there.
        for (const auto& entry : fs::directory_iterator(home())) fs::remove_all(entry.path());
        auto pair = quorvane_core::keys::generate_key_pair(quorvane_core::keys::SshKeyType::Ed25519);
        ASSERT_TRUE(pair) << pair.error().message();
        // The name after the key is part of the line, and the tests look for the whole line in
        // authorized_keys.
        public_line_ = pair->public_key + " laptop";
        put(VaultItemKind::SshKey, types::to_content_value(SshKey{.name = "laptop",
                                                                  .key_type = types::SshKeyType::Ed25519,
                                                                  .private_key = pair->private_key,
                                                                  .public_key = public_line_,
                                                                  .passphrase = std::nullopt,
                                                                  .fingerprint = pair->fingerprint,
                                                                  .is_encrypted = false}));
    }

    static fs::path home() { return sshd_->dir() / "home"; }
    // A file that does not exist reads as empty, so a test can check that nothing was installed
    // without first asking whether the file is there.
    static std::string authorized_keys() {
        const fs::path path = home() / ".ssh" / "authorized_keys";
        return fs::exists(path) ? quorvane_testing::read_file(path) : std::string();
    }

    // A host logging in with the fixture's password at `port`, whose key the vault trusts.
    VaultItem<SshHost> save_host(std::uint16_t port) {
        SshHost host;
        host.name = "fixture";
        host.hostname = sshd_->host();
        host.port = port;
        host.auth.value = SshHostAuth::Password{sshd_->user(), sshd_->password()};
        const Uuid id = put(VaultItemKind::SshHost, types::to_content_value(host));
        // The known host is saved under the same port as the host. Even for a port whose server
        // has stopped, the vault has an entry for it.
        put(VaultItemKind::SshKnownHost,
            types::to_content_value(
                SshKnownHost{sshd_->host(), port, sshd_->host_key_type(), sshd_->host_key_fingerprint()}));
        return {id, host};
    }

    // Opens the dialog for `host` in the window and returns the content.
    ::ui::Entity<InstallSshKeyDialog> open_dialog(const VaultItem<SshHost>& host) {
        // The content callback fills this in when the dialog is shown, not here. The callbacks
        // share ownership of it because the window may keep them after this function has returned.
        auto built = std::make_shared<std::optional<::ui::Entity<InstallSshKeyDialog>>>();
        open_window([handle = handle_, host, built](::ui::Window&, ::ui::App&) {
            return ::ui::AnyElement(::ui::div().size_full().child(
                components::ui::app_dialog(handle).content([host, handle, built](::ui::Window&, ::ui::App& app) {
                    *built = InstallSshKeyDialog::create(app, host, handle);
                    return std::optional(**built);
                })));
        });
        // Only now is the dialog built, so the entity returned below exists once this call and the
        // settle are done.
        handle_.show_internal(window(), app(), true);
        settle();
        EXPECT_TRUE(handle_.is_open());
        return **built;
    }

    // Calls the dialog directly and does not settle, so a test can look at it while the install is
    // still running.
    void submit(const ::ui::Entity<InstallSshKeyDialog>& dialog) {
        dialog.update(app(), [](InstallSshKeyDialog& d, ::ui::Context<InstallSshKeyDialog>& cx) { d.submit(cx); });
    }
    // Waits before it looks, as closing takes a moment. It also serves the opposite check: false
    // means the dialog was still open after the same wait.
    bool closed_after_fade() {
        advance(300ms);
        return !handle_.is_open();
    }

    inline static std::unique_ptr<quorvane_testing::SshdFixture> sshd_;
    InstallSshKeyDialog::Handle handle_;
    std::string public_line_;
};

TEST_F(InstallKeyDialogTest, InstallsTheLineOnceWithPrivateModesThenFindsItPresent) {
    const auto host = save_host(sshd_->port());
    // The order matters: the second round finds the line that the first one installed.
    for (const char* expected : {"Public key installed", "Public key already installed"}) {
        // Otherwise the wait below would end at once on the toast of the round before.
        toasts_->clear();
        auto dialog = open_dialog(host);
        click(::ui::ElementId("install-key-submit"));
        ASSERT_TRUE(wait_until([&] { return !toasts_->empty(); })) << "no outcome";
        EXPECT_FALSE(dialog.read(app()).error()) << *dialog.read(app()).error();
        ASSERT_EQ(toasts_->size(), 1u);
        EXPECT_EQ(toasts_->front().title, expected);
        EXPECT_EQ(toasts_->front().kind, services::toasts::ToastKind::Success);
        EXPECT_TRUE(closed_after_fade());
        // The newline is part of the search, so the line must be complete. It is still there only
        // once after the second round.
        EXPECT_EQ(count_of(authorized_keys(), public_line_ + "\n"), 1u);
    }
    // The directory must be 0700 and the file 0600. The mask leaves only the nine permission bits,
    // so special bits such as setgid do not affect the comparison.
    EXPECT_EQ(fs::status(home() / ".ssh").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(home() / ".ssh" / "authorized_keys").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(InstallKeyDialogTest, ARefusedLoginAsksForTheAccountPasswordOnceAndKeepsItNowhere) {
    // The host's saved password is wrong: its own method fails, as on a host that takes only a key the vault lacks.
    SshHost saved;
    saved.name = "fixture";
    saved.hostname = sshd_->host();
    saved.port = sshd_->port();
    saved.auth.value = SshHostAuth::Password{sshd_->user(), "not the password"};
    const Uuid id = put(VaultItemKind::SshHost, types::to_content_value(saved));
    put(VaultItemKind::SshKnownHost,
        types::to_content_value(
            SshKnownHost{sshd_->host(), sshd_->port(), sshd_->host_key_type(), sshd_->host_key_fingerprint()}));
    auto dialog = open_dialog({id, saved});
    // The password is not asked for at the start, only after the saved login has failed.
    EXPECT_FALSE(dialog.read(app()).password_asked());
    click(::ui::ElementId("install-key-submit"));
    ASSERT_TRUE(wait_until([&] { return !toasts_->empty(); })) << "no outcome";
    ASSERT_TRUE(dialog.read(app()).password_asked());
    ASSERT_TRUE(dialog.read(app()).error());
    EXPECT_NE(dialog.read(app()).error()->find("Enter the password of the account"), std::string::npos);
    // The refused attempt left no key line behind.
    EXPECT_EQ(count_of(authorized_keys(), public_line_), 0u);

    // This handle is kept so that the field can still be read after the second submit.
    const auto field = *dialog.read(app()).account_password_input();
    field.update(app(), [&](ui_primitives::input::SingleLineInput& input,
                            ::ui::Context<ui_primitives::input::SingleLineInput>& cx) {
        input.set_content_silent(sshd_->password(), cx);
    });
    toasts_->clear();
    click(::ui::ElementId("install-key-submit"));
    // Read right after the click and before the outcome is awaited, so it shows that the field is
    // emptied at the start and not at the end.
    EXPECT_EQ(field.read(app()).core.content.view(), "") << "the field lets go of the password as the install starts";
    ASSERT_TRUE(wait_until([&] { return !toasts_->empty(); })) << "no outcome";
    EXPECT_EQ(toasts_->front().title, "Public key installed");
    EXPECT_EQ(count_of(authorized_keys(), public_line_ + "\n"), 1u);
    // The vault's host still has its own login: the password went nowhere else.
    for (const auto& host : services::vault::vault_items(app()).ssh_hosts) {
        // std::get throws if the host's login is no longer a password, so this also checks that
        // the kind of login has not changed.
        EXPECT_EQ(std::get<SshHostAuth::Password>(host.content.auth.value).password, "not the password");
    }
}

TEST_F(InstallKeyDialogTest, AStoppedServerErrsOnTheFormAndInAToastAndTheDialogClosesAgain) {
    // Declared outside the block because the port is needed after the server that used it is gone.
    std::uint16_t stopped_port = 0;
    {
        auto other = quorvane_testing::SshdFixture::start();
        ASSERT_TRUE(other) << other.error().chain_text();
        stopped_port = (*other)->port();
    }  // stopped here
    auto dialog = open_dialog(save_host(stopped_port));

    submit(dialog);
    // True as soon as submit returns, before anything has been awaited.
    EXPECT_TRUE(dialog.read(app()).installing());
    // While the install runs neither Escape nor the Cancel button closes it (the job is not awaited yet here).
    platform_->last_window()->simulate_keystrokes("escape");
    window().draw_if_dirty(app());
    EXPECT_TRUE(handle_.is_open());

    // Waits for the end of the install itself, since the form's error and the toast are checked
    // afterwards.
    ASSERT_TRUE(wait_until([&] { return !dialog.read(app()).installing(); }));
    ASSERT_TRUE(dialog.read(app()).error());
    const std::string message = *dialog.read(app()).error();
    EXPECT_FALSE(message.empty());
    ASSERT_EQ(toasts_->size(), 1u);
    EXPECT_EQ(toasts_->front().kind, services::toasts::ToastKind::Error);
    EXPECT_EQ(toasts_->front().title, "SSH key install failed");
    // The form and the toast must show the same text.
    EXPECT_EQ(toasts_->front().description, message);
    EXPECT_TRUE(drawn(::ui::ElementId("install-key-submit")));
    EXPECT_FALSE(closed_after_fade()) << "a failure keeps the dialog open";
    EXPECT_TRUE(authorized_keys().empty());

    press("escape");
    EXPECT_TRUE(closed_after_fade()) << "closable again once the install ended";
}

TEST_F(InstallKeyDialogTest, NoKeySelectedOnlySetsTheFormError) {
    const auto host = save_host(sshd_->port());
    auto dialog = open_dialog(host);
    // The dialog opens with a key already chosen, as the first test shows by submitting without
    // picking one, so the choice has to be cleared by hand.
    dialog.read(app()).key_select().update(app(), [](auto& state, auto& cx) {
        state.selected.reset();
        cx.notify();
    });
    submit(dialog);
    settle();
    // Still false after a settle, so no install is left running. The message stands on the form
    // alone, without a toast.
    EXPECT_FALSE(dialog.read(app()).installing());
    EXPECT_EQ(dialog.read(app()).error(), std::optional<std::string>(std::string(kSelectKeyError)));
    EXPECT_TRUE(toasts_->empty());
    EXPECT_TRUE(handle_.is_open());
}

// The host's own key is taken when it is among the options, whether the host names it or reaches
// it through a profile. A key that is gone or a password login falls back to the first option,
// here a, and an empty list gives no choice.
TEST(InstallKeyOptions, InitialChoiceAndFingerprintLine) {
    const Uuid a = Uuid::new_v7();
    const Uuid b = Uuid::new_v7();
    const Uuid profile = Uuid::new_v7();
    const std::vector<InstallableKeyOption> options = {{"a", " SHA256:x ", a}, {"b", "", b}};
    SshHost host;
    host.auth.value = SshHostAuth::Key{b, "u"};
    EXPECT_EQ(initial_install_key(host, {}, options), b);
    host.auth.value = SshHostAuth::Key{Uuid::new_v7(), "u"};  // a key that is gone
    EXPECT_EQ(initial_install_key(host, {}, options), a);
    host.auth.value = SshHostAuth::Identity{profile};
    const std::vector<VaultItem<types::SshIdentity>> identities = {{profile, {"p", "u", std::nullopt, b}}};
    EXPECT_EQ(initial_install_key(host, identities, options), b);
    host.auth.value = SshHostAuth::Password{"u", "p"};
    EXPECT_EQ(initial_install_key(host, identities, options), a);
    EXPECT_EQ(initial_install_key(host, identities, {}), std::nullopt);
    // Spaces and line ends are trimmed from both ends, and text that is empty after that gets the
    // fixed wording.
    EXPECT_EQ(fingerprint_line(" SHA256:x \n"), "SHA256:x");
    EXPECT_EQ(fingerprint_line("  "), "Fingerprint unavailable");
}

}  // namespace
}  // namespace quorvane::screens::app::hosts
