// A terminal over a real SSH session (OpenSSH sshd on loopback): output, reports, resize, input and the end.

#include "quorvane/components/ssh/session/ssh_terminal_backend.hpp"

#include <gtest/gtest.h>

#include "pty_support.hpp"
#include "quorvane_testing/sshd_fixture.hpp"

namespace quorvane::components::ssh::testing {
namespace {

namespace qssh = quorvane_core::ssh;
using namespace terminal_ui::testing;

// One session is followed from connect to exit through two views of the terminal: its screen text
// for what the shell prints, and the event log for what it reports. The log is attached before any
// input is written, so the reports asked for below cannot come before it.
TEST(SshTerminalBackendTest, RemoteShellFeedsTheTerminalAndItsEndIsTheExitEvent) {
    auto sshd = quorvane_testing::SshdFixture::start();
    ASSERT_TRUE(sshd.has_value()) << sshd.error().chain_text();
    auto& server = **sshd;
    auto key = server.make_client_key("ed25519", "");
    ASSERT_TRUE(key.has_value()) << key.error().chain_text();

    qssh::SessionConfig config;
    // The process id keeps two test programs running at the same time from using the same session
    // key.
    config.session_key = "terminal-ui-ssh-" + std::to_string(::getpid());
    config.host = server.host();
    config.port = server.port();
    // Nothing in this test sends on `decisions`, so the server's key has to be known beforehand; a
    // question about it would stay unanswered.
    config.known_hosts = {
        qssh::KnownHost{server.host(), server.host_key_type(), server.host_key_fingerprint(), server.port()}};
    config.term = "xterm-256color";
    config.credentials = qssh::Credentials{qssh::Credentials::Key{server.user(), *key, std::nullopt, std::nullopt}};
    config.cols = 80;
    config.rows = 24;
    auto [status_sender, statuses] = qssh::make_queue<session::ConnectionStatus>();
    auto [decisions, decision_receiver] = qssh::make_queue<session::HostKeyDecision>(1);
    auto completion = std::make_shared<session::SshCompletionState>();

    auto made = Terminal::create_with_backend(
        TerminalGeometry{8, 16, 80, 24}, std::nullopt, std::nullopt,
        [&](TerminalBackendHost host) -> Result<std::unique_ptr<TerminalBackend>> {
            return std::make_unique<session::SshTerminalBackend>(
                session::SshBackend::connect(std::move(config), nullptr, {}, status_sender, completion,
                                             decision_receiver, session::session_output_host(std::move(host))));
        });
    ASSERT_TRUE(made.has_value());
    Terminal& terminal = **made;
    EXPECT_EQ(terminal.backend().autocomplete_backend(), AutocompleteBackendKind::Ssh);
    EXPECT_EQ(terminal.backend().child_pid(), std::nullopt);
    EventLog log(terminal);

    // The new size differs from the 80 by 24 that both the config and the terminal start with, so
    // "30 100" from `stty size` (rows first) shows that the resize reached the remote pty.
    terminal.resize(TerminalGeometry{8, 16, 100, 30});
    // printf turns `%%` into `%`, so the shell sends the path as `/srv/a%20b` and the log must
    // show it decoded, with a space. The typed line echoes as `ssh_$((6*7))`; "ssh_42" appears
    // once the shell has run it.
    terminal.backend().write("printf '\\033]7;file://remote/srv/a%%20b\\007'; stty size; echo ssh_$((6*7))\n");
    ASSERT_TRUE(screen_contains(terminal, "ssh_42")) << screen_text(terminal);
    // `stty` runs before `echo` on the same line, so its output is on the screen once "ssh_42" is,
    // and no further wait is needed.
    EXPECT_NE(screen_text(terminal).find("30 100"), std::string::npos) << screen_text(terminal);
    EXPECT_TRUE(log.wait_for("WorkingDirectory(/srv/a b)")) << log.dump();

    const auto mark = log.size();
    terminal.backend().write("exit\n");
    EXPECT_TRUE(log.wait_for("Exit", mark)) << log.dump();
}

}  // namespace
}  // namespace quorvane::components::ssh::testing
