// The SSH side of a terminal tab: the statuses the tab's prompts report, the output reaching the terminal, and the
// backend operations, with a real sshd and a real terminal.

#include "quorvane/components/ssh/session/backend.hpp"

#include "pty_support.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/poll.hpp"
#include "ssh_test_support.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace quorvane::components::ssh::testing {
namespace {

using namespace quorvane_core::ssh;
using namespace quorvane_core::ssh::testing;
using namespace quorvane::components::ssh::session;
using terminal_ui::runtime::TerminalAutocompleteContext;

// Reads statuses until one of the wanted kind arrives; the statuses seen on the way are kept.
template <typename Wanted>
const Wanted* next_status_of(QueueReceiver<ConnectionStatus>& statuses, std::vector<ConnectionStatus>& seen) {
    // The limit applies to each wait, not to the whole search: a stream of other statuses keeps
    // the loop going, and a single empty receive ends it with null.
    while (auto status = statuses.recv_for(kEventWait)) {
        seen.push_back(std::move(*status));
        // The returned pointer points into the last element of `seen`. The next push_back may move
        // the vector's storage, so callers read what they need before they search or drain again.
        if (auto* wanted = std::get_if<Wanted>(&seen.back().value)) {
            return wanted;
        }
    }
    return nullptr;
}

// The tests play the part of the view: they read statuses from one queue and answer the host key
// prompt through the other, while a real terminal runs on the backend under test.
class BackendTest : public SshdSuite {
protected:
    // The log is declared after the terminal it was built from, so it is destroyed first. Moving a
    // Tab moves the owning pointers and leaves both objects where they are.
    struct Tab {
        std::unique_ptr<terminal_ui::runtime::Terminal> terminal;
        std::unique_ptr<terminal_ui::testing::EventLog> log;
        QueueReceiver<ConnectionStatus> statuses;
        QueueSender<HostKeyDecision> decisions;
        std::shared_ptr<SshCompletionState> completion = std::make_shared<SshCompletionState>();
        const terminal_ui::runtime::TerminalBackend& backend() const { return terminal->backend(); }
        // Blocks until the log has recorded "Exit"; false means that wait_for came back without
        // it.
        bool exited() { return log->wait_for("Exit").has_value(); }
    };

    // Builds the queues before the terminal, because the backend factory runs inside
    // create_with_backend and captures them by reference. The factory moves `config` out, so it
    // can serve one call.
    static Tab open_tab(SessionConfig config) {
        Tab tab;
        auto [status_sender, status_receiver] = make_queue<ConnectionStatus>();
        auto [decision_sender, decision_receiver] = make_queue<HostKeyDecision>(1);
        tab.statuses = status_receiver;
        // The local sender goes away when this function returns, which leaves the tab's copy as
        // the one that keeps the decision queue open. Resetting it in a test therefore closes the
        // queue.
        tab.decisions = decision_sender;
        auto made = terminal_ui::runtime::Terminal::create_with_backend(
            terminal_ui::runtime::TerminalGeometry{8, 16, 80, 24}, std::nullopt, std::nullopt,
            [&](terminal_ui::runtime::TerminalBackendHost host) {
                return connect_ssh_backend(std::move(config), nullptr, {"sh"}, status_sender, tab.completion,
                                           decision_receiver, std::move(host));
            });
        EXPECT_TRUE(made) << made.error().message();
        tab.terminal = std::move(*made);
        // The log is made once the terminal sits behind its unique_ptr, so the terminal's address
        // no longer changes when the Tab is returned.
        tab.log = std::make_unique<terminal_ui::testing::EventLog>(*tab.terminal);
        return tab;
    }

    // `passphrase` is what the key file is made with and `passphrase_stored` is what the
    // credentials carry. A test that lets them differ, such as "locked" against nullopt, gets a
    // key whose passphrase has to be asked for.
    static Credentials key_credentials(std::optional<std::string> passphrase_stored, const std::string& passphrase) {
        auto key = sshd().make_client_key("ed25519", passphrase);
        EXPECT_TRUE(key);
        // ASSERT macros cannot be used in a function that returns a value, so a failed key is
        // recorded above and an empty path takes its place here.
        return Credentials{Credentials::Key{sshd().user(), key ? *key : "", std::move(passphrase_stored), {}}};
    }
};

// Follows one connection from start to end. The steps share `seen`, so the check after shutdown
// also covers the statuses that the earlier searches passed over.
TEST_F(BackendTest, PromptAcceptedThenShellOutputResizeDiscoveryAndExit) {
    Tab tab = open_tab(config_with(key_credentials(std::nullopt, ""), {}));
    std::vector<ConnectionStatus> seen;
    auto* prompt = next_status_of<ConnectionStatus::HostKeyPrompt>(tab.statuses, seen);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->info.key_type, sshd().host_key_type());
    EXPECT_EQ(prompt->info.fingerprint, sshd().host_key_fingerprint());
    // The configuration names no known key, so there is nothing to compare the offered one with
    // and the prompt carries no expected fingerprint.
    EXPECT_FALSE(prompt->info.expected_fingerprint);
    tab.decisions.send(HostKeyDecision::AcceptOnce);
    ASSERT_NE(next_status_of<ConnectionStatus::Ready>(tab.statuses, seen), nullptr);

    // The terminal also echoes the typed line, but that shows pump_$((4+4)). The text pump_8 can
    // appear only after the shell has worked out the sum, so finding it proves that the command
    // ran.
    std::string line = "stty size; echo pump_$((4+4))\n";
    // Resized before the command is written, so that stty sees the new size. It prints rows first:
    // 100 columns by 40 rows gives "40 100", which the initial 80 by 24 could not produce.
    tab.terminal->resize(terminal_ui::runtime::TerminalGeometry{8.5f, 17.0f, 100, 40});
    tab.backend().write(quorvane_core::as_bytes(line));
    EXPECT_TRUE(terminal_ui::testing::screen_contains(*tab.terminal, "pump_8"))
        << terminal_ui::testing::screen_text(*tab.terminal);
    EXPECT_TRUE(terminal_ui::testing::screen_contains(*tab.terminal, "40 100"))
        << terminal_ui::testing::screen_text(*tab.terminal);

    // The search starts after Ready was taken from the queue, so it also fixes the order: metadata
    // that came before Ready would already be in `seen` and would not be found here.
    auto* metadata = next_status_of<ConnectionStatus::HostMetadata>(tab.statuses, seen);
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->metadata.icon, "os/debian");
    // Completion context from discovery (the SHELL entry is the hook's; none here).
    quorvane_testing::poll_until([&] { return tab.backend().autocomplete_context().available_commands.has_value(); },
                                 kEventWait);
    // The result of the poll is not looked at; if discovery never delivered the commands, the
    // ASSERT on available_commands stops the test.
    auto context = tab.backend().autocomplete_context();
    EXPECT_EQ(context.kind, TerminalAutocompleteContext::Kind::Ssh);
    EXPECT_EQ(context.current_working_directory, (sshd().dir() / "home").string());
    EXPECT_EQ(tab.backend().autocomplete_working_directory(), context.current_working_directory);
    EXPECT_FALSE(context.current_process);
    ASSERT_TRUE(context.available_commands);
    // The shell runs on the SSH host, so there is no local child process to name.
    EXPECT_FALSE(tab.backend().child_pid());

    tab.backend().shutdown();
    // try_recv below does not wait, so the drain relies on the last status being queued before the
    // exit is reported.
    EXPECT_TRUE(tab.exited());
    // A plain end shows no failure.
    while (auto status = tab.statuses.try_recv()) seen.push_back(std::move(*status));
    for (const auto& status : seen) {
        EXPECT_FALSE(std::holds_alternative<ConnectionStatus::Failed>(status.value));
    }
    // Writes after the end are dropped quietly.
    tab.backend().write(std::string_view());
    // A second shutdown has to be harmless; the test passes this point by returning from it.
    tab.backend().shutdown();
}

// Closing the decision queue must count as a refusal. Otherwise a session whose dialog has
// vanished would wait for an answer that cannot come.
TEST_F(BackendTest, DismissedHostKeyDialogRejects) {
    Tab tab = open_tab(config_with(key_credentials(std::nullopt, ""), {}));
    std::vector<ConnectionStatus> seen;
    ASSERT_NE(next_status_of<ConnectionStatus::HostKeyPrompt>(tab.statuses, seen), nullptr);
    tab.decisions.reset();  // the dialog went away without an answer
    auto* failed = next_status_of<ConnectionStatus::Failed>(tab.statuses, seen);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, kUnknownServerKey);
    EXPECT_TRUE(tab.exited());
}

// With a trusted host key no prompt needs an answer, so the test can wait for the exit first and
// read the statuses afterwards.
TEST_F(BackendTest, KeyWithoutStoredPassphraseIsDeclinedAndFails) {
    Tab tab = open_tab(trusted_config(key_credentials(std::nullopt, "locked")));
    EXPECT_TRUE(tab.exited());
    // The pump's own text first; the session's error event that follows the declined answer replaces it, and the
    // closed event adds nothing.
    std::vector<std::string> failures;
    while (auto status = tab.statuses.try_recv()) {
        if (auto* failed = std::get_if<ConnectionStatus::Failed>(&status->value)) failures.push_back(failed->message);
    }
    EXPECT_EQ(failures,
              (std::vector<std::string>{std::string(kPassphraseRequired), std::string(kPassphraseNotProvided)}));
}

// Needs no sshd: the events are queued by hand and the pump runs on the test's own thread, so the
// order of the failure texts does not depend on timing.
TEST(TabPromptsTest, FailureTextsFollowTheEventOrder) {
    struct Case {
        const char* name;
        std::vector<SessionEvent> events;
        std::vector<std::string> failures;
    };
    auto error = [](const char* text) { return SessionEvent{SessionEvent::Error{text}}; };
    auto closed = [](DisconnectReason reason) { return SessionEvent{SessionEvent::Closed{std::move(reason)}}; };
    // A closing error is shown only if no failure was shown before it. "boom" followed by a close
    // with "boom" gives one text, while a close with "late" alone gives "late". Separate error
    // events are each reported, so "one" and "two" both appear.
    const Case cases[] = {
        {"error then closed with error", {error("boom"), closed(DisconnectReason::failed("boom"))}, {"boom"}},
        {"closed with error alone", {closed(DisconnectReason::failed("late"))}, {"late"}},
        {"plain end", {SessionEvent{SessionEvent::Status{5}}, closed(DisconnectReason::closed_by_peer())}, {}},
        {"passphrase then closed with error",
         {SessionEvent{SessionEvent::PassphraseRequired{"u"}},
          closed(DisconnectReason::failed(std::string(kPassphraseNotProvided)))},
         {std::string(kPassphraseRequired)}},
        {"second error still reported",
         {error("one"), error("two"), closed(DisconnectReason::failed("two"))},
         {"one", "two"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [event_sender, event_receiver] = make_queue<TaggedSessionEvent>();
        auto [command_sender, command_receiver] = make_queue<Command>();
        command_receiver.reset();  // the session thread is gone: discovery and replies find the queue closed
        Session session("pump-test", command_sender, event_receiver, 0);
        // The name and number repeat those given to the Session above; keep the two in step.
        for (const auto& event : c.events) event_sender.send(TaggedSessionEvent{"pump-test", event, 0});
        auto [status_sender, statuses] = make_queue<ConnectionStatus>();
        auto [decision_sender, decisions] = make_queue<HostKeyDecision>(1);
        int exits = 0;
        SshTabPrompts prompts({}, status_sender, std::make_shared<SshCompletionState>(), decisions);
        // event_sender is still open here, so the pump must return because of the Closed event
        // that ends each case. If it waited for the queue to close, this call would hang.
        terminal_ui::runtime::run_ssh_event_pump(session, event_receiver, prompts, [&] { ++exits; });
        std::vector<std::string> failures;
        while (auto status = statuses.try_recv()) {
            if (auto* failed = std::get_if<ConnectionStatus::Failed>(&status->value))
                failures.push_back(failed->message);
        }
        EXPECT_EQ(failures, c.failures);
        // One exit per session, however many errors came before the close.
        EXPECT_EQ(exits, 1);
    }
}

}  // namespace
}  // namespace quorvane::components::ssh::testing
