/*
 * Runs completion commands on the remote host, one at a time, on a thread of their own. The
 * callable handed to the backend pairs a request with a promise and queues it; the thread takes it
 * off, checks the shell support flag and the command name, builds one quoted sh command line, runs
 * it through the session with the tab's result cache, and fulfils the promise. A refused request
 * is answered as an ordinary response with status 1 and an error text.
 */
#include "quorvane/components/ssh/session/completion.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "quorvane/components/ssh/session/log_target.hpp"
#include "quorvane/components/ssh/session/remote_names.hpp"
#include "quorvane_core/companion/shell_quote.hpp"
#include "quorvane_core/lib/text.hpp"
#include "quorvane_core/ssh/log.hpp"
#include "terminal_ui/runtime/git_safety.hpp"

namespace quorvane::components::ssh::session {

using quorvane_core::trim;
using quorvane_core::truncate_for_log;
using quorvane_core::companion::shell_quote;
using terminal_ui::runtime::AutocompleteExecutor;
using terminal_ui::runtime::TerminalAutocompleteExecRequest;
using terminal_ui::runtime::TerminalAutocompleteExecResponse;

namespace {

// Names go unquoted into the remote script, so only ASCII letters, digits and underscores pass,
// with no digit first: _A1 is accepted, while 1A, A-B and the empty name are refused.
bool valid_env_name(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(name[0])) {
        return false;
    }
    for (char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

// A tilde expands only while unquoted, so it stays bare and just the rest is quoted: ~bob/my src
// keeps ~bob/ and quotes my src. Other text is quoted whole, so $HOME/x is taken literally. The
// trailing && stops the command from running in the wrong directory when cd fails.
std::string directory_change(std::string_view t) {
    std::string target;
    if (t == "~") {
        target = "~";
    } else if (t.starts_with("~/")) {
        target = "~/" + shell_quote_path_suffix(t.substr(2));
    } else if (t.starts_with("~") && t.find('/') != std::string_view::npos && t.find('/') > 1 &&
               std::all_of(t.begin() + 1, t.begin() + static_cast<long>(t.find('/')), [](char c) {
                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
               })) {
        auto slash = t.find('/');
        target = std::string(t.substr(0, slash)) + "/" + shell_quote_path_suffix(t.substr(slash + 1));
    } else {
        target = shell_quote(t);
    }
    return "cd -- " + target + " && ";
}

template <typename T>
std::string debug_optional(const std::optional<T>& value) {
    if (!value) {
        return "None";
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return fmt::format("Some({:?})", *value);
    } else {
        return fmt::format("Some({})", *value);
    }
}

}  // namespace

// Quoting piece by piece leaves the slashes bare and keeps their number: a//b/ splits into a, an
// empty piece, b and an empty piece, so a and b are quoted and all three slashes remain.
std::string shell_quote_path_suffix(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        auto slash = text.find('/', start);
        auto piece = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!piece.empty()) {
            out += shell_quote(piece);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        out += '/';
        start = slash + 1;
    }
    return out;
}

// With A to unset, B set to 1, directory /srv and the command ls -l, the script reads unset A; cd
// -- /srv && B=1 ls -l, with each value quoted, and is then quoted again as the one argument of sh
// -lc. The command name must be checked by the caller.
std::string autocomplete_remote_command(const TerminalAutocompleteExecRequest& request) {
    std::string unsets;
    std::string assignments;
    if (request.env) {
        for (const auto& [name, value] : *request.env) {
            if (!valid_env_name(name)) {
                quorvane_core::ssh::log_debug(kSessionLogTarget, "skipping invalid SSH autocomplete env name: {:?}",
                                              name);
                continue;
            }
            if (!value) {
                unsets += "unset " + name + "; ";
            } else {
                assignments += name + "=" + shell_quote(*value) + " ";
            }
        }
    }
    std::string change;
    if (request.cwd) {
        auto t = trim(*request.cwd);
        if (!t.empty()) {
            change = directory_change(t);
        }
    }
    std::string script = unsets + change + assignments + shell_quote(request.command);
    for (const auto& arg : request.args) {
        script += " " + shell_quote(arg);
    }
    return "sh -lc " + shell_quote(script);
}

TerminalAutocompleteExecResponse execute_ssh_autocomplete_request(quorvane_core::ssh::RemoteExecutor& session,
                                                                  SshCompletionState& state,
                                                                  const TerminalAutocompleteExecRequest& request) {
    {
        // The lock covers just this check and is released before the remote command, which may
        // take seconds and would otherwise block others that need the context.
        std::lock_guard lock(state.context_mutex);
        if (!state.context.generators_supported) {
            return {"", "autocomplete generators unsupported for remote shell", 1};
        }
    }
    if (!is_safe_command_name(request.command)) {
        // Only plain command names reach the remote command line (quoted as well).
        return {"", fmt::format("invalid SSH autocomplete command name: {:?}", request.command), 1};
    }
    // The remote git runs with what git applies to a repository it does not trust, as the local one does.
    TerminalAutocompleteExecRequest hardened = request;
    // The additions go into a copy, so the log entry below lists the caller's own variables and
    // not these.
    if (!hardened.env) hardened.env.emplace();
    terminal_ui::runtime::add_untrusted_git_environment(*hardened.env);
    std::string remote = autocomplete_remote_command(hardened);
    std::uint64_t timeout = request.timeout.value_or(kDefaultAutocompleteTimeoutMs);
    RemoteExecOutput output = execute_cached_remote_command(session, remote, timeout, state.exec_cache, true);
    // Environment values may be secrets: the request is logged with variable names only.
    std::vector<std::string> env_names;
    if (request.env) {
        for (const auto& [name, value] : *request.env) {
            // A leading minus marks a variable the request unsets.
            env_names.push_back(value ? name : "-" + name);
        }
    }
    quorvane_core::ssh::log_debug(
        kSessionLogTarget, "SSH autocomplete exec response: request={} status={} stderr={} stdout={}",
        fmt::format("command={} args={} cwd={} env={} timeout={}", request.command, request.args,
                    debug_optional(request.cwd), env_names, debug_optional(request.timeout)),
        output.status, truncate_for_log(output.stderr_text), truncate_for_log(output.stdout_text));
    // The texts are moved out only after the log call has read them.
    return {std::move(output.stdout_text), std::move(output.stderr_text), output.status};
}

std::thread spawn_autocomplete_executor(quorvane_core::ssh::QueueReceiver<AutocompleteTaskRequest> requests,
                                        quorvane_core::ssh::Session session,
                                        std::shared_ptr<SshCompletionState> state) {
    // The lambda owns the queue end, the session and a share of the state, so they live as long as
    // the loop. A slow command holds back those queued behind it. The caller must join or detach
    // the returned thread.
    return std::thread(
        [requests = std::move(requests), session = std::move(session), state = std::move(state)]() mutable {
            while (auto task = requests.recv()) {
                auto response = execute_ssh_autocomplete_request(session, *state, task->request);
                task->reply.set_value(std::move(response));  // kept by nobody when the caller stopped waiting
            }
        });
}

AutocompleteExecutor make_autocomplete_executor(quorvane_core::ssh::QueueSender<AutocompleteTaskRequest> requests) {
    return [requests = std::move(requests)](TerminalAutocompleteExecRequest request) {
        std::promise<TerminalAutocompleteExecResponse> reply;
        // The future has to be taken before the promise moves into the queue.
        auto answer = reply.get_future();
        requests.send(AutocompleteTaskRequest{std::move(request), std::move(reply)});
        return answer;
    };
}

}  // namespace quorvane::components::ssh::session
