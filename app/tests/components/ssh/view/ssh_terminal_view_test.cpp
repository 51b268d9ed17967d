// An SSH tab's view played by a scripted session: prompts open when the view is drawn, every prompt gets exactly
// one decision (a button's, or the default when the dialog goes unanswered), the session's end turns into
// "Connection closed." at the right moment, the card fades after Ready, and the detected OS reaches the tab and
// the vault host only when it changes something.

#include <gtest/gtest.h>

#include "ssh_view_harness.hpp"

namespace quorvane::components::ssh::view::testing {
namespace {

using S = ConnectionStatus;
using services::vault::types::SshCompanionPromptPolicy;
using session::CompanionPromptReason;
using session::DetectedHostMetadata;

SshHost fixture_host(std::string name = "box") {
    SshHost host;
    host.name = std::move(name);
    host.hostname = "10.1.2.3";
    host.port = 2222;
    host.auth = {SshHostAuth::Password{"ann", "pw"}};
    return host;
}

// The empty third field means no earlier fingerprint, which gives the dialog its "Verify Host
// Fingerprint" title. With an old fingerprint there the title is "Host Key Changed".
const HostKeyInfo kNewKey{"ssh-ed25519", "SHA256:abc", std::nullopt};

class SshTerminalViewTest : public SshViewHarness {};

TEST_F(SshTerminalViewTest, TheCardFollowsTheStatusesFromConnectingToReadyAndFades) {
    open_view(store_host(fixture_host()));
    EXPECT_EQ(text_of("ssh-card-title"), "Establishing Connection");
    EXPECT_EQ(text_of("ssh-card-subtitle"), "box \u2014 10.1.2.3:2222");
    EXPECT_EQ(text_of("ssh-status-text"), "Connecting to 10.1.2.3:2222...");
    EXPECT_EQ(step_state(0), "active");

    // The step jumps to 1 at once while step_from stays 0, and the card draws the walk between
    // them. Step 0 therefore shows as done only after the 150 ms that follow.
    send(S{S::Authenticating{}});
    EXPECT_EQ(view().step, 1u);
    EXPECT_EQ(view().step_from, 0u);
    EXPECT_EQ(text_of("ssh-status-text"), "Authenticating with 10.1.2.3:2222...");
    advance(150ms);
    EXPECT_EQ(step_state(0), "done");
    EXPECT_EQ(step_state(1), "active");

    // The three statuses arrive with no time between them, so the card has to catch up by walking.
    // CompanionReady is not among them, which is why step 2 ends as unavailable instead of done.
    send(S{S::CheckingCompanion{}});
    send(S{S::StartingShell{}});
    send(S{S::Ready{}});
    advance(450ms - 1ms);
    advance(1ms);
    EXPECT_EQ(step_state(2), "unavailable");
    EXPECT_EQ(step_state(3), "done");
    EXPECT_NE(text_of("ssh-overlay"), "<absent>") << "450 ms after Ready, before any render past 400 ms";
    EXPECT_EQ(text_of("ssh-status-text"), "Session ready \u2014 10.1.2.3:2222");

    // The fade starts in a render that finds more than 400 ms gone since Ready. This refresh
    // supplies that render, and the time advanced after it lets the fade run to its end.
    window_->refresh();
    advance(400ms);
    EXPECT_EQ(text_of("ssh-overlay"), "<absent>") << "faded out: only the terminal is drawn";
}

// The clock is moved by hand and each draw is asked for, so the renders fall at 399 ms and 401 ms,
// on either side of the limit. At 401 ms the overlay is still there because the opacity then only
// begins to move towards zero.
TEST_F(SshTerminalViewTest, TheCardIsOpaqueJustBeforeFourHundredMillisecondsAfterReady) {
    open_view(store_host(fixture_host()), false);
    send(S{S::Ready{}});
    test().advance_clock(399ms);
    window_->refresh();
    settle();
    ASSERT_NE(text_of("ssh-overlay"), "<absent>");
    test().advance_clock(2ms);
    window_->refresh();
    settle();
    EXPECT_NE(text_of("ssh-overlay"), "<absent>") << "the fade has only started";
    advance(300ms);
    EXPECT_EQ(text_of("ssh-overlay"), "<absent>");
}

// Leaving the dialog without pressing a button counts as Reject. The whole drained list is
// compared, so a second decision for the same prompt would fail the test as surely as a missing
// one.
TEST_F(SshTerminalViewTest, AHostKeyPromptOpensAtRenderAndEscapeOrTheBackdropRejectOnce) {
    struct Case {
        const char* dismissal;
    };
    for (const Case c : {Case{"escape"}, Case{"backdrop"}}) {
        SCOPED_TRACE(c.dismissal);
        open_view(store_host(fixture_host()));
        send(S{S::HostKeyPrompt{kNewKey}});
        // The status handler only stores the prompt and raises a request. The next render opens
        // the dialog, takes the stored prompt and clears the request, so both are already empty
        // here.
        ASSERT_TRUE(view().host_key_dialog.is_open());
        EXPECT_FALSE(view().host_key_prompt_requested) << "the render consumed the request";
        EXPECT_FALSE(view().pending_host_key->has_value()) << "the dialog took the prompt";
        EXPECT_EQ(text_of("host-key-dialog").substr(0, 23), "Verify Host Fingerprint");

        if (std::string_view(c.dismissal) == "escape") {
            press("escape");
        } else {
            // A point this close to the window's corner lies outside the dialog's box, so the
            // click lands on the backdrop.
            platform_->last_window()->simulate_click({4, 4});
            settle();
        }
        advance(300ms);
        EXPECT_FALSE(view().host_key_dialog.is_open());
        EXPECT_EQ(drain(host_key_rx_), std::vector{HostKeyDecision::Reject});
        // This flag is what holds a prompt to one decision. It has to be lowered again once the
        // dialog has closed, or the next prompt's answer would be dropped.
        EXPECT_FALSE(*view().host_key_answered) << "ready for the next prompt";
    }
}

TEST_F(SshTerminalViewTest, AButtonThenEscapeSendsOnlyTheButtonsDecision) {
    open_view(store_host(fixture_host()));
    send(S{S::HostKeyPrompt{kNewKey}});
    ASSERT_TRUE(view().host_key_dialog.is_open());
    // No time passes between the click and Escape, so the key reaches a dialog that is still
    // fading out. The decision already sent must keep the Reject of a dismissal from following it.
    click("host-key-accept-once");
    press("escape");  // during the exit fade
    advance(300ms);
    EXPECT_FALSE(view().host_key_dialog.is_open());
    EXPECT_EQ(drain(host_key_rx_), std::vector{HostKeyDecision::AcceptOnce});

    // The next prompt starts unanswered again.
    send(S{S::HostKeyPrompt{kNewKey}});
    ASSERT_TRUE(view().host_key_dialog.is_open());
    press("escape");
    advance(300ms);
    EXPECT_EQ(drain(host_key_rx_), std::vector{HostKeyDecision::Reject});
}

// The first prompt goes straight into the channel with no draw after it, and the second is sent
// through the helper that lets the view draw. There is one slot for a waiting prompt, so the later
// one replaces the earlier before a dialog opens.
TEST_F(SshTerminalViewTest, OnlyTheLatestUnshownHostKeyPromptIsShown) {
    open_view(store_host(fixture_host()));
    ASSERT_TRUE(status_tx_->send(S{S::HostKeyPrompt{kNewKey}}));
    send(S{S::HostKeyPrompt{HostKeyInfo{"ssh-rsa", "SHA256:new", "SHA256:old"}}});
    ASSERT_TRUE(view().host_key_dialog.is_open());
    EXPECT_EQ(text_of("host-key-dialog").substr(0, 16), "Host Key Changed");
}

TEST_F(SshTerminalViewTest, CompanionPromptsSendOneDecisionAndNeverAskAgainStoresThePolicy) {
    const auto host = store_host(fixture_host());
    open_view(host);
    // The last field is the installed version. It is empty here because the companion is missing,
    // and the dialog then leaves out its "Installed Version" row.
    const CompanionPromptInfo missing{CompanionPromptReason{CompanionPromptReason::Missing{}}, "0.1.1", std::nullopt};

    send(S{S::CompanionPrompt{missing}});
    ASSERT_TRUE(view().companion_dialog.is_open());
    EXPECT_EQ(view().companion_state, CompanionStepState::WaitingForDecision);
    EXPECT_EQ(text_of(::ui::ElementId("ssh-step", 2)).find("Waiting for install decision") != std::string::npos, true);
    // Dismissing this dialog means going on without the companion. Unlike the host key's Reject,
    // it does not refuse the connection.
    press("escape");
    advance(300ms);
    EXPECT_EQ(drain(companion_rx_), std::vector{CompanionDecision::ContinueWithout});

    send(S{S::CompanionPrompt{missing}});
    ASSERT_TRUE(view().companion_dialog.is_open());
    // This button does two things: it answers the waiting session and writes the policy into the
    // stored host. The Escape after it must not add a ContinueWithout.
    click("companion-never-ask");
    press("escape");
    advance(300ms);
    EXPECT_EQ(drain(companion_rx_), std::vector{CompanionDecision::NeverAskAgain});
    const auto& stored = services::vault::vault_items(app()).ssh_hosts;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].content.companion_prompt_policy, SshCompanionPromptPolicy::Never);
    EXPECT_EQ(stored[0].content.name, "box") << "the rest of the host is kept";

    const CompanionPromptInfo failed{CompanionPromptReason{CompanionPromptReason::UpdateFailed{"disk full"}}, "0.1.1",
                                     "0.0.9"};
    // The stored policy is Never by now, yet the view still opens the dialog for a prompt it
    // receives. It does not filter prompts by the policy itself.
    send(S{S::CompanionPrompt{failed}});
    EXPECT_NE(text_of("companion-dialog").find("disk full"), std::string::npos);
    EXPECT_NE(text_of("companion-dialog").find("Installed Version"), std::string::npos);
    click("companion-install");
    advance(300ms);
    EXPECT_EQ(drain(companion_rx_), std::vector{CompanionDecision::Install});
}

// The last argument opens the view without channels for its decisions. A click then has nobody to
// tell, and closing the dialog must not depend on having sent something.
TEST_F(SshTerminalViewTest, WithoutDecisionSendersTheDialogsStillClose) {
    open_view(store_host(fixture_host()), true, false);
    send(S{S::HostKeyPrompt{kNewKey}});
    click("host-key-reject");
    advance(300ms);
    EXPECT_FALSE(view().host_key_dialog.is_open());
}

// The end of the session and its statuses reach the view separately, so the end can overtake a
// Ready still on its way. The view remembers it in session_closed and keeps the current status
// line, then shows the ended bar as soon as Ready proves that a shell had run.
TEST_F(SshTerminalViewTest, AClosedSignalBeforeReadyShowsAtReady) {
    open_view(store_host(fixture_host()));
    send(S{S::Authenticating{}});
    session_ends();
    EXPECT_TRUE(view().session_closed);
    EXPECT_EQ(text_of("ssh-status-text"), "Authenticating with 10.1.2.3:2222...") << "nothing visible yet";

    // The shell had started: a session that ended, not a failed connection.
    send(S{S::Ready{}});
    EXPECT_EQ(text_of("ssh-ended-text"), "Connection closed.");
    EXPECT_EQ(text_of("ssh-card-title"), "<absent>");
    EXPECT_NE(text_of("ssh-close"), "<absent>");
}

// Once Ready has been seen, an end is shown in a bar and not on the card. A Failed status received
// before the end only changes the bar's text, putting "Connection lost: " before its message, and
// is_failed() stays false.
TEST_F(SshTerminalViewTest, ASessionThatEndsAfterItsShellKeepsItsOutputUnderABar) {
    struct Case {
        const char* name;
        std::optional<std::string> failure;  // sent before the end
        std::string bar;
    };
    const Case cases[] = {
        {"the shell's end", std::nullopt, "Connection closed."},
        {"a lost connection", "SSH server stopped answering keep-alives",
         "Connection lost: SSH server stopped answering keep-alives"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_view(store_host(fixture_host()));
        send(S{S::Ready{}});
        // The first second passes the 400 ms limit, the refresh draws and so starts the fade, and
        // the second one finishes it. The card must be gone before the end arrives, or the later
        // check that it stays away would prove nothing.
        advance(1s);
        window_->refresh();
        advance(1s);
        ASSERT_EQ(text_of("ssh-overlay"), "<absent>");
        ASSERT_TRUE(view().ready_terminal());
        if (c.failure) send(S{S::Failed{*c.failure}});
        session_ends();
        advance(300ms);
        EXPECT_EQ(text_of("ssh-ended-text"), c.bar);
        EXPECT_TRUE(view().has_ended());
        // No card over the output: the terminal stays drawn below the bar, with nothing to type into.
        EXPECT_EQ(text_of("ssh-overlay"), "<absent>");
        EXPECT_EQ(text_of("ssh-card-title"), "<absent>");
        EXPECT_FALSE(view().is_failed()) << "reported as closed, not as a failed connection";
        EXPECT_FALSE(view().ready_terminal());
        EXPECT_NE(text_of("ssh-close"), "<absent>");
    }
}

TEST_F(SshTerminalViewTest, TheCardShowsEachJumpHostsStepAndTheTabListsTheForwards) {
    open_view(store_host(fixture_host()));
    // The rows are put into the view directly, so the view has to be notified to be drawn again.
    // The Forward statuses further down carry no row number; the rule's name leads each one to its
    // row.
    view_->update(app(), [](SshTerminalView& view, ::ui::Context<SshTerminalView>& cx) {
        using Kind = quorvane_core::ssh::ForwardRule::Kind;
        view.forwards = {SshTerminalView::ForwardRow{{"web", Kind::Local, "127.0.0.1", 8080, "intranet", 80}, 0, {}, 0},
                         SshTerminalView::ForwardRow{{"socks", Kind::Dynamic, "127.0.0.1", 1080, "", 0}, 0, {}, 0}};
        cx.notify();
    });
    // The first number is the hop's index, counted from 0 while the card counts from 1. The last
    // is how far the hop has come: 3 reads "open to the next host" and 1 reads "host key
    // verified".
    send(S{S::JumpHop{0, "10.0.0.9", 22, 3}});
    send(S{S::JumpHop{1, "10.0.0.10", 2222, 1}});
    EXPECT_EQ(text_of(::ui::ElementId("ssh-hop", 0)), "Jump host 1: 10.0.0.9:22 \u2014 open to the next host");
    EXPECT_EQ(text_of(::ui::ElementId("ssh-hop", 1)), "Jump host 2: 10.0.0.10:2222 \u2014 host key verified");
    EXPECT_EQ(step_state(0), "active") << "the card's own steps wait for the server";

    send(S{S::Ready{}});
    advance(1s);
    window_->refresh();
    advance(1s);
    // The number after the name is the rule's state. Here 1 shows "active" and offers Stop, while
    // 3 shows "failed: " with the message and offers Start.
    send(S{S::Forward{"web", 1, "", 8080}});
    send(S{S::Forward{"socks", 3, "cannot listen on 127.0.0.1:1080: Address already in use", 0}});
    EXPECT_EQ(text_of(::ui::ElementId("ssh-forward-state", 0)), "active");
    EXPECT_EQ(text_of(::ui::ElementId("ssh-forward-state", 1)),
              "failed: cannot listen on 127.0.0.1:1080: Address already in use");
    EXPECT_NE(text_of(::ui::ElementId("ssh-forward", 0)).find("Local 127.0.0.1:8080 \u2192 intranet:80"),
              std::string::npos)
        << text_of(::ui::ElementId("ssh-forward", 0));
    EXPECT_EQ(text_of(::ui::ElementId("ssh-forward-stop", 0)), "Stop");
    EXPECT_EQ(text_of(::ui::ElementId("ssh-forward-start", 1)), "Start");
}

// Without Ready, "Connection closed." needs both events: the session has ended and no more
// statuses can come. Until the statuses end, a late Ready could still turn this into a session
// that ran. Either event may come first, so both orders must give the same card.
TEST_F(SshTerminalViewTest, AClosedSessionWhoseStatusesEndedWithoutReadyShowsClosed) {
    for (bool closed_first : {true, false}) {
        SCOPED_TRACE(closed_first ? "closed, then the statuses end" : "the statuses end, then closed");
        open_view(store_host(fixture_host()));
        send(S{S::Authenticating{}});
        if (closed_first) {
            session_ends();
            end_statuses();
        } else {
            end_statuses();
            session_ends();
        }
        EXPECT_EQ(text_of("ssh-status-text"), "Connection closed.");
        EXPECT_EQ(text_of("ssh-card-title"), "Connection Failed") << "no shell ever ran: a failed connection";
    }
    // A failure already shown keeps its own message.
    open_view(store_host(fixture_host()));
    send(S{S::Failed{"Authentication failed"}});
    end_statuses();
    session_ends();
    // This failure stands at step 1, so the card first walks there from step 0. The 150 ms let it
    // arrive, and only then is step 1 drawn as failed.
    advance(150ms);
    EXPECT_EQ(text_of("ssh-status-text"), "Authentication failed");
    EXPECT_EQ(step_state(1), "failed");
}

TEST_F(SshTerminalViewTest, DetectedHostMetadataWritesOnlyWhatChanges) {
    SshHost host = fixture_host();
    host.os = "Debian GNU/Linux 12";
    host.icon = "os/debian";
    const auto stored = store_host(host);
    open_view(stored);
    // The row count of the sync outbox stands in for writes to the vault: if it does not grow, the
    // host was not saved again.
    const auto outbox = [&] { return count("SELECT count(*) FROM sync_outbox"); };
    const auto tab_icon = [&] {
        const auto& model = tabs::TabExt::tab_manager(app()).entity().read(app());
        return std::string(model.tabs()[model.index_of(**tab_id_)].icon.name());
    };
    // Counted after the host is stored and the view is open, so that only writes caused by the
    // metadata make a difference.
    const std::int64_t before = outbox();

    send(S{S::HostMetadata{DetectedHostMetadata{"Debian GNU/Linux 12", "os/debian"}}});
    EXPECT_EQ(outbox(), before) << "equal to the stored host: nothing written";
    EXPECT_EQ(tab_icon(), "os/debian");
    EXPECT_EQ(text_of("ssh-status-text"), "Connecting to 10.1.2.3:2222...") << "never shown as a status";

    // The detected icon is checked before it is used. An unknown key becomes "server" both on the
    // tab and in the vault, so the raw text is not stored.
    send(S{S::HostMetadata{DetectedHostMetadata{std::nullopt, "os/../../secret"}}});
    EXPECT_EQ(tab_icon(), "server");
    auto hosts = services::vault::vault_items(app()).ssh_hosts;
    EXPECT_EQ(hosts[0].content.icon, std::optional<std::string>("server"));
    EXPECT_EQ(hosts[0].content.os, std::nullopt) << "an icon without an OS name clears the stored name";

    send(S{S::HostMetadata{DetectedHostMetadata{"Ubuntu 24.04", "os/ubuntu"}}});
    // `hosts` is a copy of the vault's list, so it has to be read again after each message to see
    // the new values.
    hosts = services::vault::vault_items(app()).ssh_hosts;
    EXPECT_EQ(hosts[0].content.os, std::optional<std::string>("Ubuntu 24.04"));
    EXPECT_EQ(hosts[0].content.icon, std::optional<std::string>("os/ubuntu"));
    EXPECT_EQ(tab_icon(), "os/ubuntu");

    const std::int64_t settled = outbox();
    // With neither a name nor an icon, the tab falls back to "server" but the vault is left alone,
    // so the stored host keeps "Ubuntu 24.04" and "os/ubuntu". This differs from the earlier
    // message, where an icon alone was enough to clear the name.
    send(S{S::HostMetadata{DetectedHostMetadata{std::nullopt, std::nullopt}}});
    EXPECT_EQ(tab_icon(), "server");
    EXPECT_EQ(outbox(), settled) << "nothing detected: the vault keeps its host";
}

TEST_F(SshTerminalViewTest, AHiddenTabsPromptOpensWhenTheTabIsNextDrawn) {
    open_view(store_host(fixture_host()));
    // Bringing another tab to the front stops this view from being drawn. Statuses are still
    // received and the request is raised, but the dialog waits for a render. No default decision
    // may be sent meanwhile, since the user has not seen the question.
    tabs::TabExt::tab_manager(app()).activate(0, app());
    settle();
    send(S{S::HostKeyPrompt{kNewKey}});
    EXPECT_TRUE(view().host_key_prompt_requested);
    EXPECT_FALSE(view().host_key_dialog.is_open()) << "not drawn, not shown";
    EXPECT_TRUE(drain(host_key_rx_).empty()) << "the session waits";

    tabs::TabExt::tab_manager(app()).activate(**tab_id_, app());
    settle();
    EXPECT_TRUE(view().host_key_dialog.is_open());
}

// ready_terminal() is empty before Ready and again after the session ends. In between it must give
// the view's own terminal, which is checked by entity id.
TEST_F(SshTerminalViewTest, TheTerminalIsOfferedForInputOnlyWhileTheShellRuns) {
    open_view(store_host(fixture_host()));
    EXPECT_FALSE(view().ready_terminal());
    send(S{S::Ready{}});
    ASSERT_TRUE(view().ready_terminal());
    EXPECT_EQ(view().ready_terminal()->entity_id(), view().terminal.entity_id());
    session_ends();
    EXPECT_FALSE(view().ready_terminal());
}

TEST_F(SshTerminalViewTest, ClosingTheTabDuringAPromptLeavesTheSessionNoSenderToWaitFor) {
    open_view(store_host(fixture_host()));
    send(S{S::HostKeyPrompt{kNewKey}});
    ASSERT_TRUE(view().host_key_dialog.is_open());
    // The weak handle does not keep the view alive. The harness's own strong handle has to be
    // dropped as well as the tab, or the view and its senders would outlive the close.
    const ::ui::WeakEntity<SshTerminalView> weak = view_->downgrade();
    tabs::TabExt::tab_manager(app()).close(**tab_id_, app());
    view_.reset();
    settle();
    EXPECT_FALSE(weak.upgrade()) << "the view is gone with its tab";
    // A closed channel is how a session waiting for an answer learns that none will come. Closing
    // the tab sends no Reject, so the channel is closed and empty.
    EXPECT_TRUE(host_key_rx_.closed()) << "every sender went with the view and its dialog";
    EXPECT_TRUE(drain(host_key_rx_).empty());
}

TEST_F(SshTerminalViewTest, PromptsNameTheHostShortenedAndTheAddressWhole) {
    // Sixty letters are longer than a prompt shows: the name is cut to its first 48 and "..." is
    // added. The address and port after it stay complete, since they identify the server whose key
    // is being judged.
    const std::string long_name(60, 'n');
    open_view(store_host(fixture_host(long_name)));
    send(S{S::HostKeyPrompt{kNewKey}});
    const std::string shown = text_of("host-key-dialog");
    EXPECT_NE(shown.find("The authenticity of host " + std::string(48, 'n') +
                         "... \u2014 10.1.2.3:2222 can't be "
                         "established."),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("SHA256:abc"), std::string::npos);
    // Closes the host key dialog first, so that the companion prompt comes to a view with no
    // dialog open.
    press("escape");
    advance(300ms);

    const CompanionPromptInfo missing{CompanionPromptReason{CompanionPromptReason::Missing{}}, "0.1.1", std::nullopt};
    send(S{S::CompanionPrompt{missing}});
    const std::string companion = text_of("companion-dialog");
    EXPECT_NE(companion.find("Install Quorvane Shell Companion on " + std::string(48, 'n') + "..."), std::string::npos)
        << companion;
    EXPECT_EQ(companion.find("Installed Version"), std::string::npos) << "two detail rows without an installed version";
}

TEST_F(SshTerminalViewTest, CloseClosesTheViewsOwnTab) {
    open_view(store_host(fixture_host()));
    send(S{S::Failed{"could not resolve to any address"}});
    // No time has to pass here: this failure stands at step 0, where the card already is, so there
    // is no walk to wait for.
    EXPECT_EQ(step_state(0), "failed");
    click("ssh-close");
    const auto& model = tabs::TabExt::tab_manager(app()).entity().read(app());
    EXPECT_EQ(model.tabs().size(), 1u) << "only the Vault tab is left";
}

// Closing the failed tab takes away the element that held the focus; the application-wide palette key must still
// open the palette at its first press.
TEST_F(SshTerminalViewTest, PaletteOpensAtTheFirstPressAfterClose) {
    add_palette();
    open_view(store_host(fixture_host()));
    send(S{S::Failed{"Authentication failed"}});
    // Only the tab holds the view and its terminal, as in the program: closing it drops the focused terminal.
    view_.reset();
    terminal_.reset();
    click("ssh-close");
    ASSERT_EQ(tabs::TabExt::tab_manager(app()).entity().read(app()).tabs().size(), 1u);
    // Makes sure the palette is closed before the key is pressed, so that finding it open
    // afterwards can be put down to that single press.
    ASSERT_FALSE(palette_open());
    press("ctrl-shift-p");
    advance(300ms);
    EXPECT_TRUE(palette_open()) << "the first press opens the palette";
    EXPECT_NE(text_of("dialog-root").find("Connect to host"), std::string::npos) << "the palette is drawn";
}

}  // namespace
}  // namespace quorvane::components::ssh::view::testing
