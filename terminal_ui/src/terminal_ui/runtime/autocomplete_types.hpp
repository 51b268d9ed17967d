#pragma once
// What a terminal backend tells command completion about its shell side, and the commands completion asks it to
// run. One definition serves every backend, local and SSH alike.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace terminal_ui::runtime {

enum class AutocompleteBackendKind : std::uint8_t { Local, Ssh };

struct TerminalAutocompleteContext {
    using Kind = AutocompleteBackendKind;
    Kind kind = Kind::Local;
    std::optional<std::string> current_working_directory;
    std::optional<std::string> current_process;
    std::map<std::string, std::string> environment_variables;
    std::optional<std::vector<std::string>> available_commands;
    bool generators_supported = false;
    std::map<std::string, std::uint64_t> accepted_suggestions;
};

struct TerminalAutocompleteExecRequest {
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    std::optional<std::map<std::string, std::optional<std::string>>> env;  // a name without value is unset
    std::optional<std::uint64_t> timeout;                                  // milliseconds
};

struct TerminalAutocompleteExecResponse {
    std::string stdout_text;
    std::string stderr_text;
    std::int32_t status = 0;
};

// Takes a request and returns the one answer to come; the caller waits on it for as long as it cares to. A broken
// promise means the executor is gone.
using AutocompleteExecutor =
    std::function<std::future<TerminalAutocompleteExecResponse>(TerminalAutocompleteExecRequest)>;

}  // namespace terminal_ui::runtime
