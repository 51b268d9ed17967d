/*
 * Works out which shell a remote user logs in with and whether the companion can hook it. The
 * probe command is run on the host, login_shell_from_probe_output picks a path from what it
 * prints, from_path classifies that path, and companion_shell maps the kind to the enum the script
 * builders take. A missing answer becomes "/bin/sh", which classifies as Posix and so has no
 * companion shell.
 */
#include "quorvane_core/companion/login_shell.hpp"

#include "quorvane_core/companion/shell_quote.hpp"
#include "quorvane_core/companion/text_lines.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane_core::companion {

std::string_view kind_name(RemoteAutocompleteShellKind kind) {
    switch (kind) {
        case RemoteAutocompleteShellKind::Bash:
            return "Bash";
        case RemoteAutocompleteShellKind::Zsh:
            return "Zsh";
        case RemoteAutocompleteShellKind::Posix:
            return "Posix";
        case RemoteAutocompleteShellKind::Fish:
            return "Fish";
        case RemoteAutocompleteShellKind::PowerShell:
            return "PowerShell";
        case RemoteAutocompleteShellKind::Unknown:
            break;
    }
    return "Unknown";
}

RemoteAutocompleteShell RemoteAutocompleteShell::from_path(std::string_view path) {
    RemoteAutocompleteShell shell;
    const std::string_view trimmed = trim(path);
    shell.path = trimmed.empty() ? std::string(kFallbackLoginShell) : std::string(trimmed);

    // Both separators count, so "C:\Tools\PWSH.EXE" yields "pwsh". Only this copy is lower-cased;
    // the stored path keeps its spelling. A path that ends in a separator leaves an empty name and
    // falls through to Unknown.
    const auto separator = shell.path.find_last_of("/\\");
    std::string base = to_ascii_lower(separator == std::string::npos ? shell.path : shell.path.substr(separator + 1));
    while (base.ends_with(".exe")) {
        base.resize(base.size() - 4);
    }
    if (base == "bash") {
        shell.kind = RemoteAutocompleteShellKind::Bash;
    } else if (base == "zsh") {
        shell.kind = RemoteAutocompleteShellKind::Zsh;
    } else if (base == "sh" || base == "ash" || base == "dash" || base == "ksh") {
        shell.kind = RemoteAutocompleteShellKind::Posix;
    } else if (base == "fish") {
        shell.kind = RemoteAutocompleteShellKind::Fish;
    } else if (base == "pwsh" || base == "powershell") {
        shell.kind = RemoteAutocompleteShellKind::PowerShell;
    } else {
        shell.kind = RemoteAutocompleteShellKind::Unknown;
    }
    return shell;
}

// The empty result keeps shells without an integration script apart from CompanionShell::None,
// which this method does not return.
std::optional<CompanionShell> RemoteAutocompleteShell::companion_shell() const {
    switch (kind) {
        case RemoteAutocompleteShellKind::Bash:
            return CompanionShell::Bash;
        case RemoteAutocompleteShellKind::Zsh:
            return CompanionShell::Zsh;
        case RemoteAutocompleteShellKind::Fish:
            return CompanionShell::Fish;
        default:
            return std::nullopt;
    }
}

// The first available source decides: where getent exists but prints nothing, dscl is not tried.
// The user name matters only when SHELL is unset or empty. For "UserShell: /bin/zsh" awk prints
// the second field, "/bin/zsh".
std::string login_shell_probe_script() {
    return R"QUORVANE(
if [ -n "${SHELL:-}" ]; then
  printf '%s\n' "$SHELL"
elif command -v getent >/dev/null 2>&1; then
  getent passwd "$1" | cut -d: -f7
elif command -v dscl >/dev/null 2>&1; then
  dscl . -read "/Users/$1" UserShell 2>/dev/null | awk '/UserShell:/ { print $2; exit }'
fi
)QUORVANE";
}

// Quoting the name separately keeps it a single argument that the script reads as data, not as
// part of its text.
std::string login_shell_probe_command(std::string_view user_name) {
    return "sh -lc " + shell_quote(login_shell_probe_script()) + " sh " + shell_quote(user_name);
}

std::string login_shell_from_probe_output(std::string_view standard_output) {
    std::string shell;
    for_each_line(standard_output, [&](std::string_view line) {
        // An empty string doubles as "nothing found yet", so blank lines do not end the search.
        if (shell.empty()) {
            shell = std::string(trim(line));
        }
    });
    return shell.empty() ? std::string(kFallbackLoginShell) : shell;
}

}  // namespace quorvane_core::companion
