// SSH tabs as the program opens them: the active terminal is a session's only while its shell runs, "Duplicate Tab"
// opens the same vault host again in a tab of its own (and nothing once the host is gone), what an SSH tab is built
// from follows the preferences of the moment, and over real sessions to the test sshd the opened tab is finished like
// every terminal, takes typed text once Ready, and locking everything ends its connection and the local shells.

#include "quorvane/components/terminal/ssh_terminal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "../ssh/view/ssh_view_harness.hpp"
#include "pty_support.hpp"
#include "quorvane/components/tab_bar/tab_menu.hpp"
#include "quorvane/components/terminal/local_terminal.hpp"
#include "quorvane/components/terminal/terminal_settings.hpp"
#include "quorvane/components/terminal/terminal_view_setup.hpp"
#include "quorvane/services/fig_autocomplete/completion_provider.hpp"
#include "quorvane/services/keymap/global_keybindings.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/services/session/session_view.hpp"
#include "quorvane_testing/scoped_env.hpp"
#include "quorvane_testing/sshd_fixture.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "watched_assets.hpp"

namespace quorvane::components::terminal::testing {
namespace {

using namespace std::chrono_literals;
using S = ssh::view::ConnectionStatus;
using services::vault::types::SshHost;
using services::vault::types::SshHostAuth;
using services::vault::types::VaultItem;
using services::vault::types::VaultItemKind;
using ssh::view::SshTerminalView;
using terminal_ui::view::TerminalView;

class SshTabTest : public ssh::view::testing::SshViewHarness {
protected:
    void SetUp() override {
        SshViewHarness::SetUp();
        if (HasFatalFailure()) return;
        // What the terminal views of the program read as they draw: its fonts and icons, its key bindings.
        quorvane::testing::watch_assets(*platform_);
        services::keymap::install_keymap(app());
        change_settings([](services::app_settings::AppSettings& s) { s.terminal.shell_path = "/bin/sh"; });
        register_terminal_tab_actions(app());
    }

    void change_settings(const std::function<void(services::app_settings::AppSettings&)>& change) {
        services::app_settings::AppSettings settings = services::app_settings::current_settings(app());
        change(settings);
        services::app_settings::install_app_settings(app(), settings);
    }

    const tabs::TabManager& model() { return tabs::TabExt::tab_manager(app()).entity().read(app()); }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const tabs::Tab& tab : model().tabs()) out.push_back(*tab.title);
        return out;
    }
    const SshTerminalView* active_ssh_view() {
        const tabs::Tab* tab = model().active_tab();
        auto ssh = tab ? tab->view.downcast<SshTerminalView>() : std::nullopt;
        return ssh ? &ssh->read(app()) : nullptr;
    }
    std::string written() {
        std::lock_guard lock(record_->mutex);
        return record_->written;
    }

    static SshHost unreachable_host(std::string name) {
        SshHost host;
        host.name = std::move(name);
        host.hostname = "127.0.0.1";
        host.port = 1;  // nothing listens there: a copy's session fails at once
        host.auth = {SshHostAuth::Password{"ann", "pw"}};
        return host;
    }
};

TEST_F(SshTabTest, TheActiveTerminalIsASessionsOnlyWhileItsShellRuns) {
    open_view(store_host(unreachable_host("box")), false);
    const struct {
        const char* when;
        std::optional<S> status;
        bool session_ends;
        bool terminal;
    } steps[] = {
        {"connecting", std::nullopt, false, false},
        {"authenticating", S{S::Authenticating{}}, false, false},
        {"ready", S{S::Ready{}}, false, true},
        {"closed", std::nullopt, true, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.when);
        if (step.status) send(*step.status);
        if (step.session_ends) session_ends();
        const auto active = active_terminal_view(app());
        EXPECT_EQ(active.has_value(), step.terminal);
        if (active) {
            EXPECT_EQ(*active, *terminal_);
        }

        // A snippet goes into the session only while it has a shell.
        send_text_to_active_terminal(app(), std::string("echo ") + step.when, true);
        settle();
        EXPECT_EQ(written().find(std::string("echo ") + step.when) != std::string::npos, step.terminal) << written();
    }
}

TEST_F(SshTabTest, AFailedSessionHasNoActiveTerminal) {
    open_view(store_host(unreachable_host("box")), false);
    send(S{S::Failed{"Authentication failed"}});
    EXPECT_FALSE(active_terminal_view(app()).has_value());
}

TEST_F(SshTabTest, DuplicateTabOpensTheSameHostAgainUnlessItLeftTheVault) {
    const VaultItem<SshHost> box = store_host(unreachable_host("box"));
    open_view(box, false);
    const tabs::TabId first = model().active_tab()->id;
    tabs::TabExt::tab_manager(app()).activate(0, app());

    tab_bar::duplicate_tab(first, app());
    settle();
    ASSERT_EQ(titles(), (std::vector<std::string>{"Vault", "box", "box"}));
    EXPECT_EQ(model().active(), 2u) << "a tab of its own, even though one shows that host already";
    ASSERT_NE(active_ssh_view(), nullptr);
    EXPECT_EQ(active_ssh_view()->target.host_id, box.id);
    EXPECT_NE(model().tabs()[2].view.downcast<SshTerminalView>(), model().tabs()[1].view.downcast<SshTerminalView>());

    std::vector<services::vault::VaultMutation> removal{
        services::vault::VaultMutation::remove(VaultItemKind::SshHost, box.id)};
    ASSERT_TRUE(services::vault::mutate_vault(app(), removal));
    tab_bar::duplicate_tab(first, app());
    settle();
    EXPECT_EQ(model().tabs().size(), 3u) << "a host deleted from the vault is not opened again";
}

TEST_F(SshTabTest, AnSshTabIsBuiltFromThePreferencesOfTheMoment) {
    auto specs = quorvane_testing::TempDir::create("quorvane-specs-");
    ASSERT_TRUE(specs);
    for (const char* file : {"npm.mjs", "git.js", "sidecar.mjs", "README.md"})
        std::ofstream(specs->path() / file) << "";
    quorvane_testing::ScopedEnv spec_dir("QUORVANE_FIG_SPECS", specs->path().string());
    app().set_global(services::fig_autocomplete::FigAutocompleteService{
        std::make_shared<services::fig_autocomplete::FigAutocompleteClient>(
            services::fig_autocomplete::FigAutocompletePaths{"node", "sidecar.mjs", specs->path()})});
    change_settings([](services::app_settings::AppSettings& s) {
        s.terminal.shell_path = "/bin/zsh";
        s.terminal.scrollback_history = 5000;
    });

    for (const bool completion : {false, true}) {
        SCOPED_TRACE(completion);
        change_settings(
            [&](services::app_settings::AppSettings& s) { s.terminal.fig_autocomplete_enabled = completion; });
        const ssh::view::SshTerminalSetup setup = ssh_terminal_setup(app());
        EXPECT_EQ(setup.autocomplete_enabled, completion);
        EXPECT_EQ(setup.completion_provider.has_value(), completion);
        // Listed either way: the session asks the host which of these commands it has.
        EXPECT_EQ(setup.spec_names, (std::vector<std::string>{"git", "npm"}));
        EXPECT_EQ(setup.runtime.shell, std::nullopt) << "a remote session has no local shell to override";
        EXPECT_EQ(setup.runtime.scrollback_lines, 5000u);
        EXPECT_EQ(setup.runtime.query_colors, terminal_query_colors(app()));
        EXPECT_EQ(setup.size.columns, 80u);
        EXPECT_EQ(setup.size.lines, 24u);
    }

    // Completion on, but no service to hand out a provider: the tab completes nothing.
    app().remove_global<services::fig_autocomplete::FigAutocompleteService>();
    EXPECT_FALSE(ssh_terminal_setup(app()).completion_provider.has_value());
}

// Over real sessions to the test sshd, logging in with the throwaway account's password.
class SshSessionTabTest : public SshTabTest {
protected:
    static void SetUpTestSuite() {
        auto started = quorvane_testing::SshdFixture::start();
        ASSERT_TRUE(started) << started.error().message();
        sshd_ = std::move(*started);
    }
    static void TearDownTestSuite() { sshd_.reset(); }

    void SetUp() override {
        if (!sshd_ || !sshd_->has_password_login()) GTEST_SKIP() << "needs root for a throwaway login account";
        SshTabTest::SetUp();
        if (HasFatalFailure()) return;
        // The fixture's key is known, so sessions go straight to the login.
        std::vector<services::vault::VaultMutation> batch{services::vault::VaultMutation::upsert(
            VaultItemKind::SshKnownHost, std::nullopt,
            services::vault::types::to_content_value(services::vault::types::SshKnownHost{
                sshd_->host(), sshd_->port(), sshd_->host_key_type(), sshd_->host_key_fingerprint()}))};
        ASSERT_TRUE(services::vault::mutate_vault(app(), batch));
        open_window();
    }

    VaultItem<SshHost> fixture_host(std::string name) {
        SshHost host;
        host.name = std::move(name);
        host.hostname = sshd_->host();
        host.port = sshd_->port();
        host.auth = {SshHostAuth::Password{sshd_->user(), sshd_->password()}};
        return store_host(host);
    }
    bool active_ready() {
        return wait_until([&] { return active_ssh_view() && active_ssh_view()->is_ready(); });
    }
    std::string active_screen() {
        auto terminal = active_terminal_view(app());
        return terminal ? terminal->read(app()).screen_text() : "<no active terminal>";
    }

    inline static std::unique_ptr<quorvane_testing::SshdFixture> sshd_;
};

TEST_F(SshSessionTabTest, TheOpenedTabIsFinishedLikeEveryTerminalAndTakesTextOnceReady) {
    const std::size_t idle = sshd_->accepted_logins();
    const auto box = fixture_host("box");
    open_ssh_terminal(app(), box, true);
    settle();
    ASSERT_EQ(titles(), (std::vector<std::string>{"Vault", "box"}));
    ASSERT_NE(active_ssh_view(), nullptr);
    const auto terminal = active_ssh_view()->terminal;
    EXPECT_EQ(terminal.read(app()).config().padding, kTerminalGridInsets);
    EXPECT_TRUE(terminal.read(app()).config().selection_corner_radius_provider);

    ASSERT_TRUE(active_ready()) << text_of("ssh-status-text");
    ASSERT_EQ(active_terminal_view(app()), terminal);
    send_text_to_active_terminal(app(), "echo hi-$((6*7))", true);
    ASSERT_TRUE(wait_until([&] { return active_screen().find("hi-42") != std::string::npos; })) << active_screen();

    // Opening the host again from the hosts page brings its tab to the front; duplicating it connects again.
    const tabs::TabId first = model().active_tab()->id;
    tabs::TabExt::tab_manager(app()).activate(0, app());
    open_ssh_terminal(app(), box, true);
    settle();
    EXPECT_EQ(model().active_tab()->id, first);
    const std::size_t one = sshd_->accepted_logins();
    EXPECT_GT(one, idle);
    tab_bar::duplicate_tab(first, app());
    settle();
    ASSERT_EQ(titles(), (std::vector<std::string>{"Vault", "box", "box"}));
    ASSERT_TRUE(active_ready()) << text_of("ssh-status-text");
    EXPECT_EQ(sshd_->accepted_logins(), one + 1) << "the copy runs a session of its own";

    // The shell's end: the tab stays, with no terminal to type into any more.
    send_text_to_active_terminal(app(), "exit", true);
    ASSERT_TRUE(wait_until([&] { return active_ssh_view()->has_ended(); })) << text_of("ssh-status-text");
    EXPECT_EQ(titles().size(), 3u);
    EXPECT_FALSE(active_terminal_view(app()).has_value());
}

// The main shell's part of locking, as it installs it: its reset closes every tab after the fixed one, and removing
// it leaves the tab model installed (the next shell replaces it).
struct MainShellStandIn {};

TEST_F(SshSessionTabTest, LockingEverythingClosesTheTabsAndEndsTheirShellsAndSessions) {
    const std::vector<pid_t> before = sshd_->connection_processes();
    open_terminal_tab(app());
    settle();
    // Read through the tab only: a handle kept here would keep the view, and its shell, alive.
    const std::optional<std::uint32_t> shell =
        model().tabs().back().view.downcast<TerminalView>()->read(app()).terminal().backend().child_pid();
    ASSERT_TRUE(shell);
    open_ssh_terminal(app(), fixture_host("box"), true);
    ASSERT_TRUE(active_ready()) << text_of("ssh-status-text");
    // This session's processes: the ones that were not there before (an earlier test's may still be ending).
    std::vector<pid_t> session;
    for (pid_t pid : sshd_->connection_processes()) {
        if (std::ranges::find(before, pid) == before.end()) session.push_back(pid);
    }
    ASSERT_FALSE(session.empty());
    const auto session_left = [&] {
        const std::vector<pid_t> now = sshd_->connection_processes();
        return std::ranges::count_if(session, [&](pid_t pid) { return std::ranges::find(now, pid) != now.end(); });
    };

    std::vector<std::string> calls;
    app().set_global(MainShellStandIn{});
    app().set_global(
        services::session::SessionViewHooks{[&](::ui::App&, services::session::SessionRoute,
                                                services::session::RouteTransition) { calls.push_back("navigate"); },
                                            [&](::ui::App& a) {
                                                calls.push_back("reset");
                                                if (a.has_global<MainShellStandIn>())
                                                    tabs::TabExt::tab_manager(a).close_all(a);
                                            },
                                            nullptr,
                                            [&](::ui::App& a) {
                                                calls.push_back("remove");
                                                a.remove_global<MainShellStandIn>();
                                            }});

    services::session::lock_all(app());
    settle();
    EXPECT_EQ(calls, (std::vector<std::string>{"reset", "navigate", "remove"}));
    EXPECT_EQ(titles(), std::vector<std::string>{"Vault"});
    EXPECT_TRUE(wait_until([&] { return terminal_ui::testing::process_gone(*shell); })) << "the local shell runs on";
    EXPECT_TRUE(wait_until([&] { return session_left() == 0; })) << session_left() << " connection processes left";
}

}  // namespace
}  // namespace quorvane::components::terminal::testing
