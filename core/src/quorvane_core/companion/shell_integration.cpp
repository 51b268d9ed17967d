/*
 * Holds the scripts that make bash, zsh and fish report their state to the terminal through escape
 * sequences. All three send the same reports: OSC 133 A and B around the prompt, C when a command
 * starts, D with its exit status when it ends, and OSC 7 with the current directory as a file URL.
 * Each hooks in by its shell's own means and returns early if already loaded. The texts are meant
 * to be sourced, as the managed blocks do, since they change the running shell.
 */
#include "quorvane_core/companion/shell_integration.hpp"

namespace quorvane_core::companion {

namespace {

// Bash has no pre-command hook, so a DEBUG trap stands in and flags track the cycle. Running
// "false" at a prompt clears _quorvane_at_prompt and sends C; the next _quorvane_precmd sends
// "D;1", then A and the directory. An empty line sends no D, as no command started. The exit
// status is saved first, before another command replaces it. The \[ \] pair keeps the marker out
// of bash's prompt width, and the marker is checked at each prompt because PS1 may have been
// rebuilt. PROMPT_COMMAND is joined by a line break, which also works after a trailing semicolon.
constexpr std::string_view kBash =
    R"QUORVANE(# Quorvane shell integration for bash: prompt, command and directory reports.
if [ -n "${QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED:-}" ]; then
    return 0
fi
QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED=1

_quorvane_at_prompt=0
_quorvane_command_started=0
_quorvane_in_precmd=0
_quorvane_prompt_end_marker='\[\033]133;B\a\]'

# Byte by byte: letters, digits and . ~ _ / - stay, everything else becomes %XX.
_quorvane_url_encode_path() {
    local LC_ALL=C
    local path_text="$1" encoded="" char hex i
    for (( i = 0; i < ${#path_text}; i++ )); do
        char="${path_text:i:1}"
        case "$char" in
            [a-zA-Z0-9.~_/-]) encoded+="$char" ;;
            *)
                printf -v hex '%%%02X' "'$char"
                encoded+="$hex"
                ;;
        esac
    done
    printf '%s' "$encoded"
}

_quorvane_emit_prompt() {
    local host="${HOSTNAME:-}"
    [ -n "$host" ] || host=localhost
    printf '\033]133;A\a'
    printf '\033]7;file://%s%s\a' "$host" "$(_quorvane_url_encode_path "$PWD")"
}

_quorvane_install_prompt_marker() {
    case "${PS1-}" in
        *"$_quorvane_prompt_end_marker"*) ;;
        *) PS1="${PS1-}$_quorvane_prompt_end_marker" ;;
    esac
    case "${PS2-}" in
        *"$_quorvane_prompt_end_marker"*) ;;
        *) PS2="${PS2-}$_quorvane_prompt_end_marker" ;;
    esac
}

# Runs before every simple command (DEBUG trap); only the first one after a prompt starts a command. It always
# returns 0: under `shopt -s extdebug` a failing DEBUG trap would skip the user's command.
# Our own functions, including the prompt hook itself when an empty line is entered, never count as a command.
_quorvane_preexec() {
    case "$BASH_COMMAND" in
        _quorvane_*) return 0 ;;
    esac
    [ "$_quorvane_in_precmd" = 1 ] && return 0
    if [ "$_quorvane_at_prompt" = 1 ]; then
        _quorvane_at_prompt=0
        _quorvane_command_started=1
        printf '\033]133;C\a'
    fi
    return 0
}

_quorvane_precmd() {
    local exit_status=$?
    _quorvane_in_precmd=1
    if [ "$_quorvane_command_started" = 1 ]; then
        printf '\033]133;D;%d\a' "$exit_status"
    fi
    _quorvane_command_started=0
    _quorvane_install_prompt_marker
    _quorvane_emit_prompt
    _quorvane_in_precmd=0
    _quorvane_at_prompt=1
}

trap '_quorvane_preexec' DEBUG
if [[ "$(declare -p PROMPT_COMMAND 2>/dev/null)" == "declare -a"* ]]; then
    PROMPT_COMMAND+=(_quorvane_precmd)
elif [ -n "${PROMPT_COMMAND:-}" ]; then
    PROMPT_COMMAND="${PROMPT_COMMAND}"$'\n'"_quorvane_precmd"
else
    PROMPT_COMMAND="_quorvane_precmd"
fi
)QUORVANE";

// Zsh has real precmd and preexec hooks, and add-zsh-hook adds to them without replacing the
// user's, so one flag is enough to suppress D after an empty line. The marker uses %{ %} for zero
// width and $'...' to store real control characters. The encoder counts from 1, as zsh strings do,
// and no_multibyte makes each step one byte: "/my dir" becomes "/my%20dir". Its "emulate -L" keeps
// the option changes inside the function.
constexpr std::string_view kZsh =
    R"QUORVANE(# Quorvane shell integration for zsh: prompt, command and directory reports.
if [[ -n "${QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED:-}" ]]; then
    return 0
fi
typeset -gx QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED=1

typeset -g _quorvane_command_started=0
typeset -g _quorvane_prompt_end_marker=$'%{\033]133;B\a%}'

# Byte by byte: letters, digits and . ~ _ / - stay, everything else becomes %XX.
# The user's options must not change the result (ksh_arrays would shift every index by one).
_quorvane_url_encode_path() {
    emulate -L zsh
    setopt no_multibyte
    local LC_ALL=C
    local path_text="$1" encoded="" char hex
    local -i i
    for (( i = 1; i <= ${#path_text}; i++ )); do
        char="${path_text[i]}"
        case "$char" in
            [a-zA-Z0-9.~_/-]) encoded+="$char" ;;
            *)
                printf -v hex '%%%02X' "'$char"
                encoded+="$hex"
                ;;
        esac
    done
    printf '%s' "$encoded"
}

_quorvane_emit_prompt() {
    local host="${HOST:-}"
    [[ -n "$host" ]] || host=localhost
    printf '\033]133;A\a'
    printf '\033]7;file://%s%s\a' "$host" "$(_quorvane_url_encode_path "$PWD")"
}

_quorvane_install_prompt_marker() {
    if [[ "${PROMPT-}" != *"$_quorvane_prompt_end_marker"* ]]; then
        PROMPT="${PROMPT-}${_quorvane_prompt_end_marker}"
    fi
    if [[ "${PS2-}" != *"$_quorvane_prompt_end_marker"* ]]; then
        PS2="${PS2-}${_quorvane_prompt_end_marker}"
    fi
}

_quorvane_preexec() {
    _quorvane_command_started=1
    printf '\033]133;C\a'
}

_quorvane_precmd() {
    local exit_status=$?
    if [[ "$_quorvane_command_started" == 1 ]]; then
        printf '\033]133;D;%d\a' "$exit_status"
        _quorvane_command_started=0
    fi
    _quorvane_install_prompt_marker
    _quorvane_emit_prompt
}

autoload -Uz add-zsh-hook
add-zsh-hook precmd _quorvane_precmd
add-zsh-hook preexec _quorvane_preexec
)QUORVANE";

// Fish reports through events: fish_preexec sends C, fish_postexec sends D, and fish_prompt sends
// A with the directory. The postexec handler copies $status before its own test overwrites it.
// Fish's prompt is a function, not a string, so the existing fish_prompt is copied under another
// name and wrapped, which puts B right after its output. The copy must come before the new
// definition, or the original would be lost. The encoder turns escaped slashes back, in either
// letter case, so the path keeps its separators.
constexpr std::string_view kFish =
    R"QUORVANE(# Quorvane shell integration for fish: prompt, command and directory reports.
if set -q QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED
    return
end
set -gx QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED 1
set -g __quorvane_command_started 0

function __quorvane_url_encode_path
    string escape --style=url -- $argv[1] | string replace -a -i '%2f' '/'
end

function __quorvane_emit_prompt
    # Not every system has hostname, and fish reports a missing command even with stderr redirected.
    set -l host
    if command -q hostname
        set host (hostname 2>/dev/null | string trim)
    end
    if test -z "$host"
        set host localhost
    end
    printf '\e]133;A\a'
    printf '\e]7;file://%s%s\a' "$host" (__quorvane_url_encode_path "$PWD")
end

function __quorvane_on_preexec --on-event fish_preexec
    set -g __quorvane_command_started 1
    printf '\e]133;C\a'
end

function __quorvane_on_postexec --on-event fish_postexec
    set -l exit_status $status
    if test "$__quorvane_command_started" = 1
        printf '\e]133;D;%d\a' $exit_status
        set -g __quorvane_command_started 0
    end
end

function __quorvane_on_prompt --on-event fish_prompt
    __quorvane_emit_prompt
end

if functions -q fish_prompt
    functions -c fish_prompt __quorvane_original_fish_prompt
    function fish_prompt
        __quorvane_original_fish_prompt
        printf '\e]133;B\a'
    end
end
)QUORVANE";

}  // namespace

// The views point at constants with static storage, so callers may keep them; install_script
// writes these texts to the payload files.
std::string_view bash_integration_script() { return kBash; }
std::string_view zsh_integration_script() { return kZsh; }
std::string_view fish_integration_script() { return kFish; }

}  // namespace quorvane_core::companion
