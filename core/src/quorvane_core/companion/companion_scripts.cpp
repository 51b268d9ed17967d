/*
 * Builds the shell programs that install, probe, control and remove the companion on a host. They
 * nest: install_script carries the three integration scripts and control_script, which itself
 * carries uninstall_script in two forms, so one install delivers everything needed later.
 * Installer and uninstaller share the functions from append_prelude, and the probe uses the same
 * marker lines to check the start-up file. The paths under $HOME/.quorvane are spelled out in
 * several of these texts and must stay in step.
 */
#include "quorvane_core/companion/companion_scripts.hpp"

#include "quorvane_core/companion/shell_integration.hpp"
#include "quorvane_core/companion/shell_quote.hpp"

namespace quorvane_core::companion {

namespace {

// The version test matters because the installer may put this block in .profile, which other
// shells read as well. The readability test keeps start-up quiet when the payload is gone. The
// path goes through the "current" link, so the block stays valid when a new install moves the
// link.
constexpr std::string_view kBashBlock =
    "if [ -n \"${BASH_VERSION:-}\" ] && [ -r \"$HOME/.quorvane/current/shell/quorvane.bash\" ]; then\n"
    "  . \"$HOME/.quorvane/current/shell/quorvane.bash\"\n"
    "fi";

constexpr std::string_view kZshBlock =
    "if [ -n \"${ZSH_VERSION:-}\" ] && [ -r \"$HOME/.quorvane/current/shell/quorvane.zsh\" ]; then\n"
    "  source \"$HOME/.quorvane/current/shell/quorvane.zsh\"\n"
    "fi";

// Written in fish syntax, with no shell test, since it goes into fish's own conf.d directory.
constexpr std::string_view kFishBlock =
    "if test -r \"$HOME/.quorvane/current/shell/quorvane.fish\"\n"
    "  source \"$HOME/.quorvane/current/shell/quorvane.fish\"\n"
    "end";

// Payload and start-up file of each shell, as double-quoted shell expressions.
struct ShellFiles {
    std::string_view payload;
    std::string_view hook;
};

// The double quotes are part of the returned text, so $HOME and XDG_CONFIG_HOME expand on the host
// when the script runs, and a path with spaces stays one word. The hook must name a file that
// install_script writes the block to, or the probe reports it as missing.
ShellFiles files_of(CompanionShell shell) {
    switch (shell) {
        case CompanionShell::Bash:
            return {"\"$HOME/.quorvane/current/shell/quorvane.bash\"", "\"$HOME/.bashrc\""};
        case CompanionShell::Zsh:
            return {"\"$HOME/.quorvane/current/shell/quorvane.zsh\"", "\"$HOME/.zshrc\""};
        case CompanionShell::Fish:
            return {"\"$HOME/.quorvane/current/shell/quorvane.fish\"",
                    "\"${XDG_CONFIG_HOME:-$HOME/.config}/fish/conf.d/quorvane.fish\""};
        case CompanionShell::None:
            break;
    }
    // Two empty shell words: the probe's -z tests then catch both and report the payload and the
    // hook as missing.
    return {"''", "''"};
}

// Sets the shell variables that the probe's grep and the prelude's functions compare with whole
// lines. Changing a marker text would leave blocks written with the old one unrecognised. The
// prelude also passes them through awk -v, which interprets backslash escapes, so the texts must
// hold no backslash.
void append_markers(std::string& script) {
    script += "marker_start=";
    append_single_quoted(script, kManagedBlockStart);
    script += "\nmarker_end=";
    append_single_quoted(script, kManagedBlockEnd);
    script += "\n";
}

// Definitions shared by the installer and the uninstaller.
//
// Removing a block also drops the one empty line directly above it, which is the line an install puts there, so
// that an install followed by an uninstall gives back the file byte for byte and repeated installs do not make the
// file grow. A start line without its end line loses only itself: the lines after it may be the user's own, so they
// stay. A file holding neither delimiter line is not touched at all.
void append_prelude(std::string& script) {
    append_markers(script);
    script += "bash_block=";
    append_single_quoted(script, kBashBlock);
    script += "\nzsh_block=";
    append_single_quoted(script, kZshBlock);
    script += "\nfish_block=";
    append_single_quoted(script, kFishBlock);
    script += "\n";
    // The awk program holds back an empty line until it sees what follows: for "a", "", start,
    // body, end it prints only "a", because the start line drops the held line. Body lines are
    // stored and printed at the end of the file only if no end line came. Results are copied back
    // with cat, not mv, so the start-up file keeps its mode and a symbolic link stays a link.
    // install_managed_block removes an old block before it appends the new one. In
    // cleanup_stale_payloads an unmatched pattern stays literal and fails the -d test.
    script += R"QUORVANE(
remove_managed_block() {
  managed_file=$1
  [ -f "$managed_file" ] || return 0
  if ! grep -Fqx -e "$marker_start" -e "$marker_end" "$managed_file"; then
    return 0
  fi
  managed_tmp="${managed_file}.quorvane.$$"
  awk -v start="$marker_start" -v end="$marker_end" '
    inside && $0 == end { inside = 0; kept = 0; next }
    inside { kept_lines[++kept] = $0; next }
    $0 == start { inside = 1; kept = 0; held = 0; next }
    $0 == end { next }
    {
      if (held) { print ""; held = 0 }
      if ($0 == "") { held = 1; next }
      print
    }
    END {
      if (held) print ""
      for (i = 1; i <= kept; i++) print kept_lines[i]
    }
  ' "$managed_file" > "$managed_tmp"
  cat "$managed_tmp" > "$managed_file"
  rm -f "$managed_tmp"
}

install_managed_block() {
  managed_file=$1
  managed_body=$2
  case "$managed_file" in
    */*) mkdir -p "${managed_file%/*}" ;;
  esac
  [ -e "$managed_file" ] || : > "$managed_file"
  remove_managed_block "$managed_file"
  managed_tmp="${managed_file}.quorvane.$$"
  {
    cat "$managed_file"
    printf '\n%s\n%s\n%s\n' "$marker_start" "$managed_body" "$marker_end"
  } > "$managed_tmp"
  cat "$managed_tmp" > "$managed_file"
  rm -f "$managed_tmp"
}

cleanup_stale_payloads() {
  cleanup_base=$1
  cleanup_keep=$2
  for cleanup_dir in "$cleanup_base"/staging.*; do
    if [ "$cleanup_dir" != "$cleanup_keep" ] && [ -d "$cleanup_dir" ]; then
      rm -rf "$cleanup_dir" 2>/dev/null || true
    fi
  done
  rm -rf "$cleanup_base/versions" 2>/dev/null || true
}
)QUORVANE";
}

}  // namespace

std::string_view bash_managed_block() { return kBashBlock; }
std::string_view zsh_managed_block() { return kZshBlock; }
std::string_view fish_managed_block() { return kFishBlock; }

// The control program speaks first and gives status, version and protocol; this script adds the
// health it finds by looking at the files. If the control program prints no status line,
// parse_companion_probe_output treats the companion as missing whatever the health line says.
std::string probe_script(CompanionShell shell) {
    const ShellFiles files = files_of(shell);
    std::string script = "\n";
    append_markers(script);
    script += R"QUORVANE(if [ -x "$HOME/.quorvane/bin/quorvane-companion" ]; then
  "$HOME/.quorvane/bin/quorvane-companion" probe --machine 2>/dev/null
else
  printf '%s\n' 'QUORVANE_COMPANION_STATUS=missing'
  exit 0
fi
health=ok
)QUORVANE";
    script.append("payload=").append(files.payload).append("\n");
    script.append("hook=").append(files.hook).append("\n");
    // Both markers must be present as whole lines, so a half-deleted block counts as a missing
    // hook. Each check only lowers health, and the single result line is printed after both.
    script += R"QUORVANE(if [ -z "$payload" ] || [ ! -r "$payload" ]; then
  printf '%s\n' 'QUORVANE_COMPANION_HEALTH_MISSING=payload'
  health=unhealthy
fi
if [ -z "$hook" ] || [ ! -f "$hook" ] || ! grep -Fqx -e "$marker_start" "$hook" || ! grep -Fqx -e "$marker_end" "$hook"; then
  printf '%s\n' 'QUORVANE_COMPANION_HEALTH_MISSING=hook'
  health=unhealthy
fi
printf '%s\n' "QUORVANE_COMPANION_HEALTH=$health"
)QUORVANE";
    return script;
}

std::string companion_probe_command(CompanionShell shell) { return "sh -lc " + shell_quote(probe_script(shell)); }

// Version and protocol are written into the text when it is built, so an installed program keeps
// reporting the version it was installed with. A call without arguments or with an unknown command
// exits with 2.
std::string control_script() {
    std::string script = "#!/bin/sh\nversion=";
    append_single_quoted(script, kCompanionVersion);
    script += "\nprotocol=";
    append_single_quoted(script, kCompanionProtocol);
    script += R"QUORVANE(
case "${1:-}" in
  '')
    printf '%s\n' 'Quorvane shell companion'
    printf 'Version: %s\n' "$version"
    printf 'Protocol: %s\n' "$protocol"
    printf '%s\n' 'Commands: probe [--machine], uninstall [--machine]'
    exit 2
    ;;
  probe)
    if [ "${2:-}" = "--machine" ]; then
      printf 'QUORVANE_COMPANION_STATUS=%s\n' 'installed'
      printf 'QUORVANE_COMPANION_VERSION=%s\n' "$version"
      printf 'QUORVANE_COMPANION_PROTOCOL=%s\n' "$protocol"
    else
      printf '%s\n' 'Quorvane shell companion is installed.'
      printf 'Version: %s\n' "$version"
      printf 'Protocol: %s\n' "$protocol"
    fi
    exit 0
    ;;
  uninstall)
    if [ "${2:-}" = "--machine" ]; then
      sh -s <<'__QUORVANE_UNINSTALL__'
)QUORVANE";
    // The quoted delimiter stops the outer shell from expanding the uninstaller's variables. The
    // uninstaller's text ends with a line break, which puts the closing delimiter on a line of its
    // own, and the following "exit $?" passes on its status.
    script += uninstall_script(true);
    script += R"QUORVANE(__QUORVANE_UNINSTALL__
    else
      sh -s <<'__QUORVANE_UNINSTALL__'
)QUORVANE";
    script += uninstall_script(false);
    script += R"QUORVANE(__QUORVANE_UNINSTALL__
    fi
    exit $?
    ;;
  *)
    printf '%s\n' 'Usage: quorvane-companion [probe [--machine] | uninstall [--machine]]' >&2
    exit 2
    ;;
esac
)QUORVANE";
    return script;
}

// Under "set -eu" a failing step normally ends the script before the marker is printed. Payloads
// are written to a staging directory named after the process id, and "current" is pointed at it
// only once they are complete. That directory is not temporary: it remains the live payload after
// the installer ends.
std::string install_script(CompanionShell shell) {
    std::string script = "set -eu\nbase=\"${HOME}/.quorvane\"\nversion=";
    append_single_quoted(script, kCompanionVersion);
    script += R"QUORVANE(
stage_dir="$base/staging.$$"
rm -rf "$stage_dir"
mkdir -p "$base/bin" "$stage_dir/shell"
)QUORVANE";
    append_write_file(script, "\"$stage_dir/shell/quorvane.bash\"", "__QUORVANE_BASH__", bash_integration_script());
    append_write_file(script, "\"$stage_dir/shell/quorvane.zsh\"", "__QUORVANE_ZSH__", zsh_integration_script());
    append_write_file(script, "\"$stage_dir/shell/quorvane.fish\"", "__QUORVANE_FISH__", fish_integration_script());
    append_write_file(script, "\"$base/bin/quorvane-companion\"", "__QUORVANE_COMPANION__", control_script());
    // The old "current" must go first: ln -s given an existing link to a directory would create
    // the new link inside that directory.
    script += R"QUORVANE(chmod 700 "$base/bin/quorvane-companion"
rm -rf "$base/current"
ln -s "$stage_dir" "$base/current"
)QUORVANE";
    append_prelude(script);
    switch (shell) {
        // Interactive shells read .bashrc, while a login bash reads only the first it finds of
        // .bash_profile, .bash_login and .profile. The block goes into that one, because a newly
        // created .bash_profile would hide an existing .profile. If one file sources the other,
        // the load guard in the integration script stops the second load.
        case CompanionShell::Bash:
            script += R"QUORVANE(
install_managed_block "$HOME/.bashrc" "$bash_block"
if [ -f "$HOME/.bash_profile" ]; then
  bash_profile="$HOME/.bash_profile"
elif [ -f "$HOME/.bash_login" ]; then
  bash_profile="$HOME/.bash_login"
elif [ -f "$HOME/.profile" ]; then
  bash_profile="$HOME/.profile"
else
  bash_profile="$HOME/.bash_profile"
fi
install_managed_block "$bash_profile" "$bash_block"
)QUORVANE";
            break;
        case CompanionShell::Zsh:
            script += "\ninstall_managed_block \"$HOME/.zshrc\" \"$zsh_block\"\n";
            break;
        case CompanionShell::Fish:
            script += R"QUORVANE(
fish_conf_dir="${XDG_CONFIG_HOME:-$HOME/.config}/fish/conf.d"
mkdir -p "$fish_conf_dir"
install_managed_block "$fish_conf_dir/quorvane.fish" "$fish_block"
)QUORVANE";
            break;
        case CompanionShell::None:
            break;
    }
    // Old staging directories are removed only after the link has moved, and the one now in use is
    // spared. The marker comes last because read_companion_installer_result takes it as proof of
    // success.
    script += "cleanup_stale_payloads \"$base\" \"$stage_dir\"\nprintf '%s\\n' ";
    append_single_quoted(script, kInstalledMarker);
    script += "\n";
    return script;
}

// Cleans the start-up files of all three shells, since it does not know which one was hooked;
// files without a block are left alone. The blocks go before the directory, so a failure in
// between leaves the payload in place.
std::string uninstall_script(bool machine) {
    std::string script = "set -eu\n";
    append_prelude(script);
    script += R"QUORVANE(
remove_managed_block "$HOME/.bashrc"
remove_managed_block "$HOME/.bash_profile"
remove_managed_block "$HOME/.bash_login"
remove_managed_block "$HOME/.profile"
remove_managed_block "$HOME/.zshrc"
remove_managed_block "${XDG_CONFIG_HOME:-$HOME/.config}/fish/conf.d/quorvane.fish"
rm -rf "$HOME/.quorvane"
printf '%s\n' )QUORVANE";
    append_single_quoted(script,
                         machine ? kUninstalledMarker : "Quorvane shell companion uninstalled from ~/.quorvane.");
    script += "\n";
    return script;
}

}  // namespace quorvane_core::companion
