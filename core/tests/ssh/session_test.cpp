// Interactive sessions against a real sshd: login, host keys, shell relay, window changes, remote commands and the
// ways a session ends.

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "quorvane_testing/poll.hpp"
#include "ssh_test_support.hpp"

namespace quorvane_core::ssh::testing {
namespace {

class SessionTest : public SshdSuite {
protected:
    void SetUp() override {
        if (!sshd().has_password_login()) GTEST_SKIP() << "password logins need root to create the test account";
    }

    // A session with a running shell whose prompt has printed.
    static Session shell_session(EventReader*& reader_out, SessionConfig config) {
        Session session = Session::connect_with_hook(std::move(config), nullptr);
        reader_out = new EventReader(session);
        return session;
    }
};

std::string errors_of(const EventReader& reader) { return ::testing::PrintToString(reader.errors()); }

TEST_F(SessionTest, PasswordLoginReportsEveryStageAndSetsTermAndLocale) {
    Session session = Session::connect_with_hook(trusted_config(password_credentials()), nullptr);
    EventReader reader(session);
    for (std::uint8_t stage = 0; stage <= 5; ++stage) {
        ASSERT_TRUE(reader.until_status(stage)) << "stage " << int(stage) << " errors: " << errors_of(reader);
    }
    session.send(data_command("echo \"term=$TERM lang=$LANG ctype=$LC_CTYPE\"\n"));
    EXPECT_TRUE(reader.until_output("term=xterm-256color lang=C.UTF-8 ctype=C.UTF-8")) << reader.output();
    session.send(Command{Command::Close{}});
    EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
    EXPECT_TRUE(reader.errors().empty());
}

TEST_F(SessionTest, CloseSendsDisconnectByApplication) {
    Session session = Session::connect_with_hook(trusted_config(password_credentials()), nullptr);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(5)) << errors_of(reader);
    session.send(data_command("echo ready_$((40+2))\n"));
    ASSERT_TRUE(reader.until_output("ready_42"));
    session.send(Command{Command::Close{}});
    ASSERT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
    // sshd logs the reason code of a client's disconnect message; 11 is "by application".
    quorvane_testing::poll_until(
        [] { return sshd().log().find("Received disconnect from 127.0.0.1") != std::string::npos; }, kEventWait);
    EXPECT_NE(sshd().log().find(":11:"), std::string::npos) << sshd().log();
}

TEST_F(SessionTest, DroppingEveryHandleClosesTheSession) {
    QueueReceiver<TaggedSessionEvent> events;
    {
        Session session = Session::connect_with_hook(trusted_config(password_credentials()), nullptr);
        events = session.events;
        EventReader reader(session);
        ASSERT_TRUE(reader.until_status(5)) << errors_of(reader);
    }
    // Only the event receiver is left: the closed command queue counts as Close.
    std::optional<DisconnectReason> reason;
    while (auto tagged = events.recv_for(kEventWait)) {
        if (auto* closed = std::get_if<SessionEvent::Closed>(&tagged->event.value)) {
            reason = closed->reason;
            break;
        }
    }
    EXPECT_EQ(reason, DisconnectReason::closed_by_client());
}

TEST_F(SessionTest, ResizeBeforeShellIsAppliedInOrderAndLaterResizesReachThePty) {
    SessionConfig config = trusted_config(password_credentials());
    config.cols = 100;
    config.rows = 30;
    Session session = Session::connect_with_hook(std::move(config), nullptr);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(5)) << errors_of(reader);
    // The prompt is set to one whose printed form differs from its typed form, so seeing it printed means the shell
    // is waiting for the next line. Before each line bash's line editor reads the window size and writes it back; a
    // window change landing between the two is overwritten with the old size. Resizing only while the shell waits at
    // its prompt keeps that race of the shell out of what this checks.
    session.send(data_command("PS1='ready$((6*7))> '; stty size | sed 's/^/size=/'\n"));
    ASSERT_TRUE(reader.until_output("ready42> ")) << reader.output();
    EXPECT_NE(reader.output().find("size=30 100"), std::string::npos) << reader.output();
    session.send(Command{Command::Resize{1000, 800, 132, 43}});
    session.send(data_command("stty size | sed 's/^/size=/'\n"));
    EXPECT_TRUE(reader.until_output("size=43 132")) << reader.output();
    session.send(Command{Command::Close{}});
    EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
}

TEST_F(SessionTest, ShellExitEndsAsClosedByPeer) {
    Session session = Session::connect_with_hook(trusted_config(password_credentials()), nullptr);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(5)) << errors_of(reader);
    session.send(data_command("exit 3\n"));
    EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_peer());
    EXPECT_TRUE(reader.errors().empty()) << errors_of(reader);
}

TEST_F(SessionTest, KilledServerEndsAsClosedByPeerWithoutError) {
    Session session = Session::connect_with_hook(trusted_config(password_credentials()), nullptr);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(5)) << errors_of(reader);
    session.send(data_command("echo alive_$((1+1))\n"));
    ASSERT_TRUE(reader.until_output("alive_2"));
    sshd().signal_connections(SIGKILL);
    EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_peer());
    EXPECT_TRUE(reader.errors().empty()) << errors_of(reader);
}

TEST_F(SessionTest, KeepAliveKeepsAnIdleSessionAndGivesUpAFrozenPeer) {
    SessionConfig config = trusted_config(password_credentials());
    config.keepalive_interval_secs = 1;
    config.keepalive_max = 1;
    Session session = Session::connect_with_hook(std::move(config), nullptr);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(5)) << errors_of(reader);
    // Three keep-alive intervals of silence from the user: the server's answers keep the session up.
    EXPECT_FALSE(reader.until_output("never printed", 3500ms));
    session.send(data_command("echo idle_ok_$((2*3))\n"));
    ASSERT_TRUE(reader.until_output("idle_ok_6")) << errors_of(reader);

    sshd().signal_connections(SIGSTOP);
    auto reason = reader.until_closed();
    sshd().signal_connections(SIGCONT);
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, DisconnectReason::failed(std::string(kKeepaliveTimeout)));
    EXPECT_EQ(reader.errors(), std::vector<std::string>{std::string(kKeepaliveTimeout)});
}

TEST_F(SessionTest, ExecsRunBesideTheShellAndBesideEachOther) {
    Session session = Session::connect_with_hook(trusted_config(password_credentials()), nullptr);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(5)) << errors_of(reader);

    auto result = session.execute(RemoteExecRequest{"printf out; printf err >&2; exit 7", {}});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(text_of(result->stdout_bytes), "out");
    EXPECT_EQ(text_of(result->stderr_bytes), "err");
    ASSERT_TRUE(result->exit_status);
    EXPECT_EQ(*result->exit_status, 7u);

    // Commands that wait for a gate the test opens. A quick command is answered while one of them still runs, and
    // more of them than run at once wait their turn instead of being refused.
    const std::filesystem::path gate = sshd().dir() / "home" / "exec-gate";
    std::filesystem::remove(gate);
    const std::string held = "while [ ! -e " + gate.string() + " ]; do sleep 0.05; done; echo held";
    std::vector<QueueReceiver<ExecReply>> blocked;
    auto request_held = [&] {
        auto receiver = session.request_exec(held);
        ASSERT_TRUE(receiver);
        blocked.push_back(*receiver);
    };
    request_held();
    auto quick = session.request_exec("echo quick");
    ASSERT_TRUE(quick);
    auto quick_reply = quick->recv_for(kEventWait);
    ASSERT_TRUE(quick_reply) << "the quick command waited for the held one";
    ASSERT_TRUE(std::holds_alternative<RemoteExecResult>(*quick_reply)) << std::get<std::string>(*quick_reply);
    EXPECT_EQ(text_of(std::get<RemoteExecResult>(*quick_reply).stdout_bytes), "quick\n");
    for (std::size_t i = 0; i < kMaxParallelExecs; ++i) request_held();
    // The shell keeps relaying meanwhile.
    session.send(data_command("echo during_$((3*3))\n"));
    EXPECT_TRUE(reader.until_output("during_9"));
    std::ofstream(gate).close();
    for (auto& receiver : blocked) {
        auto reply = receiver.recv_for(kEventWait);
        ASSERT_TRUE(reply);
        ASSERT_TRUE(std::holds_alternative<RemoteExecResult>(*reply)) << std::get<std::string>(*reply);
        EXPECT_EQ(text_of(std::get<RemoteExecResult>(*reply).stdout_bytes), "held\n");
    }

    auto with_stdin = session.execute(RemoteExecRequest{"cat", Bytes{'x'}});
    ASSERT_FALSE(with_stdin);
    EXPECT_EQ(with_stdin.error().message(), kStdinNeedsLiveConnection);

    session.send(Command{Command::Close{}});
    EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
    auto after = session.request_exec("true");
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().message(), kSessionDisconnected);
}

TEST_F(SessionTest, PendingExecReplyQueueClosesWhenTheShellEnds) {
    Session session = Session::connect_with_hook(trusted_config(password_credentials()), nullptr);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(5)) << errors_of(reader);
    auto pending = session.request_exec("sleep 5");
    ASSERT_TRUE(pending);
    session.send(data_command("exit\n"));
    EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_peer());
    EXPECT_FALSE(pending->recv_for(kEventWait));
    EXPECT_TRUE(pending->closed());
}

TEST_F(SessionTest, ExecOnlySessionServesCommandsWithoutShell) {
    SessionConfig config = trusted_config(password_credentials());
    config.open_shell = false;
    Session session = Session::connect_with_hook(std::move(config), nullptr);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(3)) << errors_of(reader);
    session.send(data_command("ignored\n"));
    auto result = session.execute(RemoteExecRequest{"echo $((5*5))", {}});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(text_of(result->stdout_bytes), "25\n");
    session.send(Command{Command::Close{}});
    // Nothing but the final event follows stage 3: no stage 4 or 5, no output.
    auto event = reader.next();
    ASSERT_TRUE(event);
    auto* closed = std::get_if<SessionEvent::Closed>(&event->value);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->reason, DisconnectReason::closed_by_client());
    EXPECT_TRUE(reader.output().empty());
}

TEST_F(SessionTest, WrongPasswordFailsWithUserAndHost) {
    Session session = Session::connect_with_hook(
        trusted_config(Credentials{Credentials::Password{sshd().user(), "not the password"}}), nullptr);
    EventReader reader(session);
    auto reason = reader.until_closed(30s);
    std::string expected = "authentication failed for " + sshd().user() + "@127.0.0.1";
    EXPECT_EQ(reason, DisconnectReason::failed(expected));
    EXPECT_EQ(reader.errors(), std::vector<std::string>{expected});
}

TEST_F(SessionTest, UnresolvableHostFailsAfterStageZero) {
    SessionConfig config = trusted_config(password_credentials());
    config.host = "host.invalid";
    Session session = Session::connect_with_hook(std::move(config), nullptr);
    EventReader reader(session);
    auto first = reader.next();
    ASSERT_TRUE(first);
    auto* status = std::get_if<SessionEvent::Status>(&first->value);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->stage, 0);
    auto reason = reader.until_closed();
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->kind, DisconnectReason::Kind::Error);
    ASSERT_EQ(reader.errors().size(), 1u);
    EXPECT_EQ(reader.errors()[0], reason->error);
}

// A hook whose steps are seen from the test.
class RecordingHook final : public SessionLifecycleHook {
public:
    Result<void> after_authentication(RemoteConnection& connection) override {
        auto probe = connection.exec_with_stdin("cat; echo done", Bytes{'h', 'i', '\n'});
        if (!probe) {
            return fail(probe.error());
        }
        probe_output = text_of(probe->stdout_bytes);
        return {};
    }
    Result<void> before_shell(RemoteConnection&) override { return fail("companion step failed"); }
    std::string probe_output;
};

TEST_F(SessionTest, HookRunsCommandsWithStdinAndItsFailureEndsTheSession) {
    auto hook = std::make_shared<RecordingHook>();
    Session session = Session::connect_with_hook(trusted_config(password_credentials()), hook);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(3)) << errors_of(reader);
    EXPECT_EQ(reader.until_closed(), DisconnectReason::failed("companion step failed"));
    EXPECT_EQ(hook->probe_output, "hi\ndone\n");
}

// An sshd that gives a client up when a keep-alive it sent went unanswered by its next check (checks are about two
// seconds apart), and that logs the answers it gets.
class ImpatientServerTest : public SessionTest {
protected:
    // The server gives up on a client after three checks in a row are left unanswered: a client that answers none
    // is dropped within about four seconds, while one that answers late on a loaded machine is not.
    static void SetUpTestSuite() { start_sshd("ClientAliveInterval 1\nClientAliveCountMax 3\nLogLevel DEBUG\n"); }
};

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// A hook that keeps the session waiting, as a prompt the user leaves open does, until the client has answered the
// server's check four times (left unanswered, the fourth check would have ended the connection), then uses the
// connection.
class WaitingHook final : public SessionLifecycleHook {
public:
    explicit WaitingHook(quorvane_testing::SshdFixture& sshd) : sshd_(sshd) {}
    Result<void> after_authentication(RemoteConnection& connection) override {
        quorvane_testing::poll_until([&] { return count_of(sshd_.log(), " for keepalive") >= 4; }, 20s, 50ms);
        auto after_wait = connection.exec_with_stdin("echo still connected", {});
        if (!after_wait) {
            return fail(after_wait.error());
        }
        output = text_of(after_wait->stdout_bytes);
        return {};
    }
    std::string output;

private:
    quorvane_testing::SshdFixture& sshd_;
};

TEST_F(ImpatientServerTest, ConnectionKeepsAnsweringTheServerWhileTheHookWaits) {
    auto hook = std::make_shared<WaitingHook>(sshd());
    Session session = Session::connect_with_hook(trusted_config(password_credentials()), hook);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(5)) << errors_of(reader) << sshd().log();
    EXPECT_EQ(hook->output, "still connected\n");
    EXPECT_GE(count_of(sshd().log(), " for keepalive"), 4u);
    session.send(data_command("echo shell_$((6*7))\n"));
    EXPECT_TRUE(reader.until_output("shell_42")) << reader.output();
    session.send(Command{Command::Close{}});
    EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
}

}  // namespace
}  // namespace quorvane_core::ssh::testing
