// The post-authentication hook of an SSH tab against a real host (OpenSSH sshd on loopback, a throwaway account):
// the statuses the view sees for each state of the companion, the user's answers to the prompt, the login shell
// recorded for completion, and the shell that starts afterwards.

#include "quorvane/components/ssh/session/lifecycle_hook.hpp"

#include <gtest/gtest.h>

#include "remote_account.hpp"

// The designated initializers here name only the members a case sets; the others keep their defaults on purpose.
// GCC 12 warns about every member a C++ designated initializer leaves out (it does not for C, nor does Clang).
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane::components::ssh::testing {
namespace {

using session::CompanionDecision;
using session::CompanionPromptInfo;
using session::CompanionPromptReason;
using session::CompanionTimeLimits;
using session::ConnectionStatus;
using session::SshCompletionState;
using session::UiSshLifecycleHook;

// Turns a status into a short text, so that a whole run can be compared as a list of strings. Two
// kinds carry a detail: an update from 0.1.0 becomes "UpdatingCompanion(0.1.0)", and a first
// prompt becomes "CompanionPrompt(Missing)".
std::string status_name(const ConnectionStatus& status) {
    static constexpr std::array kNames = {"Connecting",        "HostKeyPrompt",   "Authenticating",
                                          "CheckingCompanion", "CompanionPrompt", "InstallingCompanion",
                                          "UpdatingCompanion", "CompanionReady",  "StartingShell",
                                          "HostMetadata",      "Ready",           "Failed"};
    // The name is picked by the variant's index, so kNames must keep the order of the alternatives
    // in ConnectionStatus. One inserted in the middle would shift the later names without a
    // compile error.
    std::string name = kNames[status.value.index()];
    if (const auto* updating = std::get_if<ConnectionStatus::UpdatingCompanion>(&status.value)) {
        name += "(" + updating->installed_version + ")";
    } else if (const auto* prompt = std::get_if<ConnectionStatus::CompanionPrompt>(&status.value)) {
        // Indexed in the same way, so these follow the order of the alternatives in
        // CompanionPromptReason.
        static constexpr std::array kReasons = {"Missing", "InstallFailed", "UpdateFailed"};
        name += std::string("(") + kReasons[prompt->info.reason.value.index()] + ")";
    }
    return name;
}

// What one run left behind. The completion state is created here and shared with the hook, so a
// test can still read it after the session has ended.
struct HookRun {
    std::vector<std::string> statuses;
    std::vector<CompanionPromptInfo> prompts;
    std::shared_ptr<SshCompletionState> completion = std::make_shared<SshCompletionState>();
    // Stays empty unless the run was asked to open a shell.
    std::string shell_output;
};

// The defaults describe a user with completion on who may be asked but has no answer ready, so a
// prompt in such a run is reported as a failure.
struct HookSettings {
    bool prompts_disabled = false;
    bool autocomplete = true;
    // The answers to the prompts in order; none closes the decision channel (the tab went away).
    std::vector<std::optional<CompanionDecision>> decisions;
    // The case with the hanging probe sets .probe to 1000ms against a control program that sleeps
    // for five seconds, so the limit ends the probe and not the program.
    CompanionTimeLimits limits;
    bool open_shell = false;
};

// run_hook stands in for the view on the calling thread, while the hook reports and waits for its
// answers through two queues. The other helpers put the account into the state that the hook
// should find.
class LifecycleHookTest : public RemoteAccountSuite {
protected:
    // Connects with the hook, answers its prompts as `settings` says and collects what the view would see.
    static HookRun run_hook(const HookSettings& settings) {
        HookRun run;
        auto [status_sender, statuses] = qssh::make_queue<ConnectionStatus>();
        // The sender stays in this function, so resetting it closes the channel for the hook just
        // as a closed tab would.
        auto [decision_sender, decision_receiver] = qssh::make_queue<CompanionDecision>(1);
        auto hook = std::make_shared<UiSshLifecycleHook>(
            sshd().user(), std::move(status_sender), std::move(decision_receiver), run.completion,
            settings.prompts_disabled, settings.autocomplete, settings.limits);
        auto session = qssh::Session::connect_with_hook(session_config(settings.open_shell), std::move(hook));
        std::size_t answered = 0;
        // Runs until the hook reports one of its two last statuses. The 60 seconds count from the
        // latest status, so a slow install does not use up the time of the steps after it.
        for (;;) {
            auto status = statuses.recv_for(60s);
            if (!status) {
                // The statuses so far are printed, since the last of them shows the step at which
                // the hook got stuck.
                ADD_FAILURE() << "the hook stopped reporting after " << ::testing::PrintToString(run.statuses);
                break;
            }
            run.statuses.push_back(status_name(*status));
            if (auto* prompt = std::get_if<ConnectionStatus::CompanionPrompt>(&status->value)) {
                run.prompts.push_back(prompt->info);
                // More prompts than planned answers is a failure, but the channel is still closed,
                // so that the hook goes on without an answer and the run can finish.
                if (answered >= settings.decisions.size()) {
                    ADD_FAILURE() << "unexpected prompt";
                    decision_sender.reset();
                } else if (auto decision = settings.decisions[answered++]) {
                    decision_sender.send(*decision);
                } else {
                    decision_sender.reset();
                }
            }
            // CompanionReady and StartingShell end the hook's part. Each expected list in this
            // file ends in one of them, and waiting for more would run into the time limit.
            if (std::holds_alternative<ConnectionStatus::CompanionReady>(status->value) ||
                std::holds_alternative<ConnectionStatus::StartingShell>(status->value)) {
                break;
            }
        }
        if (settings.open_shell) {
            // The prompt mark shows that the shell that starts now runs with the companion.
            auto until = std::chrono::steady_clock::now() + 20s;
            // The whole output is searched again after each event, because the mark may be split
            // between two pieces of data. Running out of time is no failure here; the test that
            // asked for the shell checks the output.
            while (run.shell_output.find("\x1b]133;A") == std::string::npos &&
                   std::chrono::steady_clock::now() < until) {
                auto event = session.events.recv_for(1s);
                // The pointer is null both when no event came within the second and when the event
                // carries something other than data; either way the loop goes round again.
                if (auto* data = event ? std::get_if<qssh::SessionEvent::Data>(&event->event.value) : nullptr) {
                    run.shell_output.append(data->bytes.begin(), data->bytes.end());
                }
            }
        }
        session.send(qssh::Command{qssh::Command::Close{}});
        // Reads until nothing more comes, which lets the session finish closing. The next case
        // empties the account's home and should not do so under a session that is still at work.
        while (session.events.recv_for(30s)) {
        }
        return run;
    }

    // The ASSERT leaves only the callback, so a failed install is recorded but the calling test
    // goes on.
    static void install_companion(session::CompanionShell shell) {
        on_connection([&](qssh::RemoteConnection& connection) {
            auto installed = session::run_companion_installer(connection, shell);
            ASSERT_TRUE(installed) << installed.error().message();
        });
    }

    // A control program that reports what a test wants.
    static void fake_control_program(const std::string& body) {
        // The owner needs the execute right, because the probe starts this file as a program.
        write_home_file(".quorvane/bin/quorvane-companion", "#!/bin/sh\n" + body, fs::perms::owner_all);
    }
};

// Each case arranges the account's home, runs the hook once and compares the full list of
// statuses. A step that is missing, added or out of order therefore fails, not just a wrong
// ending.
TEST_F(LifecycleHookTest, StatusesFollowTheCompanionStateAndTheAnswers) {
    struct Case {
        std::string name;
        // Called after the home has been emptied and .bashrc written, so it only has to add what
        // the case is about.
        std::function<void()> arrange;
        HookSettings settings;
        std::vector<std::string> expected;
        // False fits the cases in which the user declines, nothing is asked or the attempt fails;
        // those that end with a working companion set it to true.
        bool companion_current_after = false;
    };
    // The doubled backslashes reach the remote printf as \n, which turns them into line breaks;
    // the last \n ends the script's own line. Version 0.1.0 is below the required 0.1.1, so the
    // hook goes for an update.
    const std::string outdated =
        "printf 'QUORVANE_COMPANION_STATUS=installed\\nQUORVANE_COMPANION_VERSION=0.1.0\\n"
        "QUORVANE_COMPANION_PROTOCOL=1\\n'\n";
    // Installed but silent about its version: this leads to an update as well, with "unknown"
    // shown as the version found.
    const std::string no_version = "printf 'QUORVANE_COMPANION_STATUS=installed\\nQUORVANE_COMPANION_PROTOCOL=1\\n'\n";
    // The companion's directory cannot take a new staging directory, so every install attempt fails.
    auto outdated_and_locked = [&] {
        fake_control_program(outdated);
        // The program is written first, while the directory still takes new files. Read and
        // execute rights are enough to start it afterwards, so the probe works and only the
        // install fails.
        fs::permissions(home() / ".quorvane", fs::perms::owner_read | fs::perms::owner_exec);
    };
    // Disabling the prompts does not disable updates, since those happen without asking; it only
    // means that a missing companion or a failed update leads straight to the shell. Turning
    // autocomplete off skips the check itself. A failed attempt asks again with its reason, so two
    // failed installs take three answers.
    const std::vector<Case> cases = {
        {"missing, user installs",
         [] {},
         {.decisions = {CompanionDecision::Install}},
         {"Authenticating", "CheckingCompanion", "CompanionPrompt(Missing)", "InstallingCompanion", "CompanionReady"},
         true},
        {"already current",
         [] { install_companion(session::CompanionShell::Bash); },
         {},
         {"Authenticating", "CheckingCompanion", "CompanionReady"},
         true},
        {"outdated is updated without asking",
         [&] { fake_control_program(outdated); },
         {.prompts_disabled = true},
         {"Authenticating", "CheckingCompanion", "UpdatingCompanion(0.1.0)", "CompanionReady"},
         true},
        {"no version reported",
         [&] { fake_control_program(no_version); },
         {},
         {"Authenticating", "CheckingCompanion", "UpdatingCompanion(unknown)", "CompanionReady"},
         true},
        {"missing, prompts disabled",
         [] {},
         {.prompts_disabled = true},
         {"Authenticating", "CheckingCompanion", "StartingShell"}},
        {"autocomplete disabled", [] {}, {.autocomplete = false}, {"Authenticating", "StartingShell"}},
        {"user continues without",
         [] {},
         {.decisions = {CompanionDecision::ContinueWithout}},
         {"Authenticating", "CheckingCompanion", "CompanionPrompt(Missing)", "StartingShell"}},
        {"user never wants it",
         [] {},
         {.decisions = {CompanionDecision::NeverAskAgain}},
         {"Authenticating", "CheckingCompanion", "CompanionPrompt(Missing)", "StartingShell"}},
        {"tab closed during the prompt",
         [] {},
         {.decisions = {std::nullopt}},
         {"Authenticating", "CheckingCompanion", "CompanionPrompt(Missing)", "StartingShell"}},
        {"install fails twice, then skipped",
         [] { write_home_file(".quorvane", "in the way\n"); },
         {.decisions = {CompanionDecision::Install, CompanionDecision::Install, CompanionDecision::ContinueWithout}},
         {"Authenticating", "CheckingCompanion", "CompanionPrompt(Missing)", "InstallingCompanion",
          "CompanionPrompt(InstallFailed)", "InstallingCompanion", "CompanionPrompt(InstallFailed)", "StartingShell"}},
        {"update fails with prompts disabled",
         outdated_and_locked,
         {.prompts_disabled = true},
         {"Authenticating", "CheckingCompanion", "UpdatingCompanion(0.1.0)", "StartingShell"}},
        {"update fails, retried, then skipped",
         outdated_and_locked,
         {.decisions = {CompanionDecision::Install, CompanionDecision::ContinueWithout}},
         {"Authenticating", "CheckingCompanion", "UpdatingCompanion(0.1.0)", "CompanionPrompt(UpdateFailed)",
          "UpdatingCompanion(0.1.0)", "CompanionPrompt(UpdateFailed)", "StartingShell"}},
        {"probe that hangs counts as missing",
         [&] { fake_control_program("sleep 5\n"); },
         {.prompts_disabled = true, .limits = {.probe = 1000ms}},
         {"Authenticating", "CheckingCompanion", "StartingShell"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (fs::exists(home() / ".quorvane")) {
            // A case that locked the directory leaves it without the write right, and its contents
            // could not be removed until that is given back.
            fs::permissions(home() / ".quorvane", fs::perms::owner_all);
        }
        for (const auto& entry : fs::directory_iterator(home())) {
            fs::remove_all(entry.path());
        }
        write_home_file(".bashrc", "# mine\n");
        c.arrange();
        auto run = run_hook(c.settings);
        EXPECT_EQ(run.statuses, c.expected);
        // Also catches answers that were never asked for, which the check for unexpected prompts
        // in run_hook cannot see.
        EXPECT_EQ(run.prompts.size(), c.settings.decisions.size());
        for (const auto& prompt : run.prompts) {
            EXPECT_EQ(prompt.required_version, "0.1.1");
        }
        session::CompanionProbeResult after;
        if (fs::exists(home() / ".quorvane")) {
            fs::permissions(home() / ".quorvane", fs::perms::owner_all);
        }
        // The statuses are what the hook claims; this second probe asks the host itself. After a
        // failed update, for example, the program still reports 0.1.0, which does not count as
        // current.
        on_connection([&](qssh::RemoteConnection& connection) {
            after = session::probe_ssh_companion(connection, session::CompanionShell::Bash);
        });
        EXPECT_EQ(quorvane_core::companion::companion_is_current(after), c.companion_current_after);
    }
}

// The first run fails at an update and the second at a fresh install. The prompts must tell the
// two apart, and only the update has a found version to show.
TEST_F(LifecycleHookTest, FailedAttemptsShowTheirErrorAndTheVersionFoundInTheNextPrompt) {
    fake_control_program(
        "printf "
        "'QUORVANE_COMPANION_STATUS=installed\\nQUORVANE_COMPANION_VERSION=0.0.9\\nQUORVANE_COMPANION_PROTOCOL=1\\n'"
        "\n");
    fs::permissions(home() / ".quorvane", fs::perms::owner_read | fs::perms::owner_exec);
    // One answer is enough, because the update is tried before anything is asked; the first prompt
    // the user sees already reports its failure.
    auto run = run_hook({.decisions = {CompanionDecision::ContinueWithout}});
    // The rights are given back before the first ASSERT, which could otherwise leave the test with
    // the directory still locked.
    fs::permissions(home() / ".quorvane", fs::perms::owner_all);
    ASSERT_EQ(run.prompts.size(), 1u);
    // Points into run.prompts and is valid until `run` is assigned again further down.
    const auto* failed = std::get_if<CompanionPromptReason::UpdateFailed>(&run.prompts[0].reason.value);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->error.starts_with("Could not install shell companion: ")) << failed->error;
    // The remote tool's own words must reach the prompt, not just the fixed prefix.
    EXPECT_NE(failed->error.find("Permission denied"), std::string::npos) << failed->error;
    EXPECT_EQ(run.prompts[0].installed_version, std::optional<std::string>("0.0.9"));

    write_home_file(".quorvane", "in the way\n");
    // With a plain file where the directory belongs, the probe finds no companion and the first
    // prompt says Missing. Choosing Install then fails on that file, which gives the second prompt
    // its reason.
    run = run_hook({.decisions = {CompanionDecision::Install, CompanionDecision::ContinueWithout}});
    ASSERT_EQ(run.prompts.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<CompanionPromptReason::Missing>(run.prompts[0].reason.value));
    EXPECT_EQ(run.prompts[0].installed_version, std::nullopt);
    const auto* install_failed = std::get_if<CompanionPromptReason::InstallFailed>(&run.prompts[1].reason.value);
    ASSERT_NE(install_failed, nullptr);
    EXPECT_TRUE(install_failed->error.starts_with("Could not install shell companion: ")) << install_failed->error;
    EXPECT_EQ(run.prompts[1].installed_version, std::nullopt);
}

// The login shell decides two things: whether completion may use generators, and which file gets
// the managed block. For sh and dash neither applies.
TEST_F(LifecycleHookTest, LoginShellDecidesCompletionSupportAndWhichStartupFilesAreHooked) {
    struct Case {
        std::string shell;
        bool generators;
        std::string hooked_file;  // empty: no companion for this shell
    };
    // Fish gets a file of its own under conf.d, while bash and zsh have the block put into their
    // existing start-up files.
    const std::vector<Case> cases = {
        {"/usr/bin/zsh", true, ".zshrc"}, {"/usr/bin/fish", true, ".config/fish/conf.d/quorvane.fish"},
        {"/bin/bash", true, ".bashrc"},   {"/bin/sh", false, ""},
        {"/bin/dash", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shell);
        for (const auto& entry : fs::directory_iterator(home())) {
            fs::remove_all(entry.path());
        }
        // Has to come before run_hook, because the hook records the login shell while it connects.
        set_login_shell(c.shell);
        // The probe must be answered both with and without a companion for this shell.
        HookSettings settings;
        // An answer is planned only where a prompt is expected, so a prompt for sh or dash is
        // caught by run_hook as unexpected.
        if (!c.hooked_file.empty()) {
            settings.decisions = {CompanionDecision::Install};
        }
        auto run = run_hook(settings);
        {
            // The context is shared with the hook's side, so it is read under its mutex. The block
            // around it releases the lock before the checks of files.
            std::lock_guard lock(run.completion->context_mutex);
            EXPECT_EQ(run.completion->context.environment["SHELL"], c.shell);
            EXPECT_EQ(run.completion->context.generators_supported, c.generators);
        }
        if (c.hooked_file.empty()) {
            // CheckingCompanion is absent too: for a shell without a companion nothing is probed,
            // and nothing is left in the home directory.
            EXPECT_EQ(run.statuses, (std::vector<std::string>{"Authenticating", "StartingShell"}));
            EXPECT_FALSE(fs::exists(home() / ".quorvane"));
        } else {
            EXPECT_EQ(run.statuses.back(), "CompanionReady");
            // The marker must be in the file that belongs to this shell; a block put elsewhere
            // would not be found.
            EXPECT_NE(read_home_file(c.hooked_file).find("# >>> quorvane shell companion >>>"), std::string::npos);
        }
    }
    set_login_shell("/bin/bash");
}

// Recording the shell must not depend on the companion check, which is skipped when autocomplete
// is off.
TEST_F(LifecycleHookTest, LoginShellIsRecordedAlsoWithAutocompleteOff) {
    set_login_shell("/usr/bin/zsh");
    auto run = run_hook({.autocomplete = false});
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"Authenticating", "StartingShell"}));
    // Declared after `run`, so the lock is released before the completion state that holds the
    // mutex can go away.
    std::lock_guard lock(run.completion->context_mutex);
    EXPECT_EQ(run.completion->context.environment["SHELL"], "/usr/bin/zsh");
    EXPECT_TRUE(run.completion->context.generators_supported);
}

// Goes one step beyond the statuses: CompanionReady says that the install worked, and the mark in
// the output shows that the shell of the same connection really loaded it.
TEST_F(LifecycleHookTest, ShellStartedAfterAnInstallReportsItsPrompts) {
    write_home_file(".bashrc", "# mine\n");
    auto run = run_hook({.decisions = {CompanionDecision::Install}, .open_shell = true});
    EXPECT_EQ(run.statuses.back(), "CompanionReady");
    // The raw output is printed on failure, as it shows whether a shell started without the mark
    // or sent nothing.
    EXPECT_NE(run.shell_output.find("\x1b]133;A"), std::string::npos) << run.shell_output;
}

}  // namespace
}  // namespace quorvane::components::ssh::testing
