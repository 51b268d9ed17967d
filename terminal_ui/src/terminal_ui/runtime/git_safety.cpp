/*
 * Limits what git may run or contact when completion works in a repository, and tells when that
 * matters. One function lists settings that override the repository's own, and another puts them
 * into a command's environment. Two checks tell whether a request may start git and whether a
 * directory lies in another user's repository.
 */
#include "terminal_ui/runtime/git_safety.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace terminal_ui::runtime {

namespace fs = std::filesystem;

std::span<const std::pair<std::string_view, std::string_view>> untrusted_git_configuration() {
    static constexpr std::pair<std::string_view, std::string_view> settings[] = {
        {"core.fsmonitor", "false"},
        {"core.hooksPath", "/dev/null"},
        {"core.pager", "cat"},
        // Empty: git refuses to diff through a program instead of running the one a repository names.
        {"diff.external", ""},
        // Empty resets the list of helpers.
        {"credential.helper", ""},
        {"core.askPass", ""},
        // Completion never fetches: no transport, so no ssh command or proxy a repository names.
        {"protocol.allow", "never"},
    };
    return settings;
}

// Git reads numbered pairs up to GIT_CONFIG_COUNT, so count and suffixes must agree: seven
// settings give a count of 7 and suffixes 0 to 6. Entries already in env under these names are
// overwritten.
void add_untrusted_git_environment(std::map<std::string, std::optional<std::string>>& env) {
    const auto& settings = untrusted_git_configuration();
    env["GIT_CONFIG_COUNT"] = std::to_string(settings.size());
    for (std::size_t i = 0; i < settings.size(); ++i) {
        env["GIT_CONFIG_KEY_" + std::to_string(i)] = std::string(settings[i].first);
        env["GIT_CONFIG_VALUE_" + std::to_string(i)] = std::string(settings[i].second);
    }
    env["GIT_PAGER"] = "cat";
    env["GIT_TERMINAL_PROMPT"] = "0";
    env["GIT_OPTIONAL_LOCKS"] = "0";
    for (const char* name : {"GIT_EXTERNAL_DIFF", "GIT_ASKPASS", "SSH_ASKPASS", "GIT_SSH", "GIT_SSH_COMMAND",
                             "GIT_PROXY_COMMAND", "GIT_EDITOR", "GIT_SEQUENCE_EDITOR"}) {
        // The name stays in the map without a value, which asks for the variable to be unset.
        env[name] = std::nullopt;
    }
}

bool may_run_git(const TerminalAutocompleteExecRequest& request) {
    if (fs::path(request.command).filename() == "git") return true;
    const auto is_word_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    };
    for (const std::string& arg : request.args) {
        // Looks for git as a whole word. In "digit git" the match at 2 fails because a letter
        // precedes it, and the search goes on to the one at 6.
        for (std::size_t at = arg.find("git"); at != std::string::npos; at = arg.find("git", at + 1)) {
            const bool starts = at == 0 || !is_word_char(arg[at - 1]);
            const bool ends = at + 3 == arg.size() || !is_word_char(arg[at + 3]);
            if (starts && ends) return true;
        }
    }
    return false;
}

// Walks up from the directory to the nearest repository, whose ownership decides. Finding none, or
// failing to make the path absolute, gives false.
bool in_repository_of_another_user(const fs::path& directory) {
    std::error_code error;
    fs::path at = fs::absolute(directory, error);
    if (error) return false;
    const uid_t me = ::geteuid();
    const auto owner_differs = [me](const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && info.st_uid != me;
    };
    for (;;) {
        const fs::path dot_git = at / ".git";
        struct stat info {};
        // lstat judges a symbolic link by its own owner, not its target's. One's own .git inside
        // another user's directory still gives true.
        if (::lstat(dot_git.c_str(), &info) == 0) return info.st_uid != me || owner_differs(at);
        // A bare repository, or the inside of a .git directory.
        if (fs::exists(at / "HEAD", error) && fs::is_directory(at / "objects", error)) return owner_differs(at);
        // The root is its own parent, so without this test the walk would never end.
        if (!at.has_parent_path() || at.parent_path() == at) return false;
        at = at.parent_path();
    }
}

}  // namespace terminal_ui::runtime
