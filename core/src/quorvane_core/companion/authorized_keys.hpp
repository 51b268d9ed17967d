#pragma once
// Installing a public key in a host's ~/.ssh/authorized_keys: the remote script and the reading of its result.
// The connection itself belongs to the session engine; everything here is text.

#include <cstdint>
#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core::companion {

enum class InstallPublicKeyStatus : std::uint8_t { Installed = 0, AlreadyPresent = 1 };

inline constexpr std::string_view kInstallStatusInstalled = "__QUORVANE_INSTALL_STATUS_INSTALLED__";
inline constexpr std::string_view kInstallStatusAlreadyPresent = "__QUORVANE_INSTALL_STATUS_ALREADY_PRESENT__";

// The script that appends the key line (trimmed) unless the file already holds exactly that line. It creates
// ~/.ssh (mode 700) and authorized_keys (mode 600) when missing, and starts a new line first when the file's last
// line lacks its line break, so the key never fuses with the line before it.
// Errors: "This SSH key does not include a public key" for a blank key, and "This SSH key's public key must be a
// single line" for one holding CR or LF, which would write more than one authorized_keys entry.
Result<std::string> authorized_keys_install_script(std::string_view public_key);

// "sh -lc " + shell_quote(script).
Result<std::string> authorized_keys_install_command(std::string_view public_key);

// The outcome of the command from its exit status (a missing status counts as 0) and output.
Result<InstallPublicKeyStatus> read_authorized_keys_install_result(int exit_status, std::string_view standard_output,
                                                                   std::string_view standard_error);

}  // namespace quorvane_core::companion
