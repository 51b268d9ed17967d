#pragma once
// How a local terminal's child is launched: the program and its arguments, the directory, the environment the
// child starts with and the fuller one completion reasons about. Pure functions over an environment snapshot, so
// each rule can be checked without starting anything.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal_ui/runtime/config.hpp"

namespace terminal_ui::runtime {

using EnvMap = std::map<std::string, std::string>;
// Variables in the order they are applied; a later value for a name replaces an earlier one.
using EnvList = std::vector<std::pair<std::string, std::string>>;

// The process's own environment (entries that are not valid text are left out).
EnvMap application_environment();

std::optional<std::filesystem::path> resolve_working_directory_path(const std::optional<std::string>& text,
                                                                    const EnvMap& env);
std::optional<std::filesystem::path> resolve_launch_working_directory(const std::optional<std::string>& text,
                                                                      bool inherit_working_directory,
                                                                      const EnvMap& env);
std::optional<std::string> normalize_working_directory_candidate(const std::optional<std::string>& text,
                                                                 const EnvMap& env);

enum class ShellKind : std::uint8_t { Zsh, Bash, Fish };
std::string_view shell_kind_name(ShellKind kind);
// The file name of a path ("zsh" for "/bin/zsh").
std::string shell_file_name(std::string_view path);

struct ShellProgram {
    std::string program;                   // what is executed
    std::vector<std::string> args;         // after the program name
    std::string shell_path;                // the shell as completion sees it ("/bin/sh" for a one-off command)
    std::optional<ShellKind> integration;  // integration files to prepare, when integration is asked for
};

struct ShellLookup {
    // Whether a path names an executable file.
    std::function<bool(const std::string&)> is_executable;
    // The account's login shell from the user database, if any.
    std::optional<std::string> account_shell;
};
ShellLookup system_shell_lookup();

// Chooses the program. A one-off command runs under "/bin/sh -c". Otherwise the configured shell, else SHELL, else
// "/bin/zsh"; that last default, when missing on this system, gives way to the account's login shell, then bash,
// then sh. zsh and fish run as interactive login shells; bash runs interactive with its init file (which reads
// the login files itself, as a login bash would ignore an init file).
ShellProgram choose_shell_program(const std::optional<std::string>& command, const TerminalRuntimeConfig& config,
                                  const EnvMap& env, bool shell_integration, const ShellLookup& lookup);

// The locale variables a UTF-8 child needs: LC_CTYPE (and LC_ALL when the application sets it) unless the
// effective locale already names UTF-8. A chosen name the system lacks becomes "C.UTF-8".
EnvList locale_variables(const EnvMap& env, const std::function<bool(const std::string&)>& locale_available);
bool system_locale_available(const std::string& name);

// The variables the child is started with on top of the application's environment.
EnvList launch_environment(const EnvMap& env, const TerminalRuntimeConfig& config,
                           const std::optional<LocalShellOptions>& options, const EnvList& locale,
                           const EnvList& integration);

// The current account as the user database has it.
struct AccountInfo {
    std::optional<std::string> user;
    std::optional<std::string> home;
    static AccountInfo current();
};

// The child's whole environment: the application's, the account's user, the application's HOME when it is an
// absolute path (else the account's home), a window id of "0", the desktop start-up tokens and an inherited
// integration guard removed, then the launch variables.
EnvMap child_environment(const EnvMap& env, const EnvList& launch, const AccountInfo& account);

// --- Local commands ---

struct LocalCommandOutput {
    std::string stdout_text;
    std::string stderr_text;
    std::int32_t status = 1;  // exit code, or 1 when killed, ended by a signal or never started
};

struct LocalCommand {
    std::string program;
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    // Changes to the application's environment: a name without value is removed.
    std::map<std::string, std::optional<std::string>> env;
    bool capture_stderr = true;
    // Starts the command as the leader of a new process group, and kills that group at the limit.
    bool own_process_group = false;
};

// Runs a command with standard input from /dev/null, killing it when the limit passes. Never fails as a call.
LocalCommandOutput run_local_command(const LocalCommand& command, std::chrono::milliseconds limit);

// The PATH a login shell of `shell_path` sets up, probed once per shell path and process: a call while that probe
// runs (a launch starts it on a thread of its own) waits for it and so returns only once its shell has ended.
std::optional<std::string> login_shell_path(const std::string& shell_path);

// The environment completion reasons about: the application's, the launch variables, SHELL and the login PATH.
EnvMap completion_environment(const EnvMap& env, const EnvList& launch, const std::string& shell_path,
                              const std::optional<std::string>& login_path);

}  // namespace terminal_ui::runtime
