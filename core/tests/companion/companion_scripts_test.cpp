/*
 * Runs the companion's generated shell scripts for real and checks the files they leave behind. A
 * typical test makes a home directory, writes start-up files into it, pipes the installer into sh,
 * then probes, reinstalls or uninstalls and compares the files byte for byte. Install and probe go
 * through shared helpers that also check the exit status, so the tests can look at the contents
 * alone. The later tests start bash, zsh, fish and sh themselves, which must be present on the
 * machine, to show that the installed hooks load.
 */
#include "quorvane_core/companion/companion_scripts.hpp"

#include <gtest/gtest.h>

#include "companion_test_support.hpp"
#include "quorvane_core/companion/shell_integration.hpp"

namespace quorvane_core::companion {
namespace {

using testing::file_mode;
using testing::read_file;
using testing::TempHome;
using testing::write_file;
namespace fs = std::filesystem;

// Compared as a whole, so an extra line fails too. The version is spelled out here and again in
// tests below; a new version in the scripts has to be repeated in each place.
const std::string kHealthyReport =
    "QUORVANE_COMPANION_STATUS=installed\nQUORVANE_COMPANION_VERSION=0.1.1\nQUORVANE_COMPANION_PROTOCOL=1\n"
    "QUORVANE_COMPANION_HEALTH=ok\n";

// One shell with a hook to install, and the label that names it in failure messages.
struct ShellCase {
    const char* label;
    CompanionShell shell;
    const char* hook;  // start-up file the probe inspects, relative to HOME
};

// CompanionShell::None is left out because it has no start-up file; tests that need it name it
// themselves.
const ShellCase kShells[] = {
    {"bash", CompanionShell::Bash, ".bashrc"},
    {"zsh", CompanionShell::Zsh, ".zshrc"},
    {"fish", CompanionShell::Fish, ".config/fish/conf.d/quorvane.fish"},
};

// Pipes the installer into `sh -s`. A failed ASSERT returns from this helper only, so the calling
// test carries on to its own checks.
void install(const TempHome& home, CompanionShell shell) {
    const auto result = home.run({"sh", "-s"}, install_script(shell));
    ASSERT_EQ(result.status, 0) << result.err;
    // Other output may come before the marker, but the marker must be the last line.
    EXPECT_TRUE(result.out.ends_with("__QUORVANE_COMPANION_INSTALLED__\n")) << result.out;
    EXPECT_EQ(result.err, "");
}

// Returns the probe's output. The status must be 0 even when the companion is missing or
// unhealthy: the findings are told by the text alone. EXPECT is used because ASSERT cannot stand
// in a function that returns a value.
std::string probe(const TempHome& home, CompanionShell shell) {
    const auto result = home.run({"sh", "-c", companion_probe_command(shell)});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

// The block as it stands in a start-up file, each delimiter on a line of its own. The line break
// the installer puts before it is not included; callers add it where they expect it.
std::string managed(std::string_view block) {
    return std::string(kManagedBlockStart) + "\n" + std::string(block) + "\n" + std::string(kManagedBlockEnd) + "\n";
}

TEST(CompanionScriptsTest, ProbeWithoutControlProgramPrintsOnlyMissing) {
    const TempHome home;
    for (const auto& c : kShells) {
        EXPECT_EQ(probe(home, c.shell), "QUORVANE_COMPANION_STATUS=missing\n") << c.label;
    }
    EXPECT_EQ(probe(home, CompanionShell::None), "QUORVANE_COMPANION_STATUS=missing\n");
}

TEST(CompanionScriptsTest, InstallThenProbeReportsHealthy) {
    for (const auto& c : kShells) {
        SCOPED_TRACE(c.label);
        // A new home for each shell, so that a hook left by the previous one cannot affect the
        // result.
        const TempHome home;
        install(home, c.shell);
        EXPECT_EQ(probe(home, c.shell), kHealthyReport);
        const std::string block = c.shell == CompanionShell::Bash  ? managed(bash_managed_block())
                                  : c.shell == CompanionShell::Zsh ? managed(zsh_managed_block())
                                                                   : managed(fish_managed_block());
        // The leading line break is the separator the installer adds before its block, here to a
        // file that did not exist.
        EXPECT_EQ(read_file(home / c.hook), "\n" + block);
        EXPECT_EQ(file_mode(home / ".quorvane/bin/quorvane-companion"), 0700);
        EXPECT_EQ(read_file(home / ".quorvane/bin/quorvane-companion"), control_script());
        // The payloads are written byte for byte, whichever shell is hooked.
        EXPECT_EQ(read_file(home / ".quorvane/current/shell/quorvane.bash"), bash_integration_script());
        EXPECT_EQ(read_file(home / ".quorvane/current/shell/quorvane.zsh"), zsh_integration_script());
        EXPECT_EQ(read_file(home / ".quorvane/current/shell/quorvane.fish"), fish_integration_script());
    }
}

TEST(CompanionScriptsTest, ProbeNamesEachHealthProblem) {
    const std::string control_lines =
        "QUORVANE_COMPANION_STATUS=installed\nQUORVANE_COMPANION_VERSION=0.1.1\nQUORVANE_COMPANION_PROTOCOL=1\n";
    {
        const TempHome home;
        install(home, CompanionShell::Bash);
        // The hook is left intact, so the report must name the payload and nothing else.
        fs::remove(home / ".quorvane/current/shell/quorvane.bash");
        EXPECT_EQ(probe(home, CompanionShell::Bash),
                  control_lines + "QUORVANE_COMPANION_HEALTH_MISSING=payload\nQUORVANE_COMPANION_HEALTH=unhealthy\n");
    }
    {
        const TempHome home;
        install(home, CompanionShell::Zsh);
        write_file(home / ".zshrc", std::string(kManagedBlockStart) + "\n");  // start delimiter alone
        EXPECT_EQ(probe(home, CompanionShell::Zsh),
                  control_lines + "QUORVANE_COMPANION_HEALTH_MISSING=hook\nQUORVANE_COMPANION_HEALTH=unhealthy\n");
        // Delimiters must be whole lines.
        write_file(home / ".zshrc", "  " + managed(zsh_managed_block()));
        // The two spaces stand before the start delimiter only. The end line still matches, yet
        // the hook counts as missing.
        EXPECT_EQ(probe(home, CompanionShell::Zsh),
                  control_lines + "QUORVANE_COMPANION_HEALTH_MISSING=hook\nQUORVANE_COMPANION_HEALTH=unhealthy\n");
    }
    {
        const TempHome home;
        install(home, CompanionShell::None);
        // The control program is installed and answers, but with no shell to check both parts are
        // reported, payload before hook.
        EXPECT_EQ(probe(home, CompanionShell::None),
                  control_lines +
                      "QUORVANE_COMPANION_HEALTH_MISSING=payload\nQUORVANE_COMPANION_HEALTH_MISSING=hook\n"
                      "QUORVANE_COMPANION_HEALTH=unhealthy\n");
        // The install did fill ~/.quorvane, so an empty snapshot also shows that the snapshot
        // leaves that directory out.
        EXPECT_TRUE(home.snapshot().empty()) << "no start-up file is written for no shell";
    }
}

// The user's start-up files come back byte for byte after an install and an uninstall, including blank lines at
// their ends; files the install had to create are left empty.
TEST(CompanionScriptsTest, InstallThenUninstallRestoresStartUpFiles) {
    // The endings differ on purpose: no blank line, one in .profile, two in .zshrc. An uninstall
    // that trimmed trailing blank lines, instead of taking back the one break it added, would fail
    // on the last two.
    const std::map<std::string, std::string> originals = {
        {".bashrc", "# my bashrc\nalias ll='ls -l'\n"},
        {".profile", "export EDITOR=vi\n\n"},
        {".zshrc", "setopt prompt_subst\n\n\n"},
        {".config/fish/config.fish", "set -gx PAGER less\n"},
    };
    for (const auto& c : kShells) {
        SCOPED_TRACE(c.label);
        const TempHome home;
        for (const auto& [name, text] : originals) write_file(home / name, text);
        install(home, c.shell);
        // Without this the test would also pass if the install changed nothing.
        EXPECT_NE(home.snapshot(), originals);
        EXPECT_EQ(probe(home, c.shell), kHealthyReport);

        // The installed program is run from its own directory, which it must delete along with
        // itself.
        const auto uninstalled =
            home.run({home.path().string() + "/.quorvane/bin/quorvane-companion", "uninstall", "--machine"});
        ASSERT_EQ(uninstalled.status, 0) << uninstalled.err;
        EXPECT_EQ(uninstalled.out, "__QUORVANE_COMPANION_UNINSTALLED__\n");
        EXPECT_FALSE(fs::exists(home / ".quorvane"));
        EXPECT_EQ(probe(home, c.shell), "QUORVANE_COMPANION_STATUS=missing\n");

        auto after = home.snapshot();
        // A file that has vanished reads as "" through operator[], which differs from each
        // original, as none is empty. What remains after the erasing is what the install created.
        for (const auto& [name, text] : originals) {
            EXPECT_EQ(after[name], text) << name;
            after.erase(name);
        }
        for (const auto& [name, text] : after) {
            EXPECT_EQ(text, "") << name << " was created by the install and should only be empty";
        }
    }
}

TEST(CompanionScriptsTest, ReinstallKeepsOneBlockAndTheSameFile) {
    const TempHome home;
    write_file(home / ".bashrc", "echo hi\n");
    // An empty profile file still counts as existing, so the block goes here and no other profile
    // file is chosen.
    write_file(home / ".bash_profile", "");
    install(home, CompanionShell::Bash);
    const std::string once = read_file(home / ".bashrc");
    EXPECT_EQ(once, "echo hi\n\n" + managed(bash_managed_block()));
    EXPECT_EQ(read_file(home / ".bash_profile"), "\n" + managed(bash_managed_block()));
    install(home, CompanionShell::Bash);
    install(home, CompanionShell::Bash);
    // Replacing the block must also take out the line break before it, or each reinstall would
    // leave one more blank line.
    EXPECT_EQ(read_file(home / ".bashrc"), once);
}

// A start line whose end line the user deleted: whatever follows may be the user's, so only the start line goes.
TEST(CompanionScriptsTest, UnterminatedBlockKeepsTheLinesAfterIt) {
    const TempHome home;
    const std::string rest = "alias gs='git status'\nexport PATH=\"$HOME/bin:$PATH\"\n";
    write_file(home / ".zshrc", "setopt autocd\n\n" + std::string(kManagedBlockStart) + "\n" + rest);
    install(home, CompanionShell::Zsh);
    // The blank line before the stray start line goes with it: "setopt autocd\n\n<start>\n"
    // becomes "setopt autocd\n". The kept lines follow, then the usual separator and a complete
    // block.
    EXPECT_EQ(read_file(home / ".zshrc"), "setopt autocd\n" + rest + "\n" + managed(zsh_managed_block()));
    EXPECT_EQ(probe(home, CompanionShell::Zsh), kHealthyReport);
}

TEST(CompanionScriptsTest, StartUpFileWithoutFinalLineBreakGetsNoBlankLine) {
    const TempHome home;
    write_file(home / ".zshrc", "export A=1");
    install(home, CompanionShell::Zsh);
    // The same single line break is added as elsewhere, but here it ends the last line: "export
    // A=1" gains "\n", whereas "echo hi\n" would gain a blank line.
    EXPECT_EQ(read_file(home / ".zshrc"), "export A=1\n" + managed(zsh_managed_block()));
}

TEST(CompanionScriptsTest, BashBlockGoesIntoTheFirstExistingProfileFile) {
    struct Case {
        std::vector<std::string> existing;
        std::string expected_profile;
    };
    // A bash login shell reads just the first of .bash_profile, .bash_login and .profile. Creating
    // .bash_profile beside an existing .profile would therefore hide the user's file; it is
    // created only when none of the three exists.
    const Case cases[] = {
        {{}, ".bash_profile"},
        {{".profile"}, ".profile"},
        {{".bash_login", ".profile"}, ".bash_login"},
        {{".bash_profile", ".bash_login", ".profile"}, ".bash_profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected_profile);
        const TempHome home;
        for (const auto& name : c.existing) write_file(home / name, "# " + name + "\n");
        install(home, CompanionShell::Bash);
        for (const std::string name : {".bashrc", ".bash_profile", ".bash_login", ".profile"}) {
            // .bashrc gets the block in each case; of the profile files just the chosen one does,
            // and the others must stay without it.
            const bool expect_block = name == ".bashrc" || name == c.expected_profile;
            EXPECT_EQ(read_file(home / name).find(kManagedBlockStart) != std::string::npos, expect_block) << name;
        }
    }
}

TEST(CompanionScriptsTest, InstallKeepsOnlyTheNewestStagingDirectory) {
    const TempHome home;
    // Leftovers of earlier installs: a staging directory and a versions directory, both of which
    // must be gone at the end.
    fs::create_directories(home / ".quorvane/staging.1/shell");
    fs::create_directories(home / ".quorvane/versions/0.0.9");
    install(home, CompanionShell::Fish);
    // The second install has to remove the directory the first one made, which `current` pointed
    // to until then.
    install(home, CompanionShell::Fish);
    std::vector<std::string> staging;
    for (const auto& entry : fs::directory_iterator(home / ".quorvane")) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("staging.")) staging.push_back(name);
    }
    // Ends the test on a wrong count, since staging[0] is used below.
    ASSERT_EQ(staging.size(), 1u);
    EXPECT_FALSE(fs::exists(home / ".quorvane/versions"));
    EXPECT_TRUE(fs::is_symlink(home / ".quorvane/current"));
    // The link stores the full path of the staging directory, not a name relative to ~/.quorvane.
    EXPECT_EQ(fs::read_symlink(home / ".quorvane/current"), home / ".quorvane" / staging[0]);
}

// After an install, the user's own interactive login shells load the payload through their start-up files and
// report the commands they run. bash reads the block from ~/.profile, the one profile file present (and so also
// sees its variable); zsh does not read ~/.profile.
TEST(CompanionScriptsTest, InstalledLoginShellsReportCommands) {
    struct Case {
        CompanionShell shell;
        std::vector<std::string> argv;
        std::string echoed;
    };
    const Case cases[] = {
        {CompanionShell::Bash, {"bash", "-l", "-i"}, "hi 1\n"},
        {CompanionShell::Zsh, {"zsh", "-l", "-i"}, "hi \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[0]);
        const TempHome home;
        write_file(home / ".profile", "export FROM_PROFILE=1\n");
        install(home, c.shell);
        // The shell reads its commands from standard input, and `exit` ends it.
        const auto result = home.run(c.argv, "echo \"hi $FROM_PROFILE\"\nexit\n");
        // OSC 133;C marks the start of a command's output and 133;D;0 its end with status 0. The
        // echoed text must stand directly between them; a search is used because prompts and
        // start-up output surround it.
        EXPECT_NE(result.out.find("\x1b]133;C\a" + c.echoed + "\x1b]133;D;0\a"), std::string::npos)
            << result.out << result.err;
    }
}

TEST(CompanionScriptsTest, ControlProgramCommands) {
    const TempHome home;
    install(home, CompanionShell::Zsh);
    const std::string program = (home / ".quorvane/bin/quorvane-companion").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const std::string usage = "Usage: quorvane-companion [probe [--machine] | uninstall [--machine]]\n";
    // The order matters: `uninstall` comes last because it deletes the program the other rows run.
    // An empty argument acts like none and prints the summary to standard output, while an unknown
    // word prints the usage to standard error; both end with 2. An unknown option after `probe` is
    // ignored. The program's own machine probe has no health line; that comes from
    // companion_probe_command.
    const std::vector<Case> cases = {
        {{},
         2,
         "Quorvane shell companion\nVersion: 0.1.1\nProtocol: 1\nCommands: probe [--machine], uninstall [--machine]\n",
         ""},
        {{""},
         2,
         "Quorvane shell companion\nVersion: 0.1.1\nProtocol: 1\nCommands: probe [--machine], uninstall [--machine]\n",
         ""},
        {{"probe", "--machine"},
         0,
         "QUORVANE_COMPANION_STATUS=installed\nQUORVANE_COMPANION_VERSION=0.1.1\nQUORVANE_COMPANION_PROTOCOL=1\n",
         ""},
        {{"probe"}, 0, "Quorvane shell companion is installed.\nVersion: 0.1.1\nProtocol: 1\n", ""},
        {{"probe", "--verbose"}, 0, "Quorvane shell companion is installed.\nVersion: 0.1.1\nProtocol: 1\n", ""},
        {{"status"}, 2, "", usage},
        {{"uninstall"}, 0, "Quorvane shell companion uninstalled from ~/.quorvane.\n", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = home.run(argv);
        EXPECT_EQ(result.status, c.status) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_FALSE(fs::exists(home / ".quorvane"));
    // The install created this file, and the uninstall empties it but does not delete it.
    EXPECT_EQ(read_file(home / ".zshrc"), "");
}

// The managed blocks are valid in their shells and load the payload, which sets its guard variable.
TEST(CompanionScriptsTest, ManagedBlocksLoadThePayloadInTheirShell) {
    const TempHome home;
    // Three installs into one home: a later install for another shell must leave the earlier hooks
    // working.
    install(home, CompanionShell::Bash);
    install(home, CompanionShell::Zsh);
    install(home, CompanionShell::Fish);
    // The options keep bash from reading its start-up files by itself, so the explicit `source` is
    // what loads the payload. -f does the same for zsh and --no-config for fish.
    const auto bash = home.run({"bash", "--norc", "--noprofile", "-c",
                                "source ~/.bashrc && printf '%s' \"$QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED\""});
    EXPECT_EQ(bash.out, "1") << bash.err;
    const auto zsh =
        home.run({"zsh", "-f", "-c", "source ~/.zshrc && printf '%s' \"$QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED\""});
    EXPECT_EQ(zsh.out, "1") << zsh.err;
    const auto fish =
        home.run({"fish", "--no-config", "-c",
                  "source ~/.config/fish/conf.d/quorvane.fish; printf '%s' $QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED"});
    EXPECT_EQ(fish.out, "1") << fish.err;
    // bash's block is inert in sh, which also reads ~/.profile-style files.
    const auto sh =
        home.run({"sh", "-c", ". ~/.bashrc && printf '%s' \"${QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED:-}\""});
    // The block must also end with success in sh: a failing last command would skip printf and
    // become the shell's exit status.
    EXPECT_EQ(sh.status, 0) << sh.err;
    EXPECT_EQ(sh.out, "");
}

}  // namespace
}  // namespace quorvane_core::companion
