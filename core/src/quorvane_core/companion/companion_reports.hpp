#pragma once
// Reading what the companion's scripts print: the probe's key=value report and the installer's marker line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core::companion {

inline constexpr std::uint32_t kRequiredCompanionProtocol = 1;

// `installed` false is a missing companion; the other fields then carry nothing.
struct CompanionProbeResult {
    bool installed = false;
    std::optional<std::string> version;
    std::optional<std::uint32_t> protocol;
    bool healthy = false;
};

// Reads the probe's standard output (of an exit status 0). Each line (split at LF, one trailing CR dropped) is
// trimmed and split at its first "="; keys compare exactly, values are kept as they are, a later line replaces an
// earlier one, and lines without "=" or with other keys are ignored. The protocol is an unsigned 32-bit decimal
// with an optional leading "+"; anything else leaves it absent. Installed only when the status is exactly
// "installed"; healthy only when a health line says exactly "ok".
CompanionProbeResult parse_companion_probe_output(std::string_view standard_output);

// Installed, healthy, protocol 1, and a version that parses and is not below the required "0.1.1".
bool companion_is_current(const CompanionProbeResult& result);

// The outcome of running the installer. A non-zero status fails with "Could not install shell companion: {}" (the
// trimmed standard error, else the trimmed standard output, else "remote command exited with status {}"). With
// status 0 the first output line that is one of the two markers decides: the installed marker succeeds, the
// uninstalled marker fails with "Remote companion installer reported uninstall status"; no marker fails with "The
// server did not report whether the shell companion was installed".
Result<void> read_companion_installer_result(int exit_status, std::string_view standard_output,
                                             std::string_view standard_error);

}  // namespace quorvane_core::companion
