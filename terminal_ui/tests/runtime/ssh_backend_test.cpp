// A terminal over a real SSH session (OpenSSH sshd on loopback) through the runtime's SSH backend: the output on the
// screen, reports, resize, input, the prompts answered through the application's callback, and the end.

#include "terminal_ui/runtime/ssh_backend.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>

#include "pty_support.hpp"
#include "quorvane_testing/sshd_fixture.hpp"

namespace terminal_ui::testing {
namespace {

namespace qssh = quorvane_core::ssh;

// The application's side as a test sees it: the host key accepted once, a passphrase answered from `passphrase`,
// everything recorded.
class RecordingPrompts final : public SshSessionPrompts {
public:
    explicit RecordingPrompts(std::optional<std::string> passphrase) : passphrase_(std::move(passphrase)) {}

    // to_string promotes the byte to an integer, so the record holds digits such as "stage 5" and
    // not a raw character.
    void on_stage(std::uint8_t stage, const qssh::Session&) override { record("stage " + std::to_string(stage)); }
    std::uint8_t on_host_key(const qssh::SessionEvent::HostKeyPrompt& prompt) override {
        record("host key " + prompt.fingerprint);
        return qssh::kHostKeyAcceptOnce;
    }
    // The user name is recorded before answering, so a declined prompt, where the answer is
    // nullopt, still leaves a trace.
    std::optional<std::string> on_passphrase(const std::string& user) override {
        record("passphrase for " + user);
        return passphrase_;
    }
    void on_error(const std::string& text) override { record("error " + text); }
    // The kind is recorded as its enumerator's number, so the "closed 1" and "closed 2" that the
    // tests expect depend on the order of that enum.
    void on_closed(const qssh::DisconnectReason& reason) override {
        record("closed " + std::to_string(static_cast<int>(reason.kind)));
    }

    // Returns a copy taken under the lock, so a test can walk the list while callbacks may still
    // be adding to it.
    std::vector<std::string> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // Each callback records through here, which keeps the order of arrival across threads. That
    // order is what the tests compare.
    void record(std::string text) {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(text));
    }
    // Set in the constructor and only read afterwards, so it is used without the mutex.
    std::optional<std::string> passphrase_;
    mutable std::mutex mutex_;
    std::vector<std::string> seen_;
};

class SshBackendTest : public quorvane_testing::SshdSuite {
protected:
    // With known set, the server's key is already listed in the configuration; without it the host
    // key has to be accepted through on_host_key. The process id and the counter in the session
    // key keep sessions opened within one test apart.
    qssh::SessionConfig config(const std::string& key, bool known) {
        qssh::SessionConfig config;
        config.session_key = "terminal-ui-ssh-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions_);
        config.host = sshd().host();
        config.port = sshd().port();
        if (known) {
            config.known_hosts = {
                qssh::KnownHost{sshd().host(), sshd().host_key_type(), sshd().host_key_fingerprint(), sshd().port()}};
        }
        config.term = "xterm-256color";
        config.credentials = qssh::Credentials{qssh::Credentials::Key{sshd().user(), key, std::nullopt, std::nullopt}};
        return config;
    }

    // The factory moves the configuration into the backend, so it can run only once. A failure is
    // reported with EXPECT, because ASSERT cannot be used in a function that returns a value, and
    // gives a null pointer that callers must check before use.
    std::unique_ptr<Terminal> open(qssh::SessionConfig config, std::shared_ptr<RecordingPrompts> prompts) {
        auto made = Terminal::create_with_backend(
            TerminalGeometry{8, 16, 80, 24}, std::nullopt, std::nullopt,
            [&](TerminalBackendHost host) -> Result<std::unique_ptr<TerminalBackend>> {
                auto backend = SshSessionBackend::connect(std::move(config), nullptr, std::move(host), prompts);
                if (!backend) return std::unexpected(std::move(backend.error()));
                return std::unique_ptr<TerminalBackend>(std::move(*backend));
            });
        EXPECT_TRUE(made.has_value());
        return made ? std::move(*made) : nullptr;
    }

    int sessions_ = 0;
};

TEST_F(SshBackendTest, RemoteShellFeedsTheTerminalAndItsEndIsTheExitEventAfterAllOutput) {
    auto key = sshd().make_client_key("ed25519", "");
    ASSERT_TRUE(key.has_value()) << key.error().chain_text();
    auto prompts = std::make_shared<RecordingPrompts>(std::nullopt);
    auto terminal = open(config(*key, false), prompts);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->backend().autocomplete_backend(), AutocompleteBackendKind::Ssh);
    // There is no local child process behind an SSH session, so no pid is reported.
    EXPECT_EQ(terminal->backend().child_pid(), std::nullopt);
    EventLog log(*terminal);

    terminal->resize(TerminalGeometry{8, 16, 100, 30});
    // The arithmetic matters: the echoed command line shows ssh_$((6*7)), so ssh_42 can only come
    // from the remote shell having run it. In the printf format %% yields one percent sign, so the
    // report carries a%20b, which is decoded to "a b".
    terminal->backend().write("printf '\\033]7;file://remote/srv/a%%20b\\007'; stty size; echo ssh_$((6*7))\n");
    ASSERT_TRUE(screen_contains(*terminal, "ssh_42")) << screen_text(*terminal);
    // stty prints rows before columns, so 100 by 30 reads "30 100". It ran before the echo that
    // was waited for, so its output must already be on the screen and no second wait is needed.
    EXPECT_NE(screen_text(*terminal).find("30 100"), std::string::npos) << screen_text(*terminal);
    EXPECT_TRUE(log.wait_for("WorkingDirectory(/srv/a b)")) << log.dump();

    // The output goes on the session's thread and the end on the events thread: the last line the shell wrote is on
    // the screen by the time the terminal hears of the end.
    const auto mark = log.size();
    // The 3000 lines make a backlog of output ahead of the exit, so an end that overtook the
    // output would leave last_42 missing.
    terminal->backend().write("seq 1 3000; echo last_$((7*6)); exit\n");
    ASSERT_TRUE(log.wait_for("Exit", mark)) << log.dump();
    EXPECT_NE(screen_text(*terminal).find("last_42"), std::string::npos) << screen_text(*terminal);

    // The whole list is compared in order, so an additional error or passphrase callback fails
    // too. It is read right after the exit event, so on_closed must have been recorded by then.
    // The host key question falls between stages 0 and 1.
    const std::vector<std::string> expected{
        "stage 0", "host key " + sshd().host_key_fingerprint(), "stage 1", "stage 2", "stage 3", "stage 4", "stage 5",
        "closed 1"};
    EXPECT_EQ(prompts->seen(), expected);
}

// The same encrypted key is used for both cases and the host key is known beforehand, so the cases
// differ only in the answer to the passphrase question.
TEST_F(SshBackendTest, KeyPassphraseIsAskedThroughTheCallback) {
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        bool logs_in;
    };
    const Case cases[] = {{"answered", "sesame", true}, {"declined", std::nullopt, false}};
    auto key = sshd().make_client_key("ed25519", "sesame");
    ASSERT_TRUE(key.has_value()) << key.error().chain_text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto prompts = std::make_shared<RecordingPrompts>(c.answer);
        auto terminal = open(config(*key, true), prompts);
        // Declining the passphrase does not make opening fail: the terminal exists in both cases,
        // and a login that did not succeed shows up as its exit event.
        ASSERT_TRUE(terminal);
        EventLog log(*terminal);
        if (c.logs_in) {
            terminal->backend().write("echo unlocked_$((3*3)); exit\n");
            EXPECT_TRUE(screen_contains(*terminal, "unlocked_9")) << screen_text(*terminal);
        }
        ASSERT_TRUE(log.wait_for("Exit")) << log.dump();
        const auto seen = prompts->seen();
        EXPECT_NE(std::find(seen.begin(), seen.end(), "passphrase for " + sshd().user()), seen.end());
        // Stage 5 must be present exactly when the login succeeds, which also catches a declined
        // login that goes on regardless.
        EXPECT_EQ(std::find(seen.begin(), seen.end(), "stage 5") != seen.end(), c.logs_in);
        EXPECT_EQ(seen.back(), c.logs_in ? "closed 1" : "closed 2");
    }
}

}  // namespace
}  // namespace terminal_ui::testing
