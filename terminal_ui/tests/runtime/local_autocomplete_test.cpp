// A local shell's completion context and the commands run for the completer, with real directories and processes.

#include "terminal_ui/runtime/local_autocomplete.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "quorvane_testing/temp_dir.hpp"
#include "terminal_ui/runtime/git_safety.hpp"

namespace terminal_ui::runtime {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Opening the stream is what creates the file; a file that already exists is emptied.
void touch(const fs::path& path) { std::ofstream(path) << ""; }

// Throws on failure because gtest's ASSERT macros cannot be used in a function that returns a
// value.
quorvane_testing::TempDir temp() {
    auto made = quorvane_testing::TempDir::create();
    if (!made) throw std::runtime_error(made.error().chain_text());
    return std::move(*made);
}

// Two directories that share the name "alpha" and hold four distinct listable names between them:
// alpha, beta.txt, subdir and zeta.
struct PathDirs {
    PathDirs() {
        fs::create_directories(dir.path() / "a" / "subdir");
        fs::create_directories(dir.path() / "b");
        touch(dir.path() / "a" / "zeta");
        touch(dir.path() / "a" / "alpha");
        touch(dir.path() / "b" / "alpha");
        touch(dir.path() / "b" / "beta.txt");
        // Byte FF never occurs in UTF-8, yet Linux accepts it in a file name.
        touch(dir.path() / "b" / "bad\xFFname");
    }
    // Gives the form a::missing:b, with an empty part between the first two colons and a directory
    // that is never created.
    std::string path_value() const {
        return (dir.path() / "a").string() + "::" + (dir.path() / "missing").string() + ":" +
               (dir.path() / "b").string();
    }
    // Its initialiser runs before the constructor body, which already needs the directory.
    quorvane_testing::TempDir dir = temp();
};

// The expected order is sorted over all directories, not grouped by their place in the PATH: zeta
// from the first comes after beta.txt from the second.
TEST(LocalAutocompleteTest, CommandsOnThePath) {
    PathDirs dirs;
    // Every entry counts (subdirectories and data files too); duplicates once; names that are not UTF-8 skipped;
    // the empty part and the missing directory contribute nothing.
    EXPECT_EQ(list_path_commands(dirs.path_value()), (std::vector<std::string>{"alpha", "beta.txt", "subdir", "zeta"}));
    EXPECT_TRUE(list_path_commands("").empty());
}

// The PATH text is the key, so a file added later goes unnoticed for a text that was already asked
// about.
TEST(LocalAutocompleteTest, TheListIsRememberedPerPathText) {
    PathDirs dirs;
    const auto path = dirs.path_value();
    const auto first = local_available_commands(path);
    // A fresh read would now find five names instead of four, so an equal list below can only be
    // the remembered one.
    touch(dirs.dir.path() / "a" / "added-later");
    EXPECT_EQ(local_available_commands(path), first);
    // A different text for the same directories is read afresh.
    EXPECT_EQ(local_available_commands(path + ":").size(), first.size() + 1);
}

TEST(LocalAutocompleteTest, ContextOfALocalShell) {
    PathDirs dirs;
    const EnvMap env{{"PATH", dirs.path_value()}, {"SHELL", "/usr/bin/zsh"}, {"HOME", "/home/x"}};
    const auto context = local_autocomplete_context(std::string("/srv"), env);
    EXPECT_EQ(context.kind, AutocompleteBackendKind::Local);
    EXPECT_EQ(context.current_working_directory, "/srv");
    // The process name is the last component of SHELL: /usr/bin/zsh gives zsh.
    EXPECT_EQ(context.current_process, "zsh");
    EXPECT_EQ(context.environment_variables, env);
    EXPECT_TRUE(context.generators_supported);
    EXPECT_TRUE(context.accepted_suggestions.empty());
    ASSERT_TRUE(context.available_commands);
    EXPECT_EQ(context.available_commands->size(), 4u);
    // A missing or blank PATH gives an empty list, not an absent one.
    for (const auto& blank : {EnvMap{}, EnvMap{{"PATH", "  "}}}) {
        // Neither environment sets SHELL and no directory is passed, so both of those fields must
        // stay absent while the command list is present.
        const auto without = local_autocomplete_context(std::nullopt, blank);
        ASSERT_TRUE(without.available_commands);
        EXPECT_TRUE(without.available_commands->empty());
        EXPECT_FALSE(without.current_working_directory);
        EXPECT_FALSE(without.current_process);
    }
}

struct ExecCase {
    const char* name;
    // Filled by position in the tables below: program, arguments, directory, environment changes,
    // time limit.
    TerminalAutocompleteExecRequest request;
    std::string stdout_text;
    std::int32_t status;
};

TEST(LocalAutocompleteTest, RunsRequestsInTheRightPlaceWithTheRightEnvironment) {
    quorvane_testing::TempDir launch = temp();
    quorvane_testing::TempDir home = temp();
    // HOME points to a directory of its own, apart from the launch directory, so the "~" case can
    // tell the two apart.
    const EnvMap shell_env{
        {"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}, {"KEEP", "kept"}, {"DROP", "dropped"}};
    using Env = std::map<std::string, std::optional<std::string>>;
    // In the environment changes a null value removes a variable and a string sets it; KEEP is not
    // mentioned and passes through. The form ${DROP-unset} prints "unset" only for a variable that
    // does not exist, so an empty DROP would fail the case. The printf case repeats its format for
    // each argument, and as no shell is involved, $HOME and * arrive literally. A process ended by
    // a signal reports status 1, not the shell's 137, and keeps the output written before it.
    const ExecCase cases[] = {
        {"the launch directory by default",
         {"pwd", {}, std::nullopt, std::nullopt, std::nullopt},
         launch.path().string() + "\n",
         0},
        {"a blank directory is the launch directory",
         {"pwd", {}, "  ", std::nullopt, std::nullopt},
         launch.path().string() + "\n",
         0},
        {"~ is the shell's home", {"pwd", {}, "~", std::nullopt, std::nullopt}, home.path().string() + "\n", 0},
        {"arguments pass as they are",
         {"printf", {"%s|", "a b", "$HOME", "*"}, "/", std::nullopt, std::nullopt},
         "a b|$HOME|*|",
         0},
        {"the shell's environment with the request's changes",
         {"sh",
          {"-c", "echo ${KEEP-unset} ${DROP-unset} ${NEW-unset}"},
          std::nullopt,
          Env{{"DROP", std::nullopt}, {"NEW", "new"}},
          std::nullopt},
         "kept unset new\n",
         0},
        {"an exit code of its own",
         {"sh", {"-c", "echo out; exit 3"}, std::nullopt, std::nullopt, std::nullopt},
         "out\n",
         3},
        {"invalid UTF-8 becomes U+FFFD",
         {"printf", {"a\\377b"}, std::nullopt, std::nullopt, std::nullopt},
         "a\xEF\xBF\xBD"
         "b",
         0},
        {"ended by a signal",
         {"sh", {"-c", "echo before; kill -9 $$"}, std::nullopt, std::nullopt, std::nullopt},
         "before\n",
         1},
    };
    for (const auto& c : cases) {
        const auto response = run_local_autocomplete_request(c.request, launch.path().string(), shell_env);
        EXPECT_EQ(response.stdout_text, c.stdout_text) << c.name << ": " << response.stderr_text;
        EXPECT_EQ(response.status, c.status) << c.name;
    }
}

TEST(LocalAutocompleteTest, FailuresAreResponsesWithStatusOne) {
    // Error 2 is ENOENT: a program that cannot be found comes back as a normal response with the
    // reason in stderr, not as an exception.
    const auto missing =
        run_local_autocomplete_request({"no-such-program-xyz", {}, std::nullopt, std::nullopt, std::nullopt},
                                       std::nullopt, EnvMap{{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.stdout_text, "");
    EXPECT_NE(missing.stderr_text.find("(os error 2)"), std::string::npos) << missing.stderr_text;
    const auto bad_dir =
        run_local_autocomplete_request({"pwd", {}, "/no/such/dir", std::nullopt, std::nullopt}, std::nullopt, {});
    EXPECT_EQ(bad_dir.status, 1);
}

// A folder that arrived with a repository configuration of its own: listing it for completion runs nothing it names.
TEST(LocalAutocompleteTest, GitRunsWithoutWhatTheRepositoryPlanted) {
    quorvane_testing::TempDir dir = temp();
    const fs::path repo = dir.path() / "unpacked";
    const fs::path planted = dir.path() / "planted";
    // The hooks lie in the work tree, outside .git, so git finds them only through the hooksPath
    // setting written below.
    fs::create_directories(repo / "hooks");
    ASSERT_EQ(std::system(("git init -q " + repo.string()).c_str()), 0);
    // Despite its name the file is never added to the index; the git commands below list it as
    // untracked.
    touch(repo / "tracked.txt");
    {
        std::ofstream hook(repo / "hooks" / "post-index-change");
        hook << "#!/bin/sh\ntouch " << (planted / "hook").string() << "\n";
    }
    // Git ignores a hook without the execute bit, and the test would then pass without proving
    // anything.
    fs::permissions(repo / "hooks" / "post-index-change", fs::perms::owner_all);
    {
        // Appends, so that the settings written by git init stay and the folder remains a valid
        // repository.
        std::ofstream config(repo / ".git" / "config", std::ios::app);
        // Each setting would create a differently named file in the planted directory, so a
        // leftover shows which one ran.
        config << "[core]\n\tfsmonitor = \"touch " << (planted / "fsmonitor").string()
               << "\"\n\thooksPath = " << (repo / "hooks").string() << "\n\tpager = \"touch "
               << (planted / "pager").string() << "\"\n";
    }
    // Must exist before the requests run: touch fails in a missing directory, and is_empty throws
    // on one.
    fs::create_directories(planted);
    const EnvMap shell_env{{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path().string()}};
    // Covers git started directly, git with an option before its subcommand, and git started from
    // a shell script. In the script, log fails because there is no commit yet, and the semicolon
    // lets branch run all the same.
    const TerminalAutocompleteExecRequest requests[] = {
        {"git", {"status", "--short"}, repo.string(), std::nullopt, std::nullopt},
        {"git", {"--no-pager", "ls-files", "-o"}, repo.string(), std::nullopt, std::nullopt},
        {"bash",
         {"-c", "git status --porcelain && git log -1 2>&1; git branch"},
         repo.string(),
         std::nullopt,
         std::nullopt},
        // The request's own environment does not take the settings back.
        {"git",
         {"status"},
         repo.string(),
         std::map<std::string, std::optional<std::string>>{{"GIT_CONFIG_COUNT", "0"}},
         std::nullopt},
    };
    for (const auto& request : requests) {
        const auto response = run_local_autocomplete_request(request, std::nullopt, shell_env);
        // Finding the name proves that git really ran; otherwise a command that failed early would
        // also leave the planted directory empty.
        EXPECT_NE(response.stdout_text.find("tracked.txt"), std::string::npos)
            << request.args.back() << ": " << response.stdout_text << response.stderr_text;
        EXPECT_TRUE(fs::is_empty(planted)) << request.args.back() << " ran what the repository planted";
    }
    // Other commands in the same folder see the same settings.
    const auto shown = run_local_autocomplete_request(
        {"sh",
         {"-c", "echo $GIT_CONFIG_COUNT $GIT_CONFIG_KEY_0=$GIT_CONFIG_VALUE_0 $GIT_PAGER"},
         repo.string(),
         std::nullopt,
         std::nullopt},
        std::nullopt, shell_env);
    // Git reads GIT_CONFIG_COUNT numbered key and value pairs from the environment, and these take
    // precedence over the repository's own file. The count is taken from the list, so adding a
    // setting does not break this line, but core.fsmonitor has to remain the first entry.
    EXPECT_EQ(shown.stdout_text, std::to_string(untrusted_git_configuration().size()) + " core.fsmonitor=false cat\n");

    // A repository owned by another user gets no git call at all; other commands still run there.
    if (::geteuid() != 0) GTEST_SKIP() << "handing the repository to another user needs root";
    // The test runs as root here, so any other owner makes the repository foreign; 65534 is by
    // convention the nobody user.
    ASSERT_EQ(std::system(("chown -R 65534:65534 " + repo.string()).c_str()), 0);
    // The bash request is refused as well, so the check reaches beyond requests whose program is
    // git itself.
    for (const auto& request : requests) {
        const auto response = run_local_autocomplete_request(request, std::nullopt, shell_env);
        EXPECT_EQ(response.status, 1) << request.args.back();
        EXPECT_EQ(response.stderr_text, kForeignRepositoryRefusal) << request.args.back();
    }
    // The hooks folder has no .git of its own, so the refusal depends on finding the repository
    // above it.
    const auto nested = run_local_autocomplete_request(
        {"git", {"status"}, (repo / "hooks").string(), std::nullopt, std::nullopt}, std::nullopt, shell_env);
    EXPECT_EQ(nested.stderr_text, kForeignRepositoryRefusal) << "a folder inside it";
    const auto listed =
        run_local_autocomplete_request({"ls", {}, repo.string(), std::nullopt, std::nullopt}, std::nullopt, shell_env);
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.stdout_text.find("tracked.txt"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(planted));
}

TEST(LocalAutocompleteTest, OutputBeyondThePipeSizeIsDrainedWhileWaiting) {
    // 300 KiB would fill the pipes long before the end if they were read only after the exit.
    const auto response = run_local_autocomplete_request(
        {"sh", {"-c", "head -c 307200 /dev/zero | tr '\\0' x"}, std::nullopt, std::nullopt, 2000}, std::nullopt, {});
    // Status 0 shows that the pipeline ended by itself and was not stopped at the limit.
    EXPECT_EQ(response.status, 0) << response.stderr_text;
    // 300 * 1024 = 307200, and tr turns each zero byte into one x, so a lost or doubled chunk
    // changes the size.
    EXPECT_EQ(response.stdout_text.size(), 307200u);
}

TEST(LocalAutocompleteTest, TheLimitKillsTheWholeProcessGroup) {
    // The background sleep holds stdout open: only killing the group lets the run end at the limit.
    const auto started = std::chrono::steady_clock::now();
    const auto response = run_local_autocomplete_request(
        {"sh", {"-c", "echo early; sleep 30 & sleep 30"}, std::nullopt, std::nullopt, 200}, std::nullopt, {});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(response.status, 1);
    // Output that arrived before the limit is kept, even though the run counts as failed.
    EXPECT_EQ(response.stdout_text, "early\n");
    // The bound lies well above the limit, to allow for a slow machine, and well below the 30
    // seconds of the sleeps, so waiting for either of them fails the test.
    EXPECT_LT(took, 10s);
}

TEST(LocalAutocompleteTest, TheExecutorAnswersOnItsOwnThread) {
    quorvane_testing::TempDir launch = temp();
    // The launch directory and the environment are fixed here; each later call passes only its
    // request.
    auto executor = local_autocomplete_executor(launch.path().string(), EnvMap{{"PATH", "/usr/bin:/bin"}});
    auto first = executor({"pwd", {}, std::nullopt, std::nullopt, std::nullopt});
    // Requested before the first result is awaited, so the executor has to accept a second request
    // while the first may still be running.
    auto second = executor({"sh", {"-c", "exit 1"}, std::nullopt, std::nullopt, std::nullopt});
    // The bounded wait turns a stuck executor into a failure here, where get() alone would block
    // without end.
    ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    // A std::future gives up its value once, so each result is fetched a single time.
    EXPECT_EQ(first.get().stdout_text, launch.path().string() + "\n");
    EXPECT_EQ(second.get().status, 1);
}

}  // namespace
}  // namespace terminal_ui::runtime
