#pragma once
// Start-up files that make zsh, bash and fish report prompts, commands with their exit status and the working
// directory through OSC sequences. Each launch gets a private directory that goes away with the tab.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "terminal_ui/runtime/local_shell.hpp"

namespace terminal_ui::runtime {

// A directory removed with everything in it when the last holder lets go.
class IntegrationDirectory {
public:
    explicit IntegrationDirectory(std::filesystem::path path) : path_(std::move(path)) {}
    ~IntegrationDirectory();
    IntegrationDirectory(const IntegrationDirectory&) = delete;
    IntegrationDirectory& operator=(const IntegrationDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct ShellIntegration {
    std::shared_ptr<IntegrationDirectory> directory;
    EnvList variables;                      // for the launch environment
    std::vector<std::string> leading_args;  // placed before the shell's own arguments (bash)
};

// Where integration directories are made: XDG_RUNTIME_DIR when it names a directory, else TMPDIR, else "/tmp".
std::filesystem::path integration_parent_directory(const EnvMap& env);

// A fresh directory (mode 0700) named "quorvane-shell-integration-<kind>-<pid>-" plus a random suffix.
quorvane_core::Result<std::shared_ptr<IntegrationDirectory>> shell_integration_temp_dir(
    ShellKind kind, const std::filesystem::path& parent);

// Writes the files of `kind` (mode 0600, never over an existing path) and returns what the launch needs.
quorvane_core::Result<ShellIntegration> prepare_shell_integration(ShellKind kind, const EnvMap& env);

// The start-up files that load the user's own files and then the integration script; the scripts themselves are
// the ones the companion installs on remote hosts (quorvane_core/companion/shell_integration.hpp).
std::string zsh_wrapper(std::string_view file_name);  // ".zshenv", ".zprofile", ".zshrc", ".zlogin"
std::string bash_wrapper();
std::string fish_wrapper();

}  // namespace terminal_ui::runtime
