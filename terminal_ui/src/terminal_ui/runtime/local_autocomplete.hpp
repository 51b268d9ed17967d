#pragma once
// What a local shell tells command completion: its directory, environment and the commands on its PATH; and the
// commands completion asks it to run, each as a child process on a thread of its own under a time limit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_ui/runtime/autocomplete_types.hpp"
#include "terminal_ui/runtime/local_shell.hpp"

namespace terminal_ui::runtime {

// The names in the PATH directories, sorted by bytes without duplicates. Unreadable directories and names that are
// not UTF-8 are skipped; every entry counts (no executable check).
std::vector<std::string> list_path_commands(std::string_view path);

// `list_path_commands` remembered per exact PATH text for the life of the process (directories are read without
// the cache's lock held). A blank PATH gives an empty list and leaves the cache alone.
std::vector<std::string> local_available_commands(const std::string& path);

// The context of a local shell started in `launch_directory` with `environment`.
TerminalAutocompleteContext local_autocomplete_context(const std::optional<std::string>& launch_directory,
                                                       const EnvMap& environment);

// Runs one request to its end: the shell's environment with the request's changes, the request's directory (or the
// launch directory when it names none), 5000 ms unless the request sets a limit; the whole process group is killed
// at the limit. Every failure is a response with status 1.
TerminalAutocompleteExecResponse run_local_autocomplete_request(const TerminalAutocompleteExecRequest& request,
                                                                const std::optional<std::string>& launch_directory,
                                                                const EnvMap& environment);

// An executor that runs each request on a new detached thread and returns its future answer at once.
AutocompleteExecutor local_autocomplete_executor(std::optional<std::string> launch_directory, EnvMap environment);

}  // namespace terminal_ui::runtime
