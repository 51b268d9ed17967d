// An SSH tab put together from vault items the way the tab builder does it, over a real sshd (loopback, throwaway
// account): the lifecycle hook installs the companion, the remote shell then reports its prompts to the terminal,
// typed commands show on the screen, the window size and its changes reach the remote pty, and `exit` ends in the exit
// event.

#include <gtest/gtest.h>

#include "pty_support.hpp"
#include "quorvane/components/ssh/session/backend.hpp"
#include "quorvane/components/ssh/session/lifecycle_hook.hpp"
#include "quorvane/components/ssh/session/vault_credentials.hpp"
#include "quorvane_testing/poll.hpp"
#include "remote_account.hpp"
#include "terminal_ui/runtime/terminal.hpp"

// The designated initializers here name only the members a case sets; the others keep their defaults on purpose.
// GCC 12 warns about every member a C++ designated initializer leaves out (it does not for C, nor does Clang).
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane::components::ssh::testing {
namespace {

using services::vault::types::SshHost;
using services::vault::types::SshHostAuth;
using services::vault::types::SshKnownHost;
using services::vault::types::VaultItem;
namespace runtime = terminal_ui::runtime;

class SshTabTest : public RemoteAccountSuite {};

// The terminal has no blocking wait outside the UI's coroutines, so the test looks again until `done` holds.
bool eventually(const std::function<bool()>& done) { return quorvane_testing::poll_until(done, 20s, 10ms); }

using terminal_ui::testing::screen_text;

TEST_F(SshTabTest, VaultHostOpensATerminalRunningTheShellWithTheCompanion) {
    write_home_file(".bashrc", "# mine\n");
    const VaultItem<SshHost> host{quorvane_core::Uuid::new_v7(),
                                  SshHost{.name = "fixture",
                                          .hostname = sshd().host(),
                                          .port = sshd().port(),
                                          .auth = {SshHostAuth::Password{sshd().user(), sshd().password()}}}};
    const std::vector<VaultItem<SshKnownHost>> known_hosts = {
        {quorvane_core::Uuid::new_v7(),
         SshKnownHost{sshd().host(), sshd().port(), sshd().host_key_type(), sshd().host_key_fingerprint()}}};

    auto credentials = session::resolve_auth_from_items(host.content, {}, {});
    ASSERT_TRUE(credentials) << credentials.error().message();
    const std::string user = credentials->user();
    const runtime::TerminalGeometry size{8.5f, 17.0f, 100, 30};
    auto config = session::core_exec_config(host.content.hostname, host.content.port, std::move(*credentials),
                                            session::known_hosts_from_items(known_hosts));
    config.cols = size.columns;
    config.rows = size.lines;
    config.pixel_width = session::pixel_size(size.columns, size.cell_width);
    config.pixel_height = session::pixel_size(size.lines, size.cell_height);

    auto [status_sender, statuses] = qssh::make_queue<session::ConnectionStatus>();
    auto [host_key_decisions, host_key_receiver] = qssh::make_queue<session::HostKeyDecision>(1);
    auto [companion_decisions, companion_receiver] = qssh::make_queue<session::CompanionDecision>(1);
    auto completion = std::make_shared<session::SshCompletionState>();
    auto hook = std::make_shared<session::UiSshLifecycleHook>(user, status_sender, std::move(companion_receiver),
                                                              completion, false, true);

    auto made = runtime::Terminal::create_with_backend(
        size, std::nullopt, std::nullopt,
        [&](runtime::TerminalBackendHost backend_host)
            -> quorvane_core::Result<std::unique_ptr<runtime::TerminalBackend>> {
            return session::connect_ssh_backend(std::move(config), hook, {}, status_sender, completion,
                                                host_key_receiver, std::move(backend_host));
        });
    ASSERT_TRUE(made) << made.error().message();
    runtime::Terminal& terminal = **made;

    std::vector<std::size_t> seen;
    for (;;) {
        auto status = statuses.recv_for(60s);
        ASSERT_TRUE(status) << "no further status after " << seen.size();
        seen.push_back(status->value.index());
        if (std::holds_alternative<session::ConnectionStatus::CompanionPrompt>(status->value)) {
            companion_decisions.send(session::CompanionDecision::Install);
        }
        ASSERT_FALSE(std::holds_alternative<session::ConnectionStatus::Failed>(status->value))
            << std::get<session::ConnectionStatus::Failed>(status->value).message;
        if (std::holds_alternative<session::ConnectionStatus::Ready>(status->value)) {
            break;
        }
    }
    // Authenticating, CheckingCompanion, CompanionPrompt, InstallingCompanion, CompanionReady, Ready.
    EXPECT_EQ(seen, (std::vector<std::size_t>{2, 3, 4, 5, 7, 10}));

    bool prompt_reported = false, exited = false;
    auto drain = [&] {
        while (auto event = terminal.events().try_recv()) {
            if (const auto* reported = event->as_terminal()) {
                prompt_reported |= std::holds_alternative<runtime::terminal_event::PromptStart>(*reported);
                exited |= std::holds_alternative<runtime::terminal_event::Exit>(*reported);
            }
        }
    };
    EXPECT_TRUE(eventually([&] {
        drain();
        return prompt_reported;
    })) << screen_text(terminal);

    const auto context = terminal.backend().autocomplete_context();
    EXPECT_EQ(context.environment_variables.at("SHELL"), "/bin/bash");
    EXPECT_EQ(context.current_process, std::optional<std::string>("bash"));
    EXPECT_TRUE(context.generators_supported);

    terminal.backend().write(std::string_view("stty size; echo tab_$((6*7))\n"));
    EXPECT_TRUE(eventually([&] { return screen_text(terminal).find("tab_42") != std::string::npos; }))
        << screen_text(terminal);
    EXPECT_NE(screen_text(terminal).find("30 100"), std::string::npos) << screen_text(terminal);

    terminal.resize(runtime::TerminalGeometry{8.5f, 17.0f, 120, 40});
    terminal.backend().write(std::string_view("stty size\n"));
    EXPECT_TRUE(eventually([&] { return screen_text(terminal).find("40 120") != std::string::npos; }))
        << screen_text(terminal);

    terminal.backend().write(std::string_view("exit\n"));
    EXPECT_TRUE(eventually([&] {
        drain();
        return exited;
    }));
}

}  // namespace
}  // namespace quorvane::components::ssh::testing
