#pragma once
// Finding the remote user's login shell before the terminal starts, for remote autocompletion: the probe command,
// the reading of its output, and the classification of the shell path.

#include <optional>
#include <string>
#include <string_view>

#include "quorvane_core/companion/companion_scripts.hpp"

namespace quorvane_core::companion {

inline constexpr std::string_view kFallbackLoginShell = "/bin/sh";

enum class RemoteAutocompleteShellKind { Bash, Zsh, Posix, Fish, PowerShell, Unknown };

// "Bash", "Zsh", "Posix", "Fish", "PowerShell", "Unknown": the names log lines use.
std::string_view kind_name(RemoteAutocompleteShellKind kind);

struct RemoteAutocompleteShell {
    std::string path;
    RemoteAutocompleteShellKind kind = RemoteAutocompleteShellKind::Posix;

    // Trims the path (blank becomes "/bin/sh") and classifies its last component (after "/" or "\"), lower-cased
    // in ASCII with every trailing ".exe" removed: bash, zsh, fish, sh/ash/dash/ksh (Posix), pwsh/powershell.
    static RemoteAutocompleteShell from_path(std::string_view path);

    // The shell whose start-up files the companion hooks: bash, zsh or fish; none for the others.
    std::optional<CompanionShell> companion_shell() const;
};

// The POSIX sh script that prints the login shell of the user named by its first argument: $SHELL when set,
// else the seventh field of "getent passwd", else the UserShell of the directory service (dscl), else nothing.
std::string login_shell_probe_script();

// "sh -lc <quoted script> sh <quoted user name>": the word "sh" becomes $0 and the user name $1.
std::string login_shell_probe_command(std::string_view user_name);

// The first line of the probe's output (exit status 0) that is not blank after trimming, trimmed; "/bin/sh" when
// there is none.
std::string login_shell_from_probe_output(std::string_view standard_output);

}  // namespace quorvane_core::companion
