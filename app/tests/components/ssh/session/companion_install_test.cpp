// The shell companion on a real host (OpenSSH sshd on loopback, a throwaway account): install, probe and uninstall
// for bash, zsh and fish, what the installer leaves in the start-up files, and the installer's failures.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "quorvane/components/ssh/session/companion_flow.hpp"
#include "quorvane/components/ssh/session/lifecycle_hook.hpp"
#include "quorvane_core/companion/companion_reports.hpp"
#include "quorvane_core/companion/companion_scripts.hpp"
#include "remote_account.hpp"

namespace quorvane::components::ssh::testing {
namespace {

using quorvane_core::companion::CompanionShell;
using session::probe_ssh_companion;
using session::run_companion_installer;

// The installer and the probe work over SSH as the account, while the checks look at the same home
// directory straight through the file system. A wrong report from the companion therefore cannot
// hide what is really on disk.
class CompanionInstallTest : public RemoteAccountSuite {};

// The user's own start-up files, with content that must survive untouched.
const std::vector<std::pair<std::string, std::string>> kStartupFiles = {
    {".bashrc", "# my bashrc\nalias ll='ls -l'\n\nexport EDITOR=vi\n"},
    {".profile", "# my profile\nPATH=\"$HOME/bin:$PATH\"\n"},
    {".zshrc", "setopt autocd\n\n\nbindkey -e\n"},
    {".config/fish/config.fish", "set -gx EDITOR vi\n"},
};

// The check prints loaded=1 when the payload set its variable and loaded=no otherwise.
struct ShellCase {
    CompanionShell shell;
    std::string name;
    // Runs the shell as it starts for a user and prints whether the companion's payload was loaded.
    std::string loaded_check;
};

TEST_F(CompanionInstallTest, InstallProbeUninstallForEachShellLeavesStartupFilesAsTheyWere) {
    // Bash and zsh need -i, because they read .bashrc and .zshrc only when interactive. Fish reads
    // its configuration for -c as well, so it goes without.
    const std::vector<ShellCase> cases = {
        {CompanionShell::Bash, "bash", "bash -ic 'echo \"loaded=${QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED:-no}\"'"},
        {CompanionShell::Zsh, "zsh", "zsh -ic 'echo \"loaded=${QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED:-no}\"'"},
        {CompanionShell::Fish, "fish",
         "fish -c 'if set -q QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED; echo loaded=1; else; echo loaded=no; end'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without an empty home, the companion or the blocks of the previous shell could make the
        // first probe report an installation.
        for (const auto& entry : fs::directory_iterator(home())) {
            fs::remove_all(entry.path());
        }
        // The files of the other shells are written too, so the comparison at the end also shows
        // that handling one shell leaves the rest as they were.
        for (const auto& [path, content] : kStartupFiles) {
            write_home_file(path, content);
        }

        quorvane_core::companion::CompanionProbeResult before, after_install, after_uninstall;
        // Starts as a failure, so a connection callback that never ran cannot pass for a
        // successful install.
        quorvane_core::Result<void> installed = quorvane_core::fail("not run");
        session::RemoteExecOutput uninstalled;
        // The results are carried out and checked afterwards, since an ASSERT inside the callback
        // would leave only the callback and not the test.
        on_connection([&](qssh::RemoteConnection& connection) {
            before = probe_ssh_companion(connection, c.shell);
            installed = run_companion_installer(connection, c.shell);
            after_install = probe_ssh_companion(connection, c.shell);
        });
        EXPECT_FALSE(before.installed);
        ASSERT_TRUE(installed) << installed.error().message();
        EXPECT_TRUE(after_install.installed);
        EXPECT_TRUE(after_install.healthy);
        // The released version and protocol are written out here, so raising either means changing
        // this test. The version also appears in the lifecycle hook test.
        EXPECT_EQ(after_install.version, std::optional<std::string>("0.1.1"));
        EXPECT_EQ(after_install.protocol, std::optional<std::uint32_t>(1));
        EXPECT_TRUE(quorvane_core::companion::companion_is_current(after_install));

        // The shell itself picks the payload up through its managed block.
        auto loaded = run_remote(c.loaded_check);
        // This is a separate remote run after the install, so the variable can only come from the
        // start-up files and not from the installer's own environment.
        EXPECT_NE(loaded.stdout_text.find("loaded=1"), std::string::npos) << loaded.stdout_text << loaded.stderr_text;

        // The control program removes the directory it is started from. Single parts of the
        // command are quoted for the remote shell, which expands $HOME to the account's home.
        on_connection([&](qssh::RemoteConnection& connection) {
            uninstalled = session::run_ssh_exec_capture(
                connection, "\"$HOME/.quorvane/bin/quorvane-companion\" uninstall --machine");
            after_uninstall = probe_ssh_companion(connection, c.shell);
        });
        EXPECT_EQ(uninstalled.status, 0) << uninstalled.stderr_text;
        EXPECT_NE(uninstalled.stdout_text.find("__QUORVANE_COMPANION_UNINSTALLED__"), std::string::npos);
        EXPECT_FALSE(after_uninstall.installed);
        EXPECT_FALSE(fs::exists(home() / ".quorvane"));
        for (const auto& [path, content] : kStartupFiles) {
            // Compared byte for byte. The two blank lines in .zshrc, for example, must survive, so
            // taking the block out may neither swallow nor add line breaks.
            EXPECT_EQ(read_home_file(path), content) << path;
        }
    }
}

// The second install has to replace the first. A block added twice would load the payload twice,
// and old staging directories would pile up.
TEST_F(CompanionInstallTest, ReinstallKeepsOneManagedBlockAndOneStagingDirectory) {
    write_home_file(".bashrc", "# mine\n");
    write_home_file(".profile", "# profile\n");
    quorvane_core::Result<void> first = quorvane_core::fail("not run"), second = quorvane_core::fail("not run");
    on_connection([&](qssh::RemoteConnection& connection) {
        first = run_companion_installer(connection, CompanionShell::Bash);
        second = run_companion_installer(connection, CompanionShell::Bash);
    });
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(second) << second.error().message();
    for (const std::string file : {".bashrc", ".profile"}) {
        const auto text = read_home_file(file);
        std::size_t starts = 0;
        // Searching on from one past the last match moves the loop forward. The count must be
        // exactly one, so a file with no block fails as well.
        for (auto at = text.find("# >>> quorvane shell companion >>>"); at != std::string::npos;
             at = text.find("# >>> quorvane shell companion >>>", at + 1)) {
            ++starts;
        }
        EXPECT_EQ(starts, 1u) << file << ":\n" << text;
    }
    int staging = 0;
    for (const auto& entry : fs::directory_iterator(home() / ".quorvane")) {
        if (entry.path().filename().string().starts_with("staging.")) {
            ++staging;
            // `current` has to hold the full path of the staging directory that is left, since the
            // link's text is compared without being resolved.
            EXPECT_EQ(fs::read_symlink(home() / ".quorvane" / "current"), entry.path());
        }
    }
    EXPECT_EQ(staging, 1);
    // Bash login shells read .bash_profile in place of .profile, so creating one would switch off
    // the user's own .profile.
    EXPECT_FALSE(fs::exists(home() / ".bash_profile"));
}

TEST_F(CompanionInstallTest, InstallerFailuresAreTextsForTheUser) {
    // A file where the companion's directory belongs: the installer stops before its marker.
    write_home_file(".quorvane", "not a directory\n");
    // The placeholder is itself a failure and would satisfy ASSERT_FALSE; the check of the
    // message's beginning tells it from a real one.
    quorvane_core::Result<void> blocked = quorvane_core::fail("not run");
    on_connection([&](qssh::RemoteConnection& connection) {
        blocked = run_companion_installer(connection, CompanionShell::Bash);
    });
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().message().starts_with("Could not install shell companion: "))
        << blocked.error().message();
    // Something must follow the fixed prefix, so that the user is given a reason.
    EXPECT_GT(blocked.error().message().size(), std::string_view("Could not install shell companion: ").size());
    EXPECT_EQ(read_home_file(".quorvane"), "not a directory\n");
}

TEST_F(CompanionInstallTest, InstallerThatHangsIsCutOffAtTheLimit) {
    // The control program's path is a FIFO: writing it blocks until someone reads, which nobody does.
    fs::create_directories(home() / ".quorvane" / "bin");
    const auto fifo = home() / ".quorvane" / "bin" / "quorvane-companion";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The test process created these entries, so they are handed over after the FIFO is made. The
    // installer runs as the account and must be stopped by the FIFO, not by missing rights.
    give_to_account(home() / ".quorvane");
    // Starts as a success, so ASSERT_FALSE fails if the callback never ran.
    quorvane_core::Result<void> outcome;
    on_connection([&](qssh::RemoteConnection& connection) {
        outcome = run_companion_installer(connection, CompanionShell::Bash, 1000ms);
    });
    // Release the remote writer so that it does not outlive the test.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // With O_NONBLOCK a FIFO opens for reading at once, even without a writer, and that open wakes
    // a writer that is blocked. This comes before the ASSERT, which could leave the test early.
    if (reader >= 0) {
        ::close(reader);
    }
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "Could not install shell companion: companion install timed out after 1000ms");
}

// Installed and healthy are separate answers: the control program still responds in both cases,
// but a part that the shell needs is missing.
TEST_F(CompanionInstallTest, ProbeReportsUnhealthyWhenThePayloadOrTheHookIsGone) {
    write_home_file(".zshrc", "# zsh\n");
    quorvane_core::companion::CompanionProbeResult without_payload, without_hook;
    on_connection([&](qssh::RemoteConnection& connection) {
        ASSERT_TRUE(run_companion_installer(connection, CompanionShell::Zsh));
        // canonical follows the `current` link, so the file goes from the real staging directory.
        fs::remove(fs::canonical(home() / ".quorvane" / "current") / "shell" / "quorvane.zsh");
        without_payload = probe_ssh_companion(connection, CompanionShell::Zsh);
        // Installing again brings the payload back, which leaves the hook as the one thing missing
        // in the second probe.
        ASSERT_TRUE(run_companion_installer(connection, CompanionShell::Zsh));
        // The opening marker stays without its body or end, so a probe that looked for that line
        // alone would wrongly report a healthy hook.
        write_home_file(".zshrc", "# zsh\n# >>> quorvane shell companion >>>\n");
        without_hook = probe_ssh_companion(connection, CompanionShell::Zsh);
    });
    for (const auto* probed : {&without_payload, &without_hook}) {
        EXPECT_TRUE(probed->installed);
        EXPECT_FALSE(probed->healthy);
        EXPECT_FALSE(quorvane_core::companion::companion_is_current(*probed));
    }
}

}  // namespace
}  // namespace quorvane::components::ssh::testing
