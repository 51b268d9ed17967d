#pragma once
// The shell-integration scripts that make bash, zsh and fish report their prompts, commands, exit statuses and
// working directory to the terminal (OSC 133 A/B/C/D and OSC 7). The same bytes serve local shells and, installed
// by the companion, remote ones, so the terminal sees one set of reports whatever the shell runs on.

#include <string_view>

namespace quorvane_core::companion {

// "quorvane.bash": sourced by bash; installs a DEBUG trap and appends to PROMPT_COMMAND.
std::string_view bash_integration_script();
// "quorvane.zsh": sourced by zsh; registers precmd and preexec hooks.
std::string_view zsh_integration_script();
// "quorvane.fish": sourced by fish; handles the fish_preexec, fish_postexec and fish_prompt events.
std::string_view fish_integration_script();

}  // namespace quorvane_core::companion
