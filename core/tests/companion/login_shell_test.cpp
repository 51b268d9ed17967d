/*
 * Checks how a login shell path is sorted into a shell kind, and how that path is obtained from a
 * probe command. Two tests work on plain strings. The third runs the generated command in a real
 * sh under a temporary home's environment and feeds its output to the same parser, so command and
 * parser are checked as a pair.
 */
#include "quorvane_core/companion/login_shell.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "companion_test_support.hpp"

namespace quorvane_core::companion {
namespace {

TEST(LoginShellTest, ClassifiesShellPaths) {
    using Kind = RemoteAutocompleteShellKind;
    struct Case {
        std::string path, stored;
        Kind kind;
        std::optional<CompanionShell> companion;
    };
    // Matching ignores letter case and takes a backslash as a separator, yet the stored path keeps
    // its spelling: "/bin/BASH" is Bash and stays "/bin/BASH". Surrounding blanks are trimmed, and
    // a blank path becomes "/bin/sh".
    const Case cases[] = {
        {"/usr/local/bin/fish", "/usr/local/bin/fish", Kind::Fish, CompanionShell::Fish},
        {"/bin/BASH", "/bin/BASH", Kind::Bash, CompanionShell::Bash},
        {"  /usr/bin/zsh \n", "/usr/bin/zsh", Kind::Zsh, CompanionShell::Zsh},
        {"C:\\Program Files\\PowerShell\\7\\pwsh.exe",
         "C:\\Program Files\\PowerShell\\7\\pwsh.exe",
         Kind::PowerShell,
         {}},
        {"powershell.EXE.exe", "powershell.EXE.exe", Kind::PowerShell, {}},
        {"/usr/bin/tcsh", "/usr/bin/tcsh", Kind::Unknown, {}},
        {"/bin/dash", "/bin/dash", Kind::Posix, {}},
        {"ksh", "ksh", Kind::Posix, {}},
        {"", "/bin/sh", Kind::Posix, {}},
        {" \t", "/bin/sh", Kind::Posix, {}},
    };
    for (const auto& c : cases) {
        const auto shell = RemoteAutocompleteShell::from_path(c.path);
        EXPECT_EQ(shell.path, c.stored) << c.path;
        EXPECT_EQ(kind_name(shell.kind), kind_name(c.kind)) << c.path;
        EXPECT_EQ(shell.companion_shell(), c.companion) << c.path;
    }
}

TEST(LoginShellTest, FirstNonBlankLineOfTheProbeIsTheShell) {
    // The first two lines are blank once trimmed, so the third one wins, without its leading space
    // and carriage return.
    EXPECT_EQ(login_shell_from_probe_output("\n  \r\n /usr/bin/zsh \r\n/bin/bash\n"), "/usr/bin/zsh");
    EXPECT_EQ(login_shell_from_probe_output(""), "/bin/sh");
    EXPECT_EQ(login_shell_from_probe_output(" \n\t\n"), "/bin/sh");
}

// The probe runs in a real login sh: $SHELL wins, else the account database; a user name with quotes stays one
// argument.
TEST(LoginShellTest, ProbeCommandPrintsTheLoginShell) {
    const testing::TempHome home;
    const passwd* me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);

    // The home's environment has no SHELL, so it is added here; the space in the value would
    // expose word splitting in the probe.
    auto with_shell = home.environment();
    with_shell.push_back("SHELL=/opt/odd shell/fish");
    const auto from_variable =
        quorvane_testing::run_process({"sh", "-c", login_shell_probe_command(me->pw_name)}, {}, with_shell);
    ASSERT_EQ(from_variable.status, 0) << from_variable.err;
    EXPECT_EQ(login_shell_from_probe_output(from_variable.out), "/opt/odd shell/fish");

    const auto from_database = home.run({"sh", "-c", login_shell_probe_command(me->pw_name)});
    ASSERT_EQ(from_database.status, 0) << from_database.err;
    EXPECT_EQ(login_shell_from_probe_output(from_database.out), me->pw_shell);

    // If the quote in the name ended the argument, the rest would run as a command and print
    // "injected".
    const auto unknown_user = home.run({"sh", "-c", login_shell_probe_command("no such user'; echo injected; '")});
    EXPECT_EQ(unknown_user.out.find("injected"), std::string::npos);
    EXPECT_EQ(login_shell_from_probe_output(unknown_user.out), "/bin/sh");
}

}  // namespace
}  // namespace quorvane_core::companion
