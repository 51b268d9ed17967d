#pragma once
// Completion lists a repository's branches and files with git while the user is typing, in whatever folder the shell
// is in. A folder that arrived with its own .git/config (an archive, a copied folder, not a clone) must not get to
// run anything through that: completion's commands run with what git applies to a repository it does not trust (no
// fsmonitor, no hooks, no pager, no external diff, credential or password helpers, no transport), and not at all in
// a repository owned by another user.
//
// The settings travel as GIT_CONFIG_COUNT / GIT_CONFIG_KEY_n / GIT_CONFIG_VALUE_n, which git reads as its -c options,
// so that a spec's shell script that calls git is covered as well as a direct call.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "terminal_ui/runtime/autocomplete_types.hpp"

namespace terminal_ui::runtime {

// The configuration every git call of completion runs with, as -c would give it. A table with nothing to destroy:
// a completion thread still starting git while the program exits reads it after static destruction.
std::span<const std::pair<std::string_view, std::string_view>> untrusted_git_configuration();

// Adds the configuration above and the environment that goes with it (no pager, no prompt, no helper named by the
// environment, no optional index writes) to a request's environment changes; a request's own values for these
// names are replaced.
void add_untrusted_git_environment(std::map<std::string, std::optional<std::string>>& env);

// Whether the request may run git: its program is git, or a word of its arguments (a shell script) names it.
bool may_run_git(const TerminalAutocompleteExecRequest& request);

// Whether `directory` lies in a git work tree or repository whose ".git" (or, for a bare repository, the directory
// holding "HEAD" and "objects") is owned by another user than this process's.
bool in_repository_of_another_user(const std::filesystem::path& directory);

// The stderr text of a request refused for that.
inline constexpr std::string_view kForeignRepositoryRefusal =
    "completion runs no git in a repository owned by another user";

}  // namespace terminal_ui::runtime
