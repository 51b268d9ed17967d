/*
 * Checks how a local shell launch is put together, from picking the program to building its
 * environment and running helper commands. The rules for shell choice, locale and environment get
 * their inputs as plain maps, lists and small predicates, so most results don't depend on the
 * machine. The exceptions are the system locale probe, the directory tests, which use a temporary
 * directory and the current path, and the command test, which starts real processes. The
 * environment is built in two stages: an ordered list of launch variables, then a child map in
 * which that list overrides what was inherited.
 */
#include "terminal_ui/runtime/local_shell.hpp"

#include <gtest/gtest.h>

#include <set>

#include "quorvane_testing/temp_dir.hpp"

namespace terminal_ui::runtime {
namespace {

// Stands in for the file system and the account database. The predicate captures the set by value,
// so it stays valid after this function returns, and it matches whole paths only. Leaving out the
// account means that no account shell is known.
ShellLookup lookup_with(std::set<std::string> installed, std::optional<std::string> account = std::nullopt) {
    ShellLookup lookup;
    lookup.is_executable = [installed](const std::string& path) { return installed.contains(path); };
    lookup.account_shell = std::move(account);
    return lookup;
}

TEST(ShellProgramTest, ChoosesProgramArgumentsAndIntegration) {
    // Rows are filled by position, so a new or moved field shifts the meaning of each row below.
    // An empty pair of braces means "not given" for the optional fields.
    struct Case {
        std::string name;
        std::optional<std::string> command;
        std::optional<std::string> override_shell;
        EnvMap env;
        std::set<std::string> installed;
        std::optional<std::string> account;
        std::string program;
        std::vector<std::string> args;
        std::optional<ShellKind> integration;
    };
    // Neither /usr/local/bin/fish nor /opt/zsh-5.9 is in this set, yet both are expected back: a
    // shell named by the override or by SHELL is taken without asking whether it is executable.
    // The lookup matters only for the fallbacks.
    const std::set<std::string> all = {"/bin/zsh", "/bin/bash", "/bin/sh", "/usr/bin/fish"};
    // The rows fix the precedence: a non-blank command runs through /bin/sh -c even when an
    // override is set, then come the override, SHELL, /bin/zsh, the account's shell, bash and
    // finally sh. Blank values count as not given. Integration needs the exact file name, so
    // zsh-5.9 gets neither integration nor arguments.
    const std::vector<Case> cases = {
        {"default zsh", {}, {}, {}, all, {}, "/bin/zsh", {"-i", "-l"}, ShellKind::Zsh},
        {"blank SHELL", {}, {}, {{"SHELL", "  "}}, all, {}, "/bin/zsh", {"-i", "-l"}, ShellKind::Zsh},
        {"override trimmed",
         {},
         "  /usr/local/bin/fish  ",
         {{"SHELL", "/bin/bash"}},
         all,
         {},
         "/usr/local/bin/fish",
         {"-i", "-l"},
         ShellKind::Fish},
        {"SHELL sh", {}, {}, {{"SHELL", "/bin/sh"}}, all, {}, "/bin/sh", {}, std::nullopt},
        {"versioned name", {}, {}, {{"SHELL", "/opt/zsh-5.9"}}, all, {}, "/opt/zsh-5.9", {}, std::nullopt},
        // bash runs non-login with its init file, which reads the login files itself.
        {"bash", {}, {}, {{"SHELL", "/bin/bash"}}, all, {}, "/bin/bash", {"-i"}, ShellKind::Bash},
        {"command", "  ls -la ", "/bin/zsh", {}, all, {}, "/bin/sh", {"-c", "ls -la"}, std::nullopt},
        {"blank command", "   ", {}, {{"SHELL", "/bin/bash"}}, all, {}, "/bin/bash", {"-i"}, ShellKind::Bash},
        {"no zsh: account shell",
         {},
         {},
         {},
         {"/bin/bash", "/bin/sh", "/usr/bin/fish"},
         "/usr/bin/fish",
         "/usr/bin/fish",
         {"-i", "-l"},
         ShellKind::Fish},
        {"no zsh, account shell missing: bash",
         {},
         {},
         {},
         {"/bin/bash", "/bin/sh"},
         "/bin/tcsh",
         "/bin/bash",
         {"-i"},
         ShellKind::Bash},
        {"only sh", {}, {}, {}, {"/bin/sh"}, {}, "/bin/sh", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        TerminalRuntimeConfig config;
        config.shell = c.override_shell;
        const auto program = choose_shell_program(c.command, config, c.env, true, lookup_with(c.installed, c.account));
        EXPECT_EQ(program.program, c.program) << c.name;
        EXPECT_EQ(program.args, c.args) << c.name;
        EXPECT_EQ(program.integration, c.integration) << c.name;
    }
}

TEST(ShellProgramTest, WithoutIntegrationBashIsAnInteractiveLoginShell) {
    // With integration off there is no init file to read the login files for bash, so -l has to
    // come back. Compare the "bash" row above, which expects -i alone.
    const auto program =
        choose_shell_program(std::nullopt, {}, {{"SHELL", "/bin/bash"}}, false, lookup_with({"/bin/bash"}));
    EXPECT_EQ(program.args, (std::vector<std::string>{"-i", "-l"}));
    EXPECT_EQ(program.integration, std::nullopt);
}

TEST(LocaleRuleTest, GivesTheShellAUtf8CharacterType) {
    // The expected list holds only the variables to add or override. An empty list means the
    // inherited locale already gives UTF-8.
    struct Case {
        EnvMap env;
        EnvList expected;
    };
    // The language and modifier are kept and only the character set is replaced, so sr_RS@latin
    // becomes sr_RS.UTF-8@latin. A value without a usable language, such as "UTF-8", POSIX or
    // ".ISO8859-1", ends at en_US.UTF-8. When LC_ALL is set it must be rewritten too, because it
    // overrides LC_CTYPE: with LC_ALL=C the language comes from LANG and both variables become
    // fr_FR.UTF-8.
    const std::vector<Case> cases = {
        {{{"LANG", "de_DE.ISO8859-1"}}, {{"LC_CTYPE", "de_DE.UTF-8"}}},
        {{{"LANG", "en_GB.UTF-8"}}, {}},
        {{{"LANG", "en_GB.utf8"}}, {}},
        {{{"LC_CTYPE", "UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, {{"LC_CTYPE", "en_US.UTF-8"}}},
        {{{"LC_ALL", "C"}, {"LANG", "fr_FR.UTF-8"}}, {{"LC_ALL", "fr_FR.UTF-8"}, {"LC_CTYPE", "fr_FR.UTF-8"}}},
        {{{"LANG", "sr_RS@latin"}}, {{"LC_CTYPE", "sr_RS.UTF-8@latin"}}},
        {{}, {{"LC_CTYPE", "en_US.UTF-8"}}},
        {{{"LANG", "C.UTF-8"}}, {}},
        {{{"LANG", "  "}, {"LC_CTYPE", "POSIX"}}, {{"LC_CTYPE", "en_US.UTF-8"}}},
        {{{"LANG", ".ISO8859-1"}}, {{"LC_CTYPE", "en_US.UTF-8"}}},
    };
    // Accepting each name keeps the fallback for missing locales out of these rows.
    const auto every_locale = [](const std::string&) { return true; };
    for (const auto& c : cases)
        EXPECT_EQ(locale_variables(c.env, every_locale), c.expected) << ::testing::PrintToString(c.env);
}

TEST(LocaleRuleTest, MissingLocaleFallsBackToCUtf8) {
    // Rejects the derived de_DE.UTF-8 as well as the en_US.UTF-8 default, which leaves C.UTF-8 for
    // both calls.
    const auto only_c = [](const std::string& name) { return name == "C.UTF-8"; };
    EXPECT_EQ(locale_variables({{"LANG", "de_DE.ISO8859-1"}}, only_c), (EnvList{{"LC_CTYPE", "C.UTF-8"}}));
    EXPECT_EQ(locale_variables({}, only_c), (EnvList{{"LC_CTYPE", "C.UTF-8"}}));
    // The probe of this system: C.UTF-8 exists on every glibc system, an invented name does not.
    EXPECT_TRUE(system_locale_available("C.UTF-8"));
    EXPECT_FALSE(system_locale_available("xx_NOWHERE.UTF-8"));
}

TEST(LaunchEnvironmentTest, SetsTerminalVariablesInOrder) {
    TerminalRuntimeConfig config;
    const EnvList locale = {{"LC_CTYPE", "C.UTF-8"}};
    const EnvList integration = {{"ZDOTDIR", "/run/x"}};
    // The comparison is between ordered lists, so it also pins the sequence: PATH, terminal
    // variables, locale, integration flag and title prefix, then the integration's own variables.
    EXPECT_EQ(launch_environment({{"PATH", "/opt/bin"}}, config, LocalShellOptions{"", true}, locale, integration),
              (EnvList{{"PATH", "/opt/bin"},
                       {"TERM", "xterm-256color"},
                       {"COLORTERM", "truecolor"},
                       {"TERM_PROGRAM", "quorvane"},
                       {"LC_CTYPE", "C.UTF-8"},
                       {"QUORVANE_SHELL_INTEGRATION", "1"},
                       {"QUORVANE_TAB_TITLE_PREFIX", "quorvane:tab:"},
                       {"ZDOTDIR", "/run/x"}}));
    // A blank terminal name falls back to the default, while an absent COLORTERM is left out
    // altogether. Without shell options the integration flag is still written, as 0, but no title
    // prefix is.
    config.term = "  ";
    config.colorterm = std::nullopt;
    EXPECT_EQ(launch_environment({{"PATH", " "}}, config, std::nullopt, {}, {}),
              (EnvList{{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
                       {"TERM", "xterm-256color"},
                       {"TERM_PROGRAM", "quorvane"},
                       {"QUORVANE_SHELL_INTEGRATION", "0"}}));
    const auto custom = launch_environment({}, {}, LocalShellOptions{" tab: ", true}, {}, {});
    EXPECT_NE(std::find(custom.begin(), custom.end(),
                        std::pair<std::string, std::string>{"QUORVANE_TAB_TITLE_PREFIX", "tab:"}),
              custom.end());
}

TEST(LaunchEnvironmentTest, ChildEnvironmentDropsStartUpTokensAndLaunchVariablesWin) {
    // TERM is in both inputs to show that the launch list wins. HOME and USER are missing from the
    // inherited map, so they come from the account, and WINDOWID is set to 0 though neither input
    // has it.
    const auto env = child_environment({{"DESKTOP_STARTUP_ID", "x"},
                                        {"XDG_ACTIVATION_TOKEN", "y"},
                                        {"KEEP", "1"},
                                        {"TERM", "dumb"},
                                        {"QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED", "1"}},
                                       {{"TERM", "xterm-256color"}}, AccountInfo{"someone", "/home/someone"});
    EXPECT_FALSE(env.contains("DESKTOP_STARTUP_ID"));
    EXPECT_FALSE(env.contains("XDG_ACTIVATION_TOKEN"));
    EXPECT_FALSE(env.contains("QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED"));
    EXPECT_EQ(env.at("KEEP"), "1");
    EXPECT_EQ(env.at("TERM"), "xterm-256color");
    EXPECT_EQ(env.at("WINDOWID"), "0");
    EXPECT_EQ(env.at("HOME"), "/home/someone");
    EXPECT_EQ(env.at("USER"), "someone");
}

// The shell's home is the one the program was started with, as in any terminal; the account's only stands in for a
// missing, blank or relative one.
TEST(LaunchEnvironmentTest, ChildHomeIsTheProgramsHome) {
    const AccountInfo account{"someone", "/home/someone"};
    struct Case {
        std::optional<std::string> given;
        std::string home;
    };
    const Case cases[] = {
        {"/tmp/test-home", "/tmp/test-home"},
        {std::nullopt, "/home/someone"},
        {"  ", "/home/someone"},
        {"relative/home", "/home/someone"},
    };
    for (const auto& c : cases) {
        EnvMap env;
        // HOME is left out of the map when not given, which keeps the unset case distinct from the
        // blank one.
        if (c.given) env["HOME"] = *c.given;
        const auto child = child_environment(env, {}, account);
        EXPECT_EQ(child.at("HOME"), c.home) << c.given.value_or("<unset>");
        EXPECT_EQ(child.at("USER"), "someone");
    }
    // With no inherited home and none in the account, the variable is omitted rather than set to a
    // blank value.
    EXPECT_FALSE(child_environment({}, {}, AccountInfo{}).contains("HOME"));
}

TEST(LaunchEnvironmentTest, CompletionEnvironmentHasShellAndLoginPath) {
    // The login shell's PATH replaces the inherited one as a whole; the two are not merged. When
    // it is unknown, the inherited PATH stays, as the last check shows.
    const auto env = completion_environment({{"PATH", "/usr/bin"}, {"A", "1"}}, {{"TERM", "xterm-256color"}}, "/bin/sh",
                                            std::string("/opt/bin:/usr/bin"));
    EXPECT_EQ(env.at("SHELL"), "/bin/sh");
    EXPECT_EQ(env.at("PATH"), "/opt/bin:/usr/bin");
    EXPECT_EQ(env.at("TERM"), "xterm-256color");
    EXPECT_EQ(completion_environment({{"PATH", "/usr/bin"}}, {}, "/bin/sh", std::nullopt).at("PATH"), "/usr/bin");
}

TEST(WorkingDirectoryTest, ResolvesHomeAndFallsBack) {
    auto dir = quorvane_testing::TempDir::create();
    ASSERT_TRUE(dir.has_value());
    std::filesystem::create_directory(*dir / "sub");
    const std::string home = dir->path().string();
    // The tilde is expanded from this map, not from the home of the process running the test.
    const EnvMap env = {{"HOME", home}};
    EXPECT_EQ(resolve_working_directory_path("~", env), dir->path());
    EXPECT_EQ(resolve_working_directory_path(" ~/sub ", env), dir->path() / "sub");
    // Resolving demands a directory that exists, so a well-formed path to a missing one gives
    // nothing.
    EXPECT_EQ(resolve_working_directory_path("~/missing", env), std::nullopt);
    EXPECT_EQ(resolve_working_directory_path("~", {{"HOME", " "}}), std::nullopt);
    EXPECT_EQ(resolve_working_directory_path("  ", env), std::nullopt);
    EXPECT_EQ(resolve_working_directory_path(home + "/sub", env), dir->path() / "sub");

    const auto cwd = std::filesystem::current_path();
    // The flag picks the fallback for an unusable directory: true gives the current directory,
    // false gives HOME. If HOME is missing as well, the current directory is the last resort.
    EXPECT_EQ(resolve_launch_working_directory("~/missing", true, env), cwd);
    EXPECT_EQ(resolve_launch_working_directory("~/missing", false, env), dir->path());
    EXPECT_EQ(resolve_launch_working_directory(std::nullopt, false, {}), cwd);

    EXPECT_EQ(normalize_working_directory_candidate("  ~/sub ", env), (dir->path() / "sub").string());
    // Unlike resolving, normalizing keeps a path that doesn't exist and only trims it.
    EXPECT_EQ(normalize_working_directory_candidate(" /no/such ", env), "/no/such");
    EXPECT_EQ(normalize_working_directory_candidate(" ", env), std::nullopt);
}

TEST(LocalCommandTest, CapturesOutputStatusAndKillsAtTheLimit) {
    auto ok = run_local_command(LocalCommand{"/bin/sh", {"-c", "printf out; printf err >&2; exit 3"}, {}, {}, true},
                                std::chrono::seconds(5));
    EXPECT_EQ(ok.stdout_text, "out");
    EXPECT_EQ(ok.stderr_text, "err");
    EXPECT_EQ(ok.status, 3);
    auto env =
        run_local_command(LocalCommand{"/bin/sh", {"-c", "printf %s \"$QV_X\"; pwd"}, "/tmp", {{"QV_X", "set"}}, true},
                          std::chrono::seconds(5));
    EXPECT_EQ(env.stdout_text, "set/tmp\n");
    // The exec makes sleep replace the shell, so the process killed at the limit is the one that
    // holds the output pipes; a separate sleep child could keep them open for 30 seconds. Output
    // written before the kill is kept.
    auto killed = run_local_command(LocalCommand{"/bin/sh", {"-c", "printf partial; exec sleep 30"}, {}, {}, true},
                                    std::chrono::milliseconds(200));
    EXPECT_EQ(killed.status, 1);
    EXPECT_EQ(killed.stdout_text, "partial");
    // A program that can't be started is reported through the same result as one that failed:
    // status 1, with the reason in the error text.
    auto missing = run_local_command(LocalCommand{"/no/such/program", {}, {}, {}, true}, std::chrono::seconds(1));
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(missing.stderr_text.empty());
}

}  // namespace
}  // namespace terminal_ui::runtime
