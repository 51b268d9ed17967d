#pragma once
// The texts the application sends to a remote host for the shell companion: the probe, the control program
// (`quorvane-companion`), the installer and the uninstaller, with the managed blocks they keep in the user's shell
// start-up files. All are POSIX sh scripts built in memory; payloads reach the host only inside the installer's
// quoted here-documents.

#include <string>
#include <string_view>

namespace quorvane_core::companion {

// The shell whose start-up files the companion hooks. `None` gives a probe that always reports both health problems
// and an installer that writes no managed block.
enum class CompanionShell { Bash, Zsh, Fish, None };

inline constexpr std::string_view kCompanionVersion = "0.1.1";
inline constexpr std::string_view kCompanionProtocol = "1";
inline constexpr std::string_view kManagedBlockStart = "# >>> quorvane shell companion >>>";
inline constexpr std::string_view kManagedBlockEnd = "# <<< quorvane shell companion <<<";
inline constexpr std::string_view kInstalledMarker = "__QUORVANE_COMPANION_INSTALLED__";
inline constexpr std::string_view kUninstalledMarker = "__QUORVANE_COMPANION_UNINSTALLED__";

// The bodies written between the two delimiter lines, three lines each, without a final line break.
std::string_view bash_managed_block();
std::string_view zsh_managed_block();
std::string_view fish_managed_block();

// Prints "QUORVANE_COMPANION_STATUS=missing" alone when the control program is not executable; otherwise the
// control program's machine report, then a HEALTH_MISSING line for a missing payload and for a start-up file
// without both delimiter lines, and last "QUORVANE_COMPANION_HEALTH=ok" or "=unhealthy". Always exits 0 itself.
std::string probe_script(CompanionShell shell);

// "sh -lc " + shell_quote(probe_script(shell)): runs in a login sh, so $HOME and the login environment are set.
std::string companion_probe_command(CompanionShell shell);

// The control program installed as $HOME/.quorvane/bin/quorvane-companion.
std::string control_script();

// The installer, fed to "sh -s" on standard input; prints "__QUORVANE_COMPANION_INSTALLED__" as its last step.
std::string install_script(CompanionShell shell);

// The uninstaller that the control program runs. Its last line is the uninstalled marker when `machine` is true,
// otherwise a sentence for a person.
std::string uninstall_script(bool machine);

}  // namespace quorvane_core::companion
