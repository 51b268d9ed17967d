/*
 * Builds what command completion needs from a local shell: a context holding its directory,
 * environment and command names, and an executor that runs completion's commands. Command names
 * come from reading the PATH directories and are kept in a process-wide cache behind a mutex. A
 * request is turned into a `LocalCommand` by layering environments, choosing a directory and
 * applying the git restrictions, and then runs synchronously. The executor moves that blocking run
 * to a detached thread and hands the caller a future.
 */
#include "terminal_ui/runtime/local_autocomplete.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/text.hpp"
#include "terminal_ui/runtime/git_safety.hpp"

namespace terminal_ui::runtime {

namespace {

constexpr std::uint64_t kDefaultTimeoutMs = 5000;

std::mutex available_commands_mutex;
std::map<std::string, std::vector<std::string>>& available_commands_cache() {
    static std::map<std::string, std::vector<std::string>> cache;
    return cache;
}

}  // namespace

std::vector<std::string> list_path_commands(std::string_view path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const auto colon = path.find(':', start);
        // The substr length is clipped at the next colon. For "/usr/bin::/bin" the parts are
        // "/usr/bin", "" and "/bin"; the empty one is skipped, although a shell would read it as
        // the current directory.
        const auto part = path.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (!part.empty()) {
            std::error_code error;
            std::filesystem::directory_iterator entries(std::filesystem::path(part), error);
            if (!error) {
                for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
                    if (error) break;
                    auto name = it->path().filename().string();
                    if (quorvane_core::is_valid_utf8(name)) names.push_back(std::move(name));
                }
            }
        }
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    // `unique` drops only neighbouring equals, so the sort has to come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> local_available_commands(const std::string& path) {
    if (quorvane_core::is_blank(path)) return {};
    {
        std::lock_guard lock(available_commands_mutex);
        if (auto it = available_commands_cache().find(path); it != available_commands_cache().end()) return it->second;
    }
    // Two threads that miss on the same PATH may both read the directories. The later one just
    // replaces the stored list, which costs a second scan but keeps the map consistent.
    auto names = list_path_commands(path);
    std::lock_guard lock(available_commands_mutex);
    available_commands_cache()[path] = names;
    return names;
}

TerminalAutocompleteContext local_autocomplete_context(const std::optional<std::string>& launch_directory,
                                                       const EnvMap& environment) {
    TerminalAutocompleteContext context;
    context.kind = AutocompleteBackendKind::Local;
    context.current_working_directory = launch_directory;
    context.current_process = quorvane_core::current_process_from_env(environment);
    context.environment_variables = environment;
    context.generators_supported = true;
    const auto path = environment.find("PATH");
    context.available_commands = local_available_commands(path == environment.end() ? std::string() : path->second);
    return context;
}

TerminalAutocompleteExecResponse run_local_autocomplete_request(const TerminalAutocompleteExecRequest& request,
                                                                const std::optional<std::string>& launch_directory,
                                                                const EnvMap& environment) {
    LocalCommand command;
    command.program = request.command;
    command.args = request.args;
    // "~/src" is expanded with the shell's HOME. Text that names no directory comes back trimmed
    // rather than empty, so the command fails to start there instead of quietly running in the
    // launch directory.
    command.cwd = normalize_working_directory_candidate(request.cwd, environment);
    if (!command.cwd) command.cwd = launch_directory;
    // The command sees the shell's environment, then the request's changes.
    for (const auto& [name, value] : environment) command.env[name] = value;
    if (request.env)
        for (const auto& [name, value] : *request.env) command.env[name] = value;
    // Has to follow both layers above, since it replaces values they may have set for the same
    // names.
    add_untrusted_git_environment(command.env);
    // Decided before anything is started: a refused request returns status 1 and no process is
    // created.
    if (may_run_git(request)) {
        std::error_code error;
        const std::filesystem::path where =
            command.cwd ? std::filesystem::path(*command.cwd) : std::filesystem::current_path(error);
        if (in_repository_of_another_user(where)) return {"", std::string(kForeignRepositoryRefusal), 1};
    }
    // Lets `run_local_command` kill the command together with the children in its group when the
    // limit passes.
    command.own_process_group = true;
    const auto limit = std::chrono::milliseconds(request.timeout.value_or(kDefaultTimeoutMs));
    auto output = run_local_command(command, limit);
    return TerminalAutocompleteExecResponse{std::move(output.stdout_text), std::move(output.stderr_text),
                                            output.status};
}

AutocompleteExecutor local_autocomplete_executor(std::optional<std::string> launch_directory, EnvMap environment) {
    // The executor can be called repeatedly, so the thread below copies the directory and
    // environment instead of moving them out. With its own copies it may outlive the executor.
    return [launch_directory = std::move(launch_directory),
            environment = std::move(environment)](TerminalAutocompleteExecRequest request) {
        std::promise<TerminalAutocompleteExecResponse> promise;
        auto future = promise.get_future();
        // A future obtained from a promise does not wait in its destructor, so a caller may drop
        // the answer without blocking on the command.
        std::thread([request = std::move(request), launch_directory, environment,
                     promise = std::move(promise)]() mutable {
            promise.set_value(run_local_autocomplete_request(request, launch_directory, environment));
        }).detach();
        return future;
    };
}

}  // namespace terminal_ui::runtime
