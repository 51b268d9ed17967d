/*
 * Checks what a local launch prepares so that zsh, bash and fish load the integration: a private
 * directory of start-up files, the environment variables that point the shell at it, and any
 * leading arguments. The fixture gives each test a fresh temporary directory and an environment
 * map that is passed in explicitly, so the parent directory and the home path do not come from the
 * machine's own settings. The first tests inspect files, modes and variables only. The later ones
 * run sh and the real shells on the written scripts and compare their output, so those programs
 * must be installed.
 */
#include "terminal_ui/runtime/shell_integration.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "quorvane_core/companion/companion_scripts.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace terminal_ui::runtime {
namespace {

namespace fs = std::filesystem;

using quorvane_testing::read_file;

// The cast lets the mode be compared with unsigned octal literals such as 0700u without mixing
// signed and unsigned operands.
unsigned mode_of(const fs::path& path) { return static_cast<unsigned>(quorvane_testing::file_mode(path)); }

// Returns the first entry with that name. A missing variable gives the marker rather than an empty
// string, because some cases expect a variable that is present but empty, and the two must not
// compare equal.
std::string value_of(const EnvList& vars, const std::string& name) {
    for (const auto& [n, v] : vars)
        if (n == name) return v;
    return "<unset>";
}

class ShellIntegrationTest : public ::testing::Test {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so the tests can dereference dir
    // without checking it. XDG_RUNTIME_DIR has to name an existing directory to be chosen as the
    // parent, which is why run is created first.
    void SetUp() override {
        auto made = quorvane_testing::TempDir::create();
        ASSERT_TRUE(made.has_value());
        dir.emplace(std::move(*made));
        fs::create_directory(*dir / "run");
        env = {{"XDG_RUNTIME_DIR", (*dir / "run").string()}, {"HOME", "/Users/a"}};
    }
    // Optional because the directory comes from a factory that can fail; it is filled in SetUp and
    // lives until the fixture is destroyed.
    std::optional<quorvane_testing::TempDir> dir;
    EnvMap env;
};

// ZDOTDIR sends zsh to the written directory instead of the user's, so the written .zshrc must
// source the user's own through QUORVANE_REAL_ZDOTDIR. That variable falls back to HOME here
// because the environment map holds no ZDOTDIR.
TEST_F(ShellIntegrationTest, ZshFilesAreWrittenPrivatelyAndTheDirectoryGoesWithItsLastHolder) {
    auto integration = prepare_shell_integration(ShellKind::Zsh, env);
    ASSERT_TRUE(integration.has_value()) << integration.error().chain_text();
    // Copied by value, since the directory object is gone when the path is checked for the last
    // time.
    const fs::path path = integration->directory->path();
    EXPECT_EQ(path.parent_path(), *dir / "run");
    EXPECT_TRUE(
        path.filename().string().starts_with("quorvane-shell-integration-zsh-" + std::to_string(::getpid()) + "-"));
    EXPECT_EQ(mode_of(path), 0700u);
    for (const char* file : {"quorvane.zsh", ".zshenv", ".zprofile", ".zshrc", ".zlogin"})
        EXPECT_EQ(mode_of(path / file), 0600u) << file;
    EXPECT_EQ(value_of(integration->variables, "ZDOTDIR"), path.string());
    EXPECT_EQ(value_of(integration->variables, "QUORVANE_REAL_ZDOTDIR"), "/Users/a");
    EXPECT_EQ(value_of(integration->variables, "QUORVANE_ZSH_INTEGRATION_SCRIPT"), (path / "quorvane.zsh").string());
    EXPECT_TRUE(integration->leading_args.empty());
    EXPECT_NE(read_file(path / ".zshrc").find("source \"${QUORVANE_REAL_ZDOTDIR}/.zshrc\""), std::string::npos);
    // This drops the only holder, and the removal must have happened by the time reset returns:
    // the next check does not poll.
    integration->directory.reset();
    EXPECT_FALSE(fs::exists(path));
}

// Both results are alive at once and share the process id in their names, so the names must differ
// by something more than the shell and the id.
TEST_F(ShellIntegrationTest, TwoLaunchesGetDifferentDirectories) {
    auto first = prepare_shell_integration(ShellKind::Bash, env);
    auto second = prepare_shell_integration(ShellKind::Bash, env);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->directory->path(), second->directory->path());
    // Bash is led to its start-up file by an argument, where zsh and fish are led by a variable
    // naming a directory.
    EXPECT_EQ(first->leading_args,
              (std::vector<std::string>{"--init-file", (first->directory->path() / "bashrc").string()}));
    EXPECT_EQ(value_of(first->variables, "QUORVANE_BASH_INTEGRATION_SCRIPT"),
              (first->directory->path() / "quorvane.bash").string());
}

TEST_F(ShellIntegrationTest, RealStartUpDirectoriesFollowTheApplicationsVariables) {
    struct Case {
        EnvMap extra;
        std::string zdotdir;
        std::string config_home;
    };
    // A value of blanks only counts as unset, so ZDOTDIR falls back to HOME and XDG_CONFIG_HOME to
    // HOME/.config. An empty HOME must give empty strings for both and not the absolute path
    // "/.config".
    const std::vector<Case> cases = {
        {{}, "/Users/a", "/Users/a/.config"},
        {{{"ZDOTDIR", "  "}, {"XDG_CONFIG_HOME", " "}}, "/Users/a", "/Users/a/.config"},
        {{{"ZDOTDIR", "/z"}, {"XDG_CONFIG_HOME", "/c"}}, "/z", "/c"},
        {{{"HOME", ""}}, "", ""},
    };
    for (const auto& c : cases) {
        EnvMap e = env;
        // The case's values are laid over a copy of the base map, so XDG_RUNTIME_DIR stays in
        // place and only the last case replaces HOME.
        for (const auto& [name, value] : c.extra) e[name] = value;
        auto zsh = prepare_shell_integration(ShellKind::Zsh, e);
        auto fish = prepare_shell_integration(ShellKind::Fish, e);
        ASSERT_TRUE(zsh && fish);
        EXPECT_EQ(value_of(zsh->variables, "QUORVANE_REAL_ZDOTDIR"), c.zdotdir);
        EXPECT_EQ(value_of(fish->variables, "QUORVANE_REAL_XDG_CONFIG_HOME"), c.config_home);
        // Fish looks for fish/config.fish below XDG_CONFIG_HOME, hence the extra directory level,
        // which needs the same private modes.
        EXPECT_EQ(value_of(fish->variables, "XDG_CONFIG_HOME"), fish->directory->path().string());
        EXPECT_EQ(mode_of(fish->directory->path() / "fish"), 0700u);
        EXPECT_EQ(mode_of(fish->directory->path() / "fish" / "config.fish"), 0600u);
    }
}

// A runtime directory that does not exist is passed over for TMPDIR, and with neither variable the
// answer is /tmp. The failing case uses a parent that was never created.
TEST_F(ShellIntegrationTest, MissingRuntimeDirectoryFallsBackAndUnwritableParentFails) {
    EXPECT_EQ(integration_parent_directory({{"XDG_RUNTIME_DIR", "/no/such"}, {"TMPDIR", dir->path().string()}}),
              dir->path());
    EXPECT_EQ(integration_parent_directory({}), fs::path("/tmp"));
    auto failed = shell_integration_temp_dir(ShellKind::Zsh, *dir / "missing");
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().message().find("failed to create"), std::string::npos);
}

// The path of the integration script a local launch of `kind` writes.
fs::path local_script(const ShellIntegration& integration, ShellKind kind) {
    const fs::path& dir = integration.directory->path();
    switch (kind) {
        case ShellKind::Zsh:
            return dir / "quorvane.zsh";
        case ShellKind::Bash:
            return dir / "quorvane.bash";
        case ShellKind::Fish:
            return dir / "fish" / "quorvane.fish";
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

// Local shells and remote ones (through the companion) must report the same way: the scripts a local launch writes
// are, byte for byte, the ones the companion's installer puts on a host.
TEST_F(ShellIntegrationTest, LocalScriptsAreTheBytesTheCompanionInstalls) {
    // The installer gets a home of its own inside the temporary directory, so it writes there and
    // not into the home of whoever runs the tests.
    const fs::path home = *dir / "home";
    fs::create_directory(home);
    const fs::path installer = *dir / "install.sh";
    // The stream is a temporary that is destroyed at the end of this statement, so the script is
    // flushed and closed before sh reads it.
    std::ofstream(installer) << quorvane_core::companion::install_script(
        quorvane_core::companion::CompanionShell::None);
    const auto installed = run_local_command(
        LocalCommand{"sh", {installer.string()}, {}, {{"HOME", home.string()}}, true}, std::chrono::seconds(10));
    ASSERT_EQ(installed.status, 0) << installed.stderr_text;
    const std::pair<ShellKind, const char*> shells[] = {
        {ShellKind::Zsh, "quorvane.zsh"}, {ShellKind::Bash, "quorvane.bash"}, {ShellKind::Fish, "quorvane.fish"}};
    for (const auto& [kind, file] : shells) {
        auto integration = prepare_shell_integration(kind, env);
        ASSERT_TRUE(integration.has_value()) << integration.error().chain_text();
        const std::string local = read_file(local_script(*integration, kind));
        // Two empty files would also compare equal, so the content is checked before the
        // comparison.
        EXPECT_FALSE(local.empty()) << file;
        EXPECT_EQ(local, read_file(home / ".quorvane" / "current" / "shell" / file)) << file;
    }
}

// The path encoding of the scripts as a local launch writes them, run by the real shells: byte-wise %XX outside
// letters, digits and . ~ _ / -.
TEST_F(ShellIntegrationTest, ShellsEncodePathsByteByByte) {
    // The accented letter is two bytes in UTF-8, C3 and A9, and each must be escaped by itself. A
    // shell working by character could give %E9 instead.
    const std::string path = "/tmp/a b/\xc3\xa9~x_y-z.w";
    const std::string expected = "/tmp/a%20b/%C3%A9~x_y-z.w";
    struct Shell {
        std::string program;
        ShellKind kind;
        std::string call;
    };
    const std::vector<Shell> shells = {
        {"zsh", ShellKind::Zsh, "_quorvane_url_encode_path"},
        {"bash", ShellKind::Bash, "_quorvane_url_encode_path"},
        {"fish", ShellKind::Fish, "__quorvane_url_encode_path"},
    };
    for (const auto& shell : shells) {
        auto integration = prepare_shell_integration(shell.kind, env);
        ASSERT_TRUE(integration.has_value()) << integration.error().chain_text();
        const fs::path script = local_script(*integration, shell.kind);
        // The path travels in QV_PATH and not in the command text, so its space and non-ASCII
        // bytes need no quoting beyond the double quotes around the variable.
        const auto out = run_local_command(
            LocalCommand{shell.program,
                         {"-c", "source " + script.string() + "; " + shell.call + " \"$QV_PATH\""},
                         {},
                         {{"QV_PATH", path}, {"QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED", std::nullopt}},
                         true},
            std::chrono::seconds(10));
        // fish's string tools end their output with a line break, which command substitution drops.
        std::string encoded = out.stdout_text;
        // Only fish is allowed the line break, and only one; a stray one from zsh or bash still
        // fails the comparison.
        if (shell.program == "fish" && encoded.ends_with('\n')) encoded.pop_back();
        EXPECT_EQ(encoded, expected) << shell.program << ": " << out.stderr_text;
    }
}

TEST_F(ShellIntegrationTest, BashKeepsAnExistingPromptCommandAndMarksThePromptOnce) {
    auto integration = prepare_shell_integration(ShellKind::Bash, env);
    ASSERT_TRUE(integration.has_value()) << integration.error().chain_text();
    const fs::path script = local_script(*integration, ShellKind::Bash);
    // The hook runs twice to show that the B mark is added to PS1 once. Its own output is
    // discarded, so stdout holds just the C mark and the printf. The old PROMPT_COMMAND stays
    // first with the hook on a line after it. The mark sits between \[ and \], which tell bash
    // that the text takes no width in the prompt.
    const auto out =
        run_local_command(LocalCommand{"bash",
                                       {"-c", "PROMPT_COMMAND='history -a'; PS1='$ '; source " + script.string() +
                                                  "; _quorvane_precmd >/dev/null; _quorvane_precmd >/dev/null; printf "
                                                  "'%s|%s' \"$PROMPT_COMMAND\" \"$PS1\""},
                                       {},
                                       {{"QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED", std::nullopt}},
                                       true},
                          std::chrono::seconds(10));
    // The printf after the (simulated) prompt is the first command: its start is reported once.
    EXPECT_EQ(out.stdout_text, "\x1b]133;C\ahistory -a\n_quorvane_precmd|$ \\[\\033]133;B\\a\\]") << out.stderr_text;
}

}  // namespace
}  // namespace terminal_ui::runtime
