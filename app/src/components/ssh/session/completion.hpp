#pragma once
// What an SSH tab knows about its remote shell for command completion, and the thread that runs the completion
// sidecar's commands on the remote host through the live session.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quorvane/components/ssh/session/exec_capture.hpp"
#include "quorvane_core/ssh/queue.hpp"
#include "quorvane_core/ssh/session.hpp"
#include "terminal_ui/runtime/autocomplete_types.hpp"

namespace quorvane::components::ssh::session {

struct SshCompletionContext {
    std::optional<std::vector<std::string>> available_commands;  // sorted, no duplicates
    std::optional<std::string> working_directory;
    std::map<std::string, std::string> environment;
    bool generators_supported = false;
    bool discovery_started = false;
};

// Shared by the backend, the pump, the executor, the discovery and the lifecycle hook of one tab. The two locks are
// never held together and never across a remote command.
struct SshCompletionState {
    ExecResultCache exec_cache;
    std::mutex context_mutex;
    SshCompletionContext context;
};

struct AutocompleteTaskRequest {
    terminal_ui::runtime::TerminalAutocompleteExecRequest request;
    std::promise<terminal_ui::runtime::TerminalAutocompleteExecResponse> reply;
};

inline constexpr std::uint64_t kDefaultAutocompleteTimeoutMs = 5000;

// Each "/"-separated non-empty piece quoted; empty pieces (leading, doubled, trailing slashes) stay empty.
std::string shell_quote_path_suffix(std::string_view text);

// The remote command for one sidecar request: "sh -lc " + the quoted script of unsets, directory change,
// assignments and the quoted command with its quoted arguments.
std::string autocomplete_remote_command(const terminal_ui::runtime::TerminalAutocompleteExecRequest& request);

// Serves one request on the session (the unsupported reply when the login shell is not bash, zsh or fish).
terminal_ui::runtime::TerminalAutocompleteExecResponse execute_ssh_autocomplete_request(
    quorvane_core::ssh::RemoteExecutor& session, SshCompletionState& state,
    const terminal_ui::runtime::TerminalAutocompleteExecRequest& request);

// Starts the executor thread: it serves requests in order until every request sender is gone.
std::thread spawn_autocomplete_executor(quorvane_core::ssh::QueueReceiver<AutocompleteTaskRequest> requests,
                                        quorvane_core::ssh::Session session, std::shared_ptr<SshCompletionState> state);

// The callable a backend hands out: enqueues the request and returns the future answer at once (a broken promise at
// once when the executor is gone).
terminal_ui::runtime::AutocompleteExecutor make_autocomplete_executor(
    quorvane_core::ssh::QueueSender<AutocompleteTaskRequest> requests);

}  // namespace quorvane::components::ssh::session
