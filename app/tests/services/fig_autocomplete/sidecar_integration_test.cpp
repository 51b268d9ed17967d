// The real thing end to end: Node.js running our sidecar over the installed completion specs, through the real
// client, with commands run by the real local executor and, for an SSH tab, by a real session to the test sshd.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "../../components/ssh/session/remote_account.hpp"
#include "quorvane/components/ssh/session/backend.hpp"
#include "quorvane/services/fig_autocomplete/completion_provider.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "terminal_ui/runtime/autocomplete_payload.hpp"
#include "terminal_ui/runtime/local_autocomplete.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace quorvane::services::fig_autocomplete {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using terminal_ui::runtime::AutocompleteBackendKind;

// Runs completions end to end: a command line becomes a request, the client starts Node.js on the
// packaged sidecar and specs, and the names that come back are checked. The tests differ in the
// executor that the request carries: none, a local one working in a scratch repository, or one
// taken from a live SSH session. In the SSH test the session has to be ready, and its completion
// context marked, before the executor is taken from the backend. Most checks look for single names
// in the list, because the specs may offer others beside them.
FigAutocompletePaths real_paths() {
    const fs::path resources = QUORVANE_TEST_SIDECAR_RESOURCES;
    return {QUORVANE_TEST_NODE, resources / "sidecar.mjs", resources};
}

// The PATH and the list of available commands are fixed here, so that results do not follow the
// account running the tests. The working directory goes into both the payload and the context, so
// the two agree.
TerminalAutocompleteRequest request_for(std::string_view line, std::optional<std::string> cwd,
                                        AutocompleteBackendKind kind, AutocompleteExecutor executor) {
    TerminalAutocompleteRequest request;
    request.payload = terminal_ui::runtime::build_autocomplete_payload(line, line.size(), cwd, "bash");
    request.request_id = 1;
    request.context.kind = kind;
    request.context.current_working_directory = cwd;
    request.context.environment_variables = {{"PATH", "/usr/bin:/bin"}};
    request.context.generators_supported = true;
    request.context.available_commands = std::vector<std::string>{"cd", "git", "ls"};
    request.executor = std::move(executor);
    return request;
}

std::vector<std::string> names(const TerminalAutocompleteResponse& response) {
    std::vector<std::string> out;
    for (const auto& s : response.suggestions) out.push_back(s.name);
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(SidecarIntegrationTest, GitChOffersCheckout) {
    FigAutocompleteClient client(real_paths());
    const auto response =
        run_completion_request(client, request_for("git ch", "/", AutocompleteBackendKind::Local, {}));
    // Ends the test before the first element is read from an empty list.
    ASSERT_FALSE(response.suggestions.empty());
    const auto& first = response.suggestions[0];
    // No executor was given, so subcommands have to be offered even when no command can be run.
    EXPECT_EQ(first.name, "checkout");
    EXPECT_EQ(first.value, "checkout ");
    EXPECT_EQ(first.kind, terminal_ui::view::TerminalAutocompleteSuggestionKind::Subcommand);
    // In "git ch" the letters "ch" sit at offsets 4 and 5, and the end is one past the last, hence
    // 4 to 6. Putting the value there gives "git checkout " with its trailing space.
    EXPECT_EQ(first.replace_range, (terminal_ui::view::ReplaceRange{4, 6}));
    EXPECT_TRUE(client.sidecar_pid());
}

TEST(SidecarIntegrationTest, BranchesOfARepositoryThroughTheLocalExecutor) {
    auto made = quorvane_testing::TempDir::create();
    ASSERT_TRUE(made);
    const auto repo = made->path().string();
    // The order matters: git cannot create a branch from `main` before it has a commit. Name and
    // email are passed on the command line so that no git configuration is needed, and
    // `--allow-empty` saves adding a file.
    for (const auto& command : {std::vector<std::string>{"git", "-C", repo, "init", "-q", "-b", "main"},
                                {"git", "-C", repo, "-c", "user.name=t", "-c", "user.email=t@example.com", "commit",
                                 "-q", "--allow-empty", "-m", "first"},
                                {"git", "-C", repo, "branch", "feature/login"},
                                {"git", "-C", repo, "branch", "fix-typo"}}) {
        auto ran = quorvane_testing::run_program(command);
        // Stops at the first command that fails, since the later ones build on it and the checks
        // would only report missing branches.
        ASSERT_TRUE(ran) << ran.error().chain_text();
    }
    FigAutocompleteClient client(real_paths());
    // The executor is given the same directory as the requests below, so commands run in the
    // repository being completed.
    auto executor = terminal_ui::runtime::local_autocomplete_executor(repo, {{"PATH", "/usr/bin:/bin"}});
    const auto all = names(
        run_completion_request(client, request_for("git checkout ", repo, AutocompleteBackendKind::Local, executor)));
    for (const auto& branch : {"main", "feature/login", "fix-typo"}) EXPECT_TRUE(contains(all, branch)) << branch;
    const auto filtered = names(
        run_completion_request(client, request_for("git checkout fi", repo, AutocompleteBackendKind::Local, executor)));
    EXPECT_TRUE(contains(filtered, "fix-typo"));
    // "main" contains no "f", so it cannot match "fi" even if matching were looser than by prefix.
    EXPECT_FALSE(contains(filtered, "main"));
}

// The SSH tab's side, over a real session to the test sshd as its throwaway account.
class SshSidecarIntegrationTest : public components::ssh::testing::RemoteAccountSuite {};

TEST_F(SshSidecarIntegrationTest, RemoteFilesAreListedThroughTheSession) {
    namespace session = components::ssh::session;
    // Both names begin with the "remote-" completed below. One is a file and the other a
    // directory, which exists only through the file inside it.
    write_home_file("remote-notes.txt", "x");
    write_home_file("remote-dir/inside", "x");

    auto [status_sender, statuses] = quorvane_core::ssh::make_queue<session::ConnectionStatus>();
    // Nothing is ever sent through `decisions`, so the session has to become ready without waiting
    // for an answer about the host key.
    auto [decisions, decision_receiver] = quorvane_core::ssh::make_queue<session::HostKeyDecision>(1);
    // Shared by the session and this test, which is why its context is changed only under the
    // mutex below.
    auto completion = std::make_shared<session::SshCompletionState>();
    auto terminal = terminal_ui::runtime::Terminal::create_with_backend(
        terminal_ui::runtime::TerminalGeometry{8, 16, 80, 24}, std::nullopt, std::nullopt,
        [&](terminal_ui::runtime::TerminalBackendHost host) {
            return session::connect_ssh_backend(session_config(true), nullptr, {}, status_sender, completion,
                                                decision_receiver, std::move(host));
        });
    ASSERT_TRUE(terminal) << terminal.error().message();
    // A reference into the terminal, so `terminal` has to stay alive for as long as `backend` is
    // used.
    const terminal_ui::runtime::TerminalBackend& backend = (*terminal)->backend();
    // Reports other than failed and ready are passed over. The 60 s limit applies to each report
    // and not to the whole connection.
    for (;;) {
        auto status = statuses.recv_for(60s);
        ASSERT_TRUE(status) << "the session never became ready";
        ASSERT_FALSE(std::holds_alternative<session::ConnectionStatus::Failed>(status->value))
            << std::get<session::ConnectionStatus::Failed>(status->value).message;
        if (std::holds_alternative<session::ConnectionStatus::Ready>(status->value)) break;
    }
    {
        // What the tab's lifecycle hook records for a bash login shell.
        std::lock_guard lock(completion->context_mutex);
        // Set after the session is ready and before the executor is requested, so the completion
        // below already sees it.
        completion->context.generators_supported = true;
    }

    FigAutocompleteClient client(real_paths());
    // The executor comes from the backend, so the listing goes through the session, and the
    // working directory is the home where the files were written.
    const auto listed =
        names(run_completion_request(client, request_for("ls remote-", home().string(), AutocompleteBackendKind::Ssh,
                                                         backend.autocomplete_executor())));
    EXPECT_TRUE(contains(listed, "remote-notes.txt")) << ::testing::PrintToString(listed);
    // A directory is offered with a trailing slash, which tells it apart from the file above.
    EXPECT_TRUE(contains(listed, "remote-dir/")) << ::testing::PrintToString(listed);
    backend.shutdown();
}

}  // namespace
}  // namespace quorvane::services::fig_autocomplete
