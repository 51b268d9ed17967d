/*
 * Builds a POSIX shell script around a public key, wraps it as one command line, and turns what
 * that command leaves behind into a status or an error. The script prints one of two marker
 * strings, and the reader compares against the same constants, so both sides must change together.
 */
#include "quorvane_core/companion/authorized_keys.hpp"

#include "quorvane_core/companion/shell_quote.hpp"
#include "quorvane_core/companion/text_lines.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane_core::companion {

Result<std::string> authorized_keys_install_script(std::string_view public_key) {
    const std::string_view key = trim(public_key);
    if (key.empty()) {
        return fail("This SSH key does not include a public key");
    }
    if (key.find_first_of("\r\n") != std::string_view::npos) {
        return fail("This SSH key's public key must be a single line");
    }
    std::string script = "set -eu\nKEY=";
    append_single_quoted(script, key);
    // The leading line break ends the KEY assignment. The umask comes before anything is created,
    // so new files start out private. In grep, -F and -x match the key literally against whole
    // lines, and -e keeps a key starting with a dash from being read as an option.
    script += R"QUORVANE(
umask 077
[ -d "$HOME/.ssh" ] || mkdir -p "$HOME/.ssh"
[ -f "$HOME/.ssh/authorized_keys" ] || : > "$HOME/.ssh/authorized_keys"
chmod 700 "$HOME/.ssh"
chmod 600 "$HOME/.ssh/authorized_keys"
if grep -Fqx -e "$KEY" "$HOME/.ssh/authorized_keys" 2>/dev/null; then
  printf '%s' ')QUORVANE";
    script += kInstallStatusAlreadyPresent;
    // Command substitution drops a trailing line break, so the tail test is non-empty only when
    // the last line is unfinished.
    script += R"QUORVANE('
else
  if [ -s "$HOME/.ssh/authorized_keys" ] && [ -n "$(tail -c 1 "$HOME/.ssh/authorized_keys")" ]; then
    printf '\n' >> "$HOME/.ssh/authorized_keys"
  fi
  printf '%s\n' "$KEY" >> "$HOME/.ssh/authorized_keys"
  printf '%s' ')QUORVANE";
    script += kInstallStatusInstalled;
    script += "'\nfi\n";
    return script;
}

Result<std::string> authorized_keys_install_command(std::string_view public_key) {
    auto script = authorized_keys_install_script(public_key);
    if (!script) {
        return script;
    }
    // The script already holds a quoted key; quoting it again keeps it one argument to -c.
    return "sh -lc " + shell_quote(*script);
}

Result<InstallPublicKeyStatus> read_authorized_keys_install_result(int exit_status, std::string_view standard_output,
                                                                   std::string_view standard_error) {
    const std::string_view output = trim(standard_output);
    const std::string_view error = trim(standard_error);
    if (exit_status != 0) {
        if (!error.empty()) {
            return failf("Could not install the SSH key: {}", error);
        }
        return fail("Could not install the SSH key on the server");
    }
    // The whole trimmed output must equal a marker; any extra text ends in the last error.
    if (output == kInstallStatusInstalled) {
        return InstallPublicKeyStatus::Installed;
    }
    if (output == kInstallStatusAlreadyPresent) {
        return InstallPublicKeyStatus::AlreadyPresent;
    }
    if (output.empty()) {
        return fail("The server did not report whether the SSH key was installed");
    }
    return failf("Unexpected server response while installing the SSH key: {}", output);
}

}  // namespace quorvane_core::companion
