// Real bash, zsh and fish with their integration files, on a real pseudo-terminal.

#include <gtest/gtest.h>

#include <fstream>

#include "pty_support.hpp"

namespace terminal_ui::testing {
namespace {

class ShellIntegrationPeerTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ShellIntegrationPeerTest, ReportsPromptsCommandsExitCodesDirectoryResizeAndExit) {
    LaunchDirs dirs;
    const std::string shell = "/usr/bin/" + GetParam();
    auto launched =
        launch_local(dirs.system(shell), TerminalGeometry{8, 16, 80, 24}, std::nullopt, LocalShellOptions{"", true});
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    Terminal& terminal = *launched->terminal;
    const auto integration_dir = launched->backend->integration_directory();
    ASSERT_TRUE(integration_dir.has_value());
    EXPECT_TRUE(std::filesystem::exists(*integration_dir));
    EventLog log(terminal);

    // The first prompt: start, working directory, then the end of the prompt text.
    const auto prompt = log.wait_for("PromptStart");
    ASSERT_TRUE(prompt) << log.dump();
    ASSERT_TRUE(log.wait_for("CommandStart", *prompt)) << log.dump();

    // cd /tmp: the command starts, finishes with 0, and the next prompt reports /tmp.
    std::size_t mark = log.size();
    terminal.backend().write("cd /tmp\r");
    const auto executed = log.wait_for("CommandExecuted", mark);
    ASSERT_TRUE(executed) << log.dump();
    const auto finished = log.wait_for("CommandFinished(0)", *executed);
    ASSERT_TRUE(finished) << log.dump();
    const auto next_prompt = log.wait_for("PromptStart", *finished);
    ASSERT_TRUE(next_prompt) << log.dump();
    ASSERT_TRUE(log.wait_for("WorkingDirectory(/tmp)", *next_prompt)) << log.dump();

    // An empty line runs no command: a new prompt, but no command marks.
    mark = log.size();
    terminal.backend().write("\r");
    const auto empty_prompt = log.wait_for("PromptStart", mark);
    ASSERT_TRUE(empty_prompt) << log.dump();
    for (std::size_t i = mark; i < *empty_prompt; ++i) {
        EXPECT_NE(log.seen()[i], "CommandExecuted") << log.dump();
        EXPECT_FALSE(log.seen()[i].starts_with("CommandFinished")) << log.dump();
    }

    // Exit codes of false and true.
    mark = log.size();
    terminal.backend().write("false\r");
    const auto failed = log.wait_for("CommandFinished(1)", mark);
    ASSERT_TRUE(failed) << log.dump();
    terminal.backend().write("true\r");
    ASSERT_TRUE(log.wait_for("CommandFinished(0)", *failed)) << log.dump();

    // A resize reaches the shell's terminal.
    terminal.resize(TerminalGeometry{8, 16, 100, 30});
    terminal.backend().write("stty size\r");
    EXPECT_TRUE(screen_contains(terminal, "30 100")) << screen_text(terminal);

    // The shell exits: its exit event arrives and the integration files go with it.
    mark = log.size();
    terminal.backend().write("exit\r");
    ASSERT_TRUE(log.wait_for("engine:Exit", mark)) << log.dump();
    EXPECT_TRUE(poll_until([&] { return !std::filesystem::exists(*integration_dir); })) << integration_dir->string();
    EXPECT_TRUE(poll_until([&] { return process_gone(*terminal.backend().child_pid()); }));
    // Input after the end is dropped quietly.
    terminal.backend().write("echo late\r");
}

TEST_P(ShellIntegrationPeerTest, ClosingTheTabHangsUpTheShellAndRemovesItsFiles) {
    LaunchDirs dirs;
    auto launched = launch_local(dirs.system("/usr/bin/" + GetParam()), TerminalGeometry{8, 16, 80, 24}, std::nullopt,
                                 LocalShellOptions{"", true});
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    EventLog log(*launched->terminal);
    ASSERT_TRUE(log.wait_for("PromptStart")) << log.dump();
    const auto pid = *launched->terminal->backend().child_pid();
    const auto integration_dir = *launched->backend->integration_directory();
    launched->terminal.reset();
    EXPECT_TRUE(poll_until([&] { return process_gone(pid); }));
    EXPECT_TRUE(poll_until([&] { return !std::filesystem::exists(integration_dir); }));
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellIntegrationPeerTest, ::testing::Values("bash", "zsh", "fish"),
                         [](const auto& info) { return info.param; });

TEST(ShellIntegrationPeerTest, BashReadsTheFirstLoginFileAndThenTheIntegration) {
    LaunchDirs dirs;
    const auto home = *dirs.dir / "home";
    std::ofstream(home / ".bash_profile") << "QV_ORDER=\"${QV_ORDER}bash_profile,\"\n";
    std::ofstream(home / ".profile") << "QV_ORDER=\"${QV_ORDER}profile,\"\n";
    std::ofstream(home / ".bashrc") << "QV_ORDER=\"${QV_ORDER}bashrc,\"\n";
    auto launched = launch_local(dirs.system("/usr/bin/bash"), TerminalGeometry{8, 16, 100, 24}, std::nullopt,
                                 LocalShellOptions{"", true});
    ASSERT_TRUE(launched.has_value()) << launched.error().chain_text();
    EventLog log(*launched->terminal);
    ASSERT_TRUE(log.wait_for("PromptStart")) << log.dump();
    // As a login bash would: the first of the personal login files only, then the integration; not a login shell
    // itself, so the init file was honoured.
    launched->terminal->backend().write(
        "echo \"[${QV_ORDER}${QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED}|$(shopt -q login_shell && echo login || echo "
        "rc)]\"\r");
    EXPECT_TRUE(screen_contains(*launched->terminal, "[bash_profile,1|rc]")) << screen_text(*launched->terminal);
}

}  // namespace
}  // namespace terminal_ui::testing
