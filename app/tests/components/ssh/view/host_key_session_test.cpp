// SSH tabs over real sessions to the test sshd (password login, no known host in the vault at first): the host-key
// prompt holds the session until its one answer arrives, "Accept & Save" stores the server's key, the end of the
// shell keeps its output under a "Connection closed." bar and Reconnect continues in the same tab and terminal; the
// opener builds the whole tab, brings a host's tab to the front instead of connecting again, and opens nothing for a
// host whose login cannot be resolved.

#include <gtest/gtest.h>

#include <filesystem>

#include "quorvane/components/ssh/session/backend.hpp"
#include "quorvane/components/ssh/session/exec_config.hpp"
#include "quorvane/components/ssh/session/lifecycle_hook.hpp"
#include "quorvane/components/ssh/session/vault_credentials.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "quorvane_testing/loopback_peer.hpp"
#include "sshd_session_harness.hpp"

namespace quorvane::components::ssh::view::testing {
namespace {

using S = ConnectionStatus;
using services::vault::types::SshKnownHost;

// The tests start in one of two ways. `open_session` wires the queues, hook and terminal by hand,
// which leaves the test a receiver on the decision queue; tests about tabs call `open_window` and
// then go through the opener.
class HostKeySessionTest : public SshdSessionHarness {
protected:
    // Opens the fixture host as the tab opener does, its session really connecting.
    void open_session() {
        const auto item = store_host(fixture_host("fixture"));

        const auto& items = services::vault::vault_items(app());
        auto credentials = session::resolve_auth_from_items(item.content, items.ssh_identities, items.ssh_keys);
        ASSERT_TRUE(credentials);
        // The user name is copied out first because the next statement moves the credentials into
        // the config, while the hook still needs the name further down.
        const std::string user = credentials->user();
        auto config = session::core_exec_config(item.content.hostname, item.content.port, std::move(*credentials),
                                                session::known_hosts_from_items(items.ssh_known_hosts));

        auto [status_tx, statuses] = quorvane_core::ssh::make_queue<ConnectionStatus>();
        auto [host_key_tx, host_key_rx] = quorvane_core::ssh::make_queue<HostKeyDecision>();
        auto [companion_tx, companion_rx] = quorvane_core::ssh::make_queue<CompanionDecision>();
        host_key_rx_ = host_key_rx;  // a second receiver: left-over decisions stay visible to the test
        // The Connecting status is queued here, before the view exists, so it is the first one the
        // view can take. The session's own statuses follow through the same queue.
        status_tx.send(S{S::Connecting{}});
        auto completion = std::make_shared<session::SshCompletionState>();
        auto hook = std::make_shared<session::UiSshLifecycleHook>(user, status_tx, std::move(companion_rx), completion,
                                                                  false, false);
        // The callback holds this function's locals by reference and moves `config` and
        // `host_key_rx` out of them, so it has to run before `open_session` returns, and no more
        // than once.
        open_with(
            item,
            [&](terminal_ui::runtime::WakeSender wake) {
                return terminal_ui::runtime::Terminal::create_with_backend(
                    terminal_ui::runtime::TerminalGeometry{8, 16, 80, 24}, std::move(wake), std::nullopt,
                    [&](terminal_ui::runtime::TerminalBackendHost backend_host)
                        -> quorvane_core::Result<std::unique_ptr<terminal_ui::runtime::TerminalBackend>> {
                        return session::connect_ssh_backend(std::move(config), hook, {}, status_tx, completion,
                                                            std::move(host_key_rx), std::move(backend_host));
                    });
            },
            std::move(statuses), host_key_tx, companion_tx, false);
        // A test using this helper goes on from here, with the prompt open and the session waiting
        // for a decision, so its next click or key is the answer.
        ASSERT_TRUE(wait_until([&] { return view().host_key_dialog.is_open(); }))
            << "no host-key prompt; status " << text_of("ssh-status-text");
        EXPECT_NE(text_of("host-key-dialog").find(sshd_->host_key_fingerprint()), std::string::npos);
    }

    bool reaches(std::string_view status_text) {
        return wait_until([&] { return text_of("ssh-status-text") == status_text; });
    }
    bool fails() {
        return wait_until([&] { return text_of("ssh-card-title") == "Connection Failed"; });
    }
    std::string ready_text() { return "Session ready \u2014 " + sshd_->host() + ":" + std::to_string(sshd_->port()); }
    std::string screen_text() { return screen_of(*terminal_); }
    std::size_t known_host_count() { return services::vault::vault_items(app()).ssh_known_hosts.size(); }

    // Turning autocomplete on is what the companion test adds to the plain setup. The function is
    // static so that it can be handed to the opener as a plain function.
    static SshTerminalSetup completion_setup(::ui::App& app) {
        SshTerminalSetup setup = plain_setup(app);
        setup.autocomplete_enabled = true;
        return setup;
    }
    // False while the active tab has no SSH view, so it can be polled right after a tab is opened
    // or reconnected.
    bool active_prompt_open() {
        const SshTerminalView* ssh = active_ssh_view();
        return ssh && ssh->host_key_dialog.is_open();
    }
};

TEST_F(HostKeySessionTest, AcceptOnceConnectsAndStoresNothing) {
    open_session();
    // The detail rows keep the panel's side inset: the fingerprint ends where the footer's last button ends.
    const std::optional<::ui::Bounds> value = window_->bounds_for_id(::ui::ElementId("prompt-detail-Key Type"));
    // Both positions are read while the prompt is still open, and both must be present before they
    // are dereferenced below.
    const std::optional<::ui::Bounds> accept = window_->bounds_for_id(::ui::ElementId("host-key-accept-save"));
    ASSERT_TRUE(value && accept);
    EXPECT_FLOAT_EQ(value->right(), accept->right());
    click("host-key-accept-once");
    EXPECT_TRUE(reaches(ready_text())) << text_of("ssh-status-text");
    EXPECT_EQ(known_host_count(), 0u);
    // `host_key_rx_` reads the same queue as the session, so a second decision sent by the click
    // would still be lying here.
    EXPECT_FALSE(host_key_rx_.try_recv()) << "one decision, taken by the session";
}

TEST_F(HostKeySessionTest, TheShellStartsAtTheViewsSizeThoughTheViewWasSizedDuringThePrompt) {
    open_session();
    const auto size = terminal_->read(app()).terminal().size();
    // 80 by 24 is the size the terminal was created with. If the view had kept it, the check below
    // could not tell the view's size from the initial one.
    ASSERT_FALSE(size.columns == 80 && size.lines == 24) << "the view never sized its terminal";
    click("host-key-accept-once");
    ASSERT_TRUE(reaches(ready_text())) << text_of("ssh-status-text");
    // `stty size` prints rows first, so 30 lines of 100 columns give "30 100", which sed turns
    // into "size=30x100". The echoed command holds "size=/" and no digits after it, so it cannot
    // match.
    terminal_->read(app()).terminal().backend().write(std::string_view("stty size | sed 's/ /x/; s/^/size=/'\n"));
    const std::string expected = "size=" + std::to_string(size.lines) + "x" + std::to_string(size.columns);
    EXPECT_TRUE(wait_until([&] { return screen_text().find(expected) != std::string::npos; })) << screen_text();
}

TEST_F(HostKeySessionTest, AcceptAndSaveConnectsAndStoresTheServersKey) {
    open_session();
    click("host-key-accept-save");
    EXPECT_TRUE(reaches(ready_text())) << text_of("ssh-status-text");
    // The count is asserted first because the next check indexes the list.
    ASSERT_EQ(known_host_count(), 1u);
    EXPECT_EQ(services::vault::vault_items(app()).ssh_known_hosts[0].content,
              (SshKnownHost{sshd_->host(), sshd_->port(), sshd_->host_key_type(), sshd_->host_key_fingerprint()}));
}

TEST_F(HostKeySessionTest, RejectOrEscapeFailTheConnectionWithOneRejection) {
    // Both answers run in one window with one vault. The second `open_session` waits for a prompt
    // again, which also shows that the first rejection stored no key.
    for (const char* answer : {"button", "escape"}) {
        SCOPED_TRACE(answer);
        open_session();
        if (std::string_view(answer) == "button") {
            click("host-key-reject");
        } else {
            press("escape");
        }
        EXPECT_TRUE(fails()) << text_of("ssh-status-text");
        EXPECT_FALSE(host_key_rx_.try_recv()) << "one decision, taken by the session";
        EXPECT_EQ(known_host_count(), 0u);
        // `text_of` gives "<absent>" for an element that is not shown, so this requires the close
        // button to be there.
        EXPECT_NE(text_of("ssh-close"), "<absent>");
    }
}

TEST_F(HostKeySessionTest, TheShellsEndKeepsItsOutputAndReconnectAppendsANewSessionInTheSameTab) {
    open_window();
    const auto box = store_host(fixture_host("box"));
    open_host(box, true);
    ASSERT_TRUE(wait_until([&] { return active_prompt_open(); }));
    click("host-key-accept-once");
    ASSERT_TRUE(wait_until([&] { return active_ssh_view() && active_ssh_view()->is_ready(); }))
        << text_of("ssh-status-text");
    // The tab id, tab count and terminal handle are taken before the shell ends, to be compared
    // after the reconnect. `screen` reads through this handle, so it keeps showing the same
    // terminal whatever the view does.
    const tabs::TabId tab = model().active_tab()->id;
    const std::size_t tabs_before = model().tabs().size();
    auto terminal = active_ssh_view()->terminal;
    const auto screen = [&] { return screen_of(terminal); };
    // Output and exit go in one line, so the text is printed just before the session ends.
    // "first_25" can come only from the shell's arithmetic, as the echoed line has
    // `first_$((5*5))`.
    terminal.read(app()).terminal().backend().write(std::string_view("echo first_$((5*5)); exit\n"));
    ASSERT_TRUE(wait_until([&] { return text_of("ssh-ended-text") == "Connection closed."; }))
        << text_of("ssh-status-text");
    EXPECT_NE(screen().find("first_25"), std::string::npos) << screen();
    EXPECT_EQ(text_of("ssh-card-title"), "<absent>") << "the output is not covered";
    EXPECT_EQ(model().tabs().size(), tabs_before) << "the SSH tab stays open";

    click("ssh-reconnect");
    ASSERT_TRUE(wait_until([&] { return active_prompt_open(); })) << "the new session asks about the key again";
    // The earlier "accept once" stored no key, so this session needs its own answer before it can
    // become ready.
    click("host-key-accept-once");
    ASSERT_TRUE(wait_until([&] { return active_ssh_view() && active_ssh_view()->is_ready(); }))
        << text_of("ssh-status-text");
    EXPECT_EQ(model().active_tab()->id, tab) << "the same tab";
    EXPECT_EQ(model().tabs().size(), tabs_before);
    EXPECT_EQ(active_ssh_view()->terminal.entity_id(), terminal.entity_id()) << "the same terminal";
    terminal.read(app()).terminal().backend().write(std::string_view("echo second_$((6*6))\n"));
    ASSERT_TRUE(wait_until([&] { return screen().find("second_36") != std::string::npos; })) << screen();
    // The three positions are taken from one copy of the screen, so they can be compared. A
    // missing "reconnected" marker gives npos, the largest value, which passes the first
    // comparison and fails the second.
    const std::string text = screen();
    const auto first = text.find("first_25");
    const auto marker = text.find("reconnected");
    const auto second = text.find("second_36");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_LT(first, marker) << text;
    EXPECT_LT(marker, second) << text;
}

TEST_F(HostKeySessionTest, TheOpenerBuildsTheTabAndAHostsTabIsFocusedInsteadOfConnectingAgain) {
    open_window();
    const auto box = store_host(fixture_host("box"));
    open_host(box, true);
    // The window starts with one tab, so the opened host makes two.
    ASSERT_EQ(model().tabs().size(), 2u);
    const tabs::TabId first = model().active_tab()->id;
    EXPECT_EQ(*model().active_tab()->title, "box");
    EXPECT_EQ(model().active_tab()->icon, tabs::TabIcon::host("server"));
    ASSERT_TRUE(wait_until([&] { return active_prompt_open(); })) << text_of("ssh-status-text");
    click("host-key-accept-save");
    ASSERT_TRUE(wait_until([&] { return text_of("ssh-status-text") == ready_text(); })) << text_of("ssh-status-text");
    // The baseline is read once the first session is ready; the later checks compare against it,
    // so they do not depend on how many logins the server accepted before.
    const std::size_t logins = sshd_->accepted_logins();

    // Another tab is brought to the front first; otherwise the host's tab would be active already
    // and the focus check would prove nothing.
    tabs::TabExt::tab_manager(app()).activate(0, app());
    open_host(box, true);
    EXPECT_EQ(model().tabs().size(), 2u);
    EXPECT_EQ(model().active_tab()->id, first) << "the host's tab came to the front";
    EXPECT_EQ(sshd_->accepted_logins(), logins) << "no second session";

    // Another host of the same name is another server: its own tab and session. So is a duplicate.
    const auto other = store_host(fixture_host("box"));
    // The flag asks for an existing tab of the host to be focused, and it is set here too. The new
    // tab shows that hosts are told apart by their vault item, not by name or address.
    open_host(other, true);
    EXPECT_EQ(model().tabs().size(), 3u);
    // Its key is saved now, so it logs in at once: one login more, and none for the tab that was focused.
    ASSERT_TRUE(wait_until([&] { return active_ssh_view() && active_ssh_view()->is_ready(); }))
        << text_of("ssh-status-text");
    EXPECT_EQ(sshd_->accepted_logins(), logins + 1);
    // With the flag off, `box` gets a further tab although it already has one, which brings the
    // count from three to four.
    open_host(box, false);
    EXPECT_EQ(model().tabs().size(), 4u);
}

TEST_F(HostKeySessionTest, ReconnectStartsANewSessionInAFailedTabsPlace) {
    open_window();
    const auto box = store_host(fixture_host("box"));
    open_host(box, true);
    ASSERT_TRUE(wait_until([&] { return active_prompt_open(); }));
    click("host-key-reject");
    ASSERT_TRUE(fails());
    advance(300ms);  // the dialog's fade-out ends
    // The id is kept because Reconnect must work inside this tab: both the id and the count of two
    // have to stay as they are.
    const tabs::TabId failed_tab = model().active_tab()->id;
    ASSERT_EQ(text_of("ssh-reconnect"), "Reconnect");
    click("ssh-reconnect");
    ASSERT_EQ(model().tabs().size(), 2u);
    EXPECT_EQ(model().active_tab()->id, failed_tab) << "the tab keeps its place";
    EXPECT_TRUE(wait_until([&] { return active_prompt_open(); })) << "a new session asks again";
}

TEST_F(HostKeySessionTest, AServerThatHangsUpShowsWhyReconnectConnectsAgainAndClosingTheTabEndsTheAttempt) {
    using Behaviour = quorvane_testing::LoopbackPeer::Behaviour;
    // The behaviours are taken in order of connection: the first attempt is hung up on, and the
    // one after Reconnect is accepted but never answered, which holds it in the connecting state.
    quorvane_testing::LoopbackPeer peer({Behaviour::HangUp, Behaviour::Silent});
    open_window();
    SshHost host = fixture_host("flaky");
    host.port = peer.port();
    const auto flaky = store_host(host);
    const std::string endpoint = sshd_->host() + ":" + std::to_string(peer.port());
    open_host(flaky, true);
    ASSERT_TRUE(fails()) << text_of("ssh-status-text");
    // Only the start of the message is compared, so whatever follows it is left open.
    EXPECT_TRUE(text_of("ssh-status-text").starts_with(endpoint + " closed the connection before the SSH handshake"))
        << text_of("ssh-status-text");
    EXPECT_EQ(step_state(0), "failed");

    click("ssh-reconnect");
    // Waiting for the second accepted connection makes sure the checks below look at the new
    // attempt and not at the remains of the failed one.
    ASSERT_TRUE(wait_until([&] { return peer.accepted() == 2; }));
    settle();
    EXPECT_EQ(text_of("ssh-card-title"), "Establishing Connection");
    EXPECT_EQ(text_of("ssh-status-text"), "Connecting to " + endpoint + "...");
    EXPECT_EQ(step_state(0), "active");

    // The silent server would keep the attempt going; closing its tab ends it.
    tabs::TabExt::tab_manager(app()).close(model().active_tab()->id, app());
    settle();
    // One connection counts as gone: the silent one that the client dropped. The first was ended
    // by the peer itself.
    EXPECT_TRUE(wait_until([&] { return peer.gone() == 1; })) << "the closed tab's attempt goes on";
}

TEST_F(HostKeySessionTest, NeverAskAgainKeepsTheNextSessionQuietAndInstallPutsTheCompanionOnTheHost) {
    namespace fs = std::filesystem;
    // The companion's directory may be left from an earlier run in this home; without removing it,
    // the check that nothing was installed could fail for the wrong reason.
    fs::remove_all(sshd_->dir() / "home" / ".quorvane");
    open_window();
    // With the server's key trusted beforehand no host-key prompt comes up, so the companion's
    // question is the first one the session asks.
    trust_fixture();
    const auto quiet = store_host(fixture_host("quiet"));
    open_ssh_terminal_with(app(), quiet, true, completion_setup);
    ASSERT_TRUE(wait_until([&] { return active_ssh_view() && active_ssh_view()->companion_dialog.is_open(); }))
        << text_of("ssh-status-text");
    EXPECT_NE(text_of("companion-dialog").find("Install Shell Companion"), std::string::npos);
    EXPECT_NE(text_of("companion-dialog").find("~/.quorvane"), std::string::npos);
    click("companion-never-ask");
    ASSERT_TRUE(wait_until([&] { return active_ssh_view() && active_ssh_view()->is_ready(); }));
    // The answer is written to the host in the vault. `quiet` is a copy from before it, so the
    // second opening below passes the vault's current item.
    EXPECT_EQ(services::vault::vault_items(app()).ssh_hosts[0].content.companion_prompt_policy,
              services::vault::types::SshCompanionPromptPolicy::Never);
    EXPECT_EQ(active_ssh_view()->companion_state, CompanionStepState::Unavailable);

    // The host now says "never": a new session of it asks nothing.
    open_ssh_terminal_with(app(), services::vault::vault_items(app()).ssh_hosts[0], false, completion_setup);
    // Nothing answers a companion prompt in this session, so becoming ready already shows that it
    // was not held up by one.
    ASSERT_TRUE(wait_until([&] { return active_ssh_view() && active_ssh_view()->is_ready(); }));
    EXPECT_FALSE(active_ssh_view()->companion_dialog.is_open());
    EXPECT_EQ(active_ssh_view()->companion_state, CompanionStepState::Unavailable);
    // Checked after both sessions and before `eager` is opened, whose install creates this
    // directory.
    EXPECT_FALSE(fs::exists(sshd_->dir() / "home" / ".quorvane"));

    // The "never" belongs to the one host: a newly stored host on the same server is asked again.
    const auto eager = store_host(fixture_host("eager"));
    open_ssh_terminal_with(app(), eager, true, completion_setup);
    ASSERT_TRUE(wait_until([&] { return active_ssh_view() && active_ssh_view()->companion_dialog.is_open(); }));
    click("companion-install");
    ASSERT_TRUE(wait_until([&] { return active_ssh_view() && active_ssh_view()->is_ready(); }))
        << text_of("ssh-status-text");
    EXPECT_EQ(active_ssh_view()->companion_state, CompanionStepState::Ready);
    EXPECT_TRUE(fs::exists(sshd_->dir() / "home" / ".quorvane"));
}

TEST_F(HostKeySessionTest, AHostWhoseLoginDoesNotResolveOpensAndFocusesNothing) {
    open_window();
    SshHost host = fixture_host("orphan");
    // This id is made fresh and never stored, so the host refers to an identity the vault does not
    // have.
    const auto missing = quorvane_core::Uuid::new_v7();
    host.auth = {SshHostAuth::Identity{missing}};
    const auto orphan = store_host(host);
    // The capture starts before the host is opened, since the error is logged during that call.
    quorvane_testing::LogCapture log("quorvane=error");
    open_host(orphan, true);
    // One tab is what the window starts with, so none was added for the host.
    EXPECT_EQ(model().tabs().size(), 1u);
    EXPECT_TRUE(log.contains("Failed to resolve SSH auth for 'orphan': SSH identity reference"));
}

}  // namespace
}  // namespace quorvane::components::ssh::view::testing
