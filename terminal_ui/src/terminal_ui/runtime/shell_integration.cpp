/*
 * Makes a private directory of start-up files for one shell launch and works out the variables and
 * arguments that steer zsh, bash or fish to them. prepare_shell_integration drives it: it picks a
 * parent, creates the directory, writes the wrapper and integration scripts, then fills the
 * result. The wrapper texts run later, inside the shell, and read back the QUORVANE_ variables set
 * here, so a variable's name must change in both places. The shell opens the files only as it
 * starts, so a holder of the directory has to live at least that long.
 */
#include "terminal_ui/runtime/shell_integration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "quorvane_core/companion/shell_integration.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"

namespace terminal_ui::runtime {

namespace fs = std::filesystem;
namespace companion = quorvane_core::companion;
using quorvane_core::Result;

// The error_code overload keeps a failed removal from throwing out of a destructor; a directory
// that is already gone counts as success.
IntegrationDirectory::~IntegrationDirectory() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (ec)
        QLOG_WARN("terminal_ui::runtime", "failed to remove shell integration directory {}: {}", path_.string(),
                  ec.message());
}

namespace {

using quorvane_core::is_blank;

// Takes the error number as an argument, so a caller can save errno before a cleanup call
// overwrites it.
quorvane_core::Error os_error(std::string_view what, const fs::path& path, int error) {
    return quorvane_core::Error::format("{} {}: {}", what, path.string(), std::strerror(error));
}

Result<void> write_new_file(const fs::path& path, std::string_view text) {
    // O_EXCL makes an existing path, even a dangling symlink, fail with EEXIST. O_CLOEXEC keeps
    // the descriptor out of any program another thread executes meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(os_error("failed to create", path, errno));
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may set errno itself, so the cause of the failed write is kept first.
            const int error = errno;
            ::close(fd);
            return std::unexpected(os_error("failed to write", path, error));
        }
        // write may take less than asked: if 4096 of 5000 bytes go out, the next round starts at
        // offset 4096 with 904 left.
        written += static_cast<std::size_t>(n);
    }
    // Some file systems report a write failure only at close, so success is not returned before
    // it.
    if (::close(fd) != 0) return std::unexpected(os_error("failed to write", path, errno));
    return {};
}

std::string path_text(const fs::path& path) { return path.string(); }

}  // namespace

// A blank value counts as unset, and a value that names no directory falls through to the next:
// with XDG_RUNTIME_DIR=/run/user/1000 missing and TMPDIR=/var/tmp present, the result is /var/tmp.
fs::path integration_parent_directory(const EnvMap& env) {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const auto it = env.find(name);
        if (it == env.end() || is_blank(it->second)) continue;
        std::error_code ec;
        if (fs::is_directory(it->second, ec)) return fs::path(it->second);
    }
    return fs::path("/tmp");
}

Result<std::shared_ptr<IntegrationDirectory>> shell_integration_temp_dir(ShellKind kind, const fs::path& parent) {
    // mkdtemp replaces the six X characters in place, so this must be a writable string; after the
    // call it holds the real name.
    std::string name = parent / ("quorvane-shell-integration-" + std::string(shell_kind_name(kind)) + "-" +
                                 std::to_string(::getpid()) + "-XXXXXX");
    if (::mkdtemp(name.data()) == nullptr) return std::unexpected(os_error("failed to create", name, errno));
    return std::make_shared<IntegrationDirectory>(fs::path(name));
}

Result<ShellIntegration> prepare_shell_integration(ShellKind kind, const EnvMap& env) {
    auto made = shell_integration_temp_dir(kind, integration_parent_directory(env));
    if (!made) return std::unexpected(std::move(made.error()));
    ShellIntegration result;
    // From here the result owns the directory, so each early error return below also removes the
    // files written so far.
    result.directory = std::move(*made);
    const fs::path dir = result.directory->path();
    auto lookup_non_blank = [&](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end() || is_blank(it->second)) return std::nullopt;
        return it->second;
    };

    switch (kind) {
        case ShellKind::Zsh: {
            const fs::path script = dir / "quorvane.zsh";
            if (auto r = write_new_file(script, companion::zsh_integration_script()); !r)
                return std::unexpected(r.error());
            for (const char* file : {".zshenv", ".zprofile", ".zshrc", ".zlogin"})
                if (auto r = write_new_file(dir / file, zsh_wrapper(file)); !r) return std::unexpected(r.error());
            // zsh itself falls back to HOME when ZDOTDIR is unset. With only HOME=/home/u, the
            // .zshrc wrapper sources /home/u/.zshrc.
            std::string real_zdotdir;
            if (auto zdotdir = lookup_non_blank("ZDOTDIR"))
                real_zdotdir = *zdotdir;
            else if (auto it = env.find("HOME"); it != env.end())
                real_zdotdir = it->second;
            // zsh looks for its personal start-up files in ZDOTDIR, so pointing it here makes it
            // read the wrappers; the user's own value travels separately for them.
            result.variables = {{"ZDOTDIR", path_text(dir)},
                                {"QUORVANE_REAL_ZDOTDIR", real_zdotdir},
                                {"QUORVANE_ZSH_INTEGRATION_SCRIPT", path_text(script)}};
            break;
        }
        case ShellKind::Bash: {
            const fs::path script = dir / "quorvane.bash";
            const fs::path rc = dir / "bashrc";
            if (auto r = write_new_file(script, companion::bash_integration_script()); !r)
                return std::unexpected(r.error());
            if (auto r = write_new_file(rc, bash_wrapper()); !r) return std::unexpected(r.error());
            result.variables = {{"QUORVANE_BASH_INTEGRATION_SCRIPT", path_text(script)}};
            // bash wants its long options before the single-letter ones, hence leading arguments.
            result.leading_args = {"--init-file", path_text(rc)};
            break;
        }
        case ShellKind::Fish: {
            // fish reads fish/config.fish below XDG_CONFIG_HOME, so the files need this
            // subdirectory.
            const fs::path fish_dir = dir / "fish";
            if (::mkdir(fish_dir.c_str(), 0700) != 0)
                return std::unexpected(os_error("failed to create", fish_dir, errno));
            const fs::path script = fish_dir / "quorvane.fish";
            if (auto r = write_new_file(script, companion::fish_integration_script()); !r)
                return std::unexpected(r.error());
            if (auto r = write_new_file(fish_dir / "config.fish", fish_wrapper()); !r)
                return std::unexpected(r.error());
            // Stays empty when neither variable is usable; the wrapper then skips the user's
            // configuration and leaves XDG_CONFIG_HOME alone.
            std::string real_config;
            if (auto xdg = lookup_non_blank("XDG_CONFIG_HOME"))
                real_config = *xdg;
            else if (auto home = lookup_non_blank("HOME"))
                real_config = *home + "/.config";
            result.variables = {{"XDG_CONFIG_HOME", path_text(dir)},
                                {"QUORVANE_REAL_XDG_CONFIG_HOME", real_config},
                                {"QUORVANE_FISH_INTEGRATION_SCRIPT", path_text(script)}};
            break;
        }
    }
    return result;
}

// ------------------------------------------------------------------ texts

std::string zsh_wrapper(std::string_view file_name) {
    std::string text;
    text += "# Loads the user's own " + std::string(file_name) + " where zsh would have read it.\n";
    text += "if [[ -r \"${QUORVANE_REAL_ZDOTDIR}/" + std::string(file_name) + "\" ]]; then\n";
    text += "    source \"${QUORVANE_REAL_ZDOTDIR}/" + std::string(file_name) + "\"\n";
    text += "fi\n";
    // The integration script loads after the user's .zshrc. A login shell still has .zlogin to
    // find through ZDOTDIR, so the user's value returns there; other shells never read .zlogin and
    // get it back here.
    if (file_name == ".zshrc") {
        text +=
            "if [[ -r \"${QUORVANE_ZSH_INTEGRATION_SCRIPT}\" ]]; then\n"
            "    source \"${QUORVANE_ZSH_INTEGRATION_SCRIPT}\"\n"
            "fi\n"
            "if [[ ! -o login ]]; then\n"
            "    export ZDOTDIR=\"${QUORVANE_REAL_ZDOTDIR}\"\n"
            "fi\n";
    } else if (file_name == ".zlogin") {
        text += "export ZDOTDIR=\"${QUORVANE_REAL_ZDOTDIR}\"\n";
    }
    return text;
}

// The init file takes the place of ~/.bashrc, which is therefore read only if one of the profile
// files sources it. Of the three personal profiles, the first readable one wins.
std::string bash_wrapper() {
    return R"BASH(# bash runs as an interactive shell with this file as its init file (a login bash would ignore it), so the
# login start-up files are read here first, in bash's own order.
if [ -r /etc/profile ]; then
    . /etc/profile
fi
if [ -r "${HOME}/.bash_profile" ]; then
    . "${HOME}/.bash_profile"
elif [ -r "${HOME}/.bash_login" ]; then
    . "${HOME}/.bash_login"
elif [ -r "${HOME}/.profile" ]; then
    . "${HOME}/.profile"
fi
if [ -r "${QUORVANE_BASH_INTEGRATION_SCRIPT}" ]; then
    . "${QUORVANE_BASH_INTEGRATION_SCRIPT}"
fi
)BASH";
}

// By the time this runs, fish has taken its paths from the integration directory, so the user's
// functions and completions are put in front by hand. XDG_CONFIG_HOME is restored last, so
// programs started from the prompt find the user's configuration.
std::string fish_wrapper() {
    return R"FISH(# fish reads this because XDG_CONFIG_HOME names the integration directory: load the user's own
# configuration (its functions, completions, conf.d and config.fish), then the integration script.
if test -n "$QUORVANE_REAL_XDG_CONFIG_HOME"
    if test -d "$QUORVANE_REAL_XDG_CONFIG_HOME/fish/functions"
        set -g fish_function_path "$QUORVANE_REAL_XDG_CONFIG_HOME/fish/functions" $fish_function_path
    end
    if test -d "$QUORVANE_REAL_XDG_CONFIG_HOME/fish/completions"
        set -g fish_complete_path "$QUORVANE_REAL_XDG_CONFIG_HOME/fish/completions" $fish_complete_path
    end
    for __quorvane_conf in "$QUORVANE_REAL_XDG_CONFIG_HOME"/fish/conf.d/*.fish
        test -r "$__quorvane_conf"; and source "$__quorvane_conf"
    end
    set -e __quorvane_conf
    if test -r "$QUORVANE_REAL_XDG_CONFIG_HOME/fish/config.fish"
        source "$QUORVANE_REAL_XDG_CONFIG_HOME/fish/config.fish"
    end
end
if test -r "$QUORVANE_FISH_INTEGRATION_SCRIPT"
    source "$QUORVANE_FISH_INTEGRATION_SCRIPT"
end
if test -n "$QUORVANE_REAL_XDG_CONFIG_HOME"
    set -gx XDG_CONFIG_HOME "$QUORVANE_REAL_XDG_CONFIG_HOME"
end
)FISH";
}

}  // namespace terminal_ui::runtime
