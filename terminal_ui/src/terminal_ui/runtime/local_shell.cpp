/*
 * Decides how a local shell is started and runs short helper commands. The launch half resolves
 * the working directory, picks the shell and its flags, and layers environments: the inherited
 * variables first, account values next, launch variables last. The command half spawns a child
 * with captured output, polls its pipes and kills it at a time limit. The login PATH probe joins
 * the two, running the chosen shell through that runner and caching the answer per shell path, and
 * completion lays the answer over its own environment.
 */
#include "terminal_ui/runtime/local_shell.hpp"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/text.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace terminal_ui::runtime {

namespace {

using quorvane_core::is_blank;
using quorvane_core::trim;

std::optional<std::string> lookup(const EnvMap& env, const std::string& name) {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
}

// The value when the variable is set and not blank.
std::optional<std::string> non_blank(const EnvMap& env, const std::string& name) {
    // Blankness is only tested, not trimmed away: a value with surrounding spaces is returned with
    // them, and callers that care trim it themselves.
    auto value = lookup(env, name);
    if (!value || is_blank(*value)) return std::nullopt;
    return value;
}

// The error-code overload turns a missing or unreachable path into false instead of an exception.
// Symbolic links are followed, so a link to a directory counts.
bool names_directory(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

using quorvane_core::equals_ignoring_ascii_case;

}  // namespace

EnvMap application_environment() {
    EnvMap env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto eq = text.find('=');
        // The split is at the first '=', so "A=B=C" is the name "A" with the value "B=C". Entries
        // without '=' or with an empty name are dropped.
        if (eq == std::string_view::npos || eq == 0) continue;
        if (!quorvane_core::is_valid_utf8(text)) continue;
        // `emplace` does not overwrite, so if a name occurs twice in the block the first entry
        // wins.
        env.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return env;
}

// Returns a path only if it names an existing directory. "~" and "~/..." need a non-blank HOME in
// `env`; a form such as "~name" is not expanded and is tested as an ordinary relative path.
std::optional<std::filesystem::path> resolve_working_directory_path(const std::optional<std::string>& text,
                                                                    const EnvMap& env) {
    if (!text) return std::nullopt;
    const auto trimmed = trim(*text);
    if (trimmed.empty()) return std::nullopt;
    std::filesystem::path candidate;
    if (trimmed == "~") {
        auto home = non_blank(env, "HOME");
        if (!home) return std::nullopt;
        candidate = *home;
    } else if (trimmed.starts_with("~/") || trimmed.starts_with("~\\")) {
        auto home = non_blank(env, "HOME");
        if (!home) return std::nullopt;
        // Both characters of the prefix are cut: with HOME=/home/u, "~/src" becomes "/home/u/src".
        // Keeping the slash would make the right side absolute, and joining an absolute path
        // replaces the left one.
        candidate = std::filesystem::path(*home) / std::string(trimmed.substr(2));
    } else {
        candidate = std::string(trimmed);
    }
    if (!names_directory(candidate)) return std::nullopt;
    return candidate;
}

// Tries the requested directory, then HOME unless inheriting is on, then the process's current
// directory. The result is empty only when even the last cannot be read, for instance because it
// was deleted.
std::optional<std::filesystem::path> resolve_launch_working_directory(const std::optional<std::string>& text,
                                                                      bool inherit_working_directory,
                                                                      const EnvMap& env) {
    if (auto resolved = resolve_working_directory_path(text, env)) return resolved;
    if (!inherit_working_directory) {
        if (auto home = non_blank(env, "HOME"); home && names_directory(*home)) return std::filesystem::path(*home);
    }
    std::error_code ec;
    auto current = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return current;
}

std::optional<std::string> normalize_working_directory_candidate(const std::optional<std::string>& text,
                                                                 const EnvMap& env) {
    if (!text || is_blank(*text)) return std::nullopt;
    if (auto resolved = resolve_working_directory_path(text, env)) return resolved->string();
    // Unlike `resolve_launch_working_directory` there is no fallback to another directory: the
    // caller gets its own text back, trimmed and with any "~" left as written.
    return std::string(trim(*text));
}

std::string_view shell_kind_name(ShellKind kind) {
    switch (kind) {
        case ShellKind::Zsh:
            return "zsh";
        case ShellKind::Bash:
            return "bash";
        case ShellKind::Fish:
            return "fish";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

std::string shell_file_name(std::string_view path) {
    return std::filesystem::path(std::string(path)).filename().string();
}

ShellLookup system_shell_lookup() {
    ShellLookup lookup;
    // Directories usually carry the execute bit too, so the regular-file test is needed besides
    // `access`. `stat` follows links, which lets a shell installed as a symbolic link pass.
    lookup.is_executable = [](const std::string& path) {
        struct stat st {};
        return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               ::access(path.c_str(), X_OK) == 0;
    };
    std::array<char, 4096> buffer{};
    struct passwd pw {};
    struct passwd* found = nullptr;
    // `pw_shell` points into `buffer`, so it is copied before this function returns. If the lookup
    // fails, including for an entry that does not fit the buffer, `account_shell` stays unset and
    // is skipped as a fallback.
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell &&
        *found->pw_shell)
        lookup.account_shell = std::string(found->pw_shell);
    return lookup;
}

// A one-off command wins over everything; otherwise the order is the configured shell, SHELL, then
// a default. A configured shell or SHELL is taken without checking that it can run, so a wrong
// path shows up as a spawn error rather than as a different shell.
ShellProgram choose_shell_program(const std::optional<std::string>& command, const TerminalRuntimeConfig& config,
                                  const EnvMap& env, bool shell_integration, const ShellLookup& lookup) {
    ShellProgram result;
    // `integration` is left empty on this path, so `create_in` prepares nothing for one-off
    // commands, and the command text is parsed by /bin/sh rather than by the user's shell.
    if (command && !is_blank(*command)) {
        result.program = "/bin/sh";
        result.args = {"-c", std::string(trim(*command))};
        result.shell_path = "/bin/sh";
        return result;
    }
    std::string shell;
    if (config.shell && !is_blank(*config.shell)) {
        shell = std::string(trim(*config.shell));
    } else if (auto from_env = non_blank(env, "SHELL")) {
        shell = *from_env;
    } else {
        // The default is not installed everywhere: fall back to what the account would get at a login.
        shell = "/bin/zsh";
        // With no check supplied the default stands untested. It also stands when none of the
        // fallbacks is executable, and the spawn then reports the failure.
        if (lookup.is_executable && !lookup.is_executable(shell)) {
            const std::array<std::optional<std::string>, 3> fallbacks = {lookup.account_shell, std::string("/bin/bash"),
                                                                         std::string("/bin/sh")};
            for (const auto& candidate : fallbacks) {
                if (candidate && !is_blank(*candidate) && lookup.is_executable(*candidate)) {
                    shell = *candidate;
                    break;
                }
            }
        }
    }
    result.program = shell;
    result.shell_path = shell;
    // Only the last path component counts, so "/opt/bin/fish" is recognised as fish while a name
    // such as "zsh-5" is not.
    const auto name = shell_file_name(shell);
    std::optional<ShellKind> kind;
    if (name == "zsh")
        kind = ShellKind::Zsh;
    else if (name == "bash")
        kind = ShellKind::Bash;
    else if (name == "fish")
        kind = ShellKind::Fish;
    // An unrecognised shell gets no arguments, since it might not accept these flags.
    if (kind) result.args = {"-i", "-l"};
    // `kind` may be empty here, which leaves integration off for an unrecognised shell.
    if (shell_integration) result.integration = kind;
    if (shell_integration && kind == ShellKind::Bash) {
        // A login bash ignores --init-file; the init file reads the login start-up files instead.
        result.args = {"-i"};
    }
    return result;
}

// Works in two passes: the first derives a UTF-8 locale name from the user's settings, the second
// returns nothing if the setting in force already uses UTF-8. For example LANG=de_DE.ISO-8859-1
// alone gives LC_CTYPE=de_DE.UTF-8, while LANG=de_DE.UTF-8 alone gives an empty list.
EnvList locale_variables(const EnvMap& env, const std::function<bool(const std::string&)>& locale_available) {
    static const std::array<std::string, 3> names = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::optional<std::string> chosen;
    for (const auto& name : names) {
        auto value = non_blank(env, name);
        if (!value) continue;
        const auto trimmed = trim(*value);
        // These carry no language, so the search goes on: LC_ALL=C with LANG=fr_FR takes its
        // language from LANG and chooses fr_FR.UTF-8.
        if (equals_ignoring_ascii_case(trimmed, "C") || equals_ignoring_ascii_case(trimmed, "POSIX")) continue;
        // A bare codeset has no language part to build on, so a complete name is substituted.
        if (equals_ignoring_ascii_case(trimmed, "UTF-8") || equals_ignoring_ascii_case(trimmed, "UTF8")) {
            chosen = "en_US.UTF-8";
            break;
        }
        std::string_view rest = trimmed;
        std::optional<std::string_view> modifier;
        // The modifier is set aside before the codeset is replaced and put back behind it:
        // "de_DE.ISO-8859-15@euro" becomes "de_DE.UTF-8@euro".
        if (const auto at = rest.find('@'); at != std::string_view::npos) {
            modifier = rest.substr(at + 1);
            rest = rest.substr(0, at);
        }
        const auto language = trim(rest.substr(0, rest.find('.')));
        if (language.empty()) continue;
        std::string name_text = std::string(language) + ".UTF-8";
        if (modifier) name_text += "@" + std::string(*modifier);
        chosen = name_text;
        break;
    }
    if (!chosen) chosen = "en_US.UTF-8";

    // The names are in order of precedence, so the first non-blank one decides the character type
    // and the loop stops there. A UTF-8 LANG does not help when LC_ALL is set to something else.
    for (const auto& name : names) {
        auto value = non_blank(env, name);
        if (!value) continue;
        auto effective = trim(*value);
        effective = effective.substr(0, effective.find('@'));
        if (const auto dot = effective.find('.'); dot != std::string_view::npos) {
            const auto codeset = trim(effective.substr(dot + 1));
            if (equals_ignoring_ascii_case(codeset, "UTF-8") || equals_ignoring_ascii_case(codeset, "UTF8")) return {};
        }
        break;
    }
    // A name this system has no locale for would leave the shell in plain ASCII.
    if (locale_available && !locale_available(*chosen)) chosen = "C.UTF-8";
    EnvList vars;
    // LC_ALL overrides LC_CTYPE, so when it is set it has to be replaced too or the new value
    // would have no effect. Otherwise only LC_CTYPE is added, and the other categories, such as
    // messages and sorting, keep the user's settings.
    if (non_blank(env, "LC_ALL")) vars.emplace_back("LC_ALL", *chosen);
    vars.emplace_back("LC_CTYPE", *chosen);
    return vars;
}

bool system_locale_available(const std::string& name) {
    // Loads the locale into a separate object just to see whether that succeeds; the process's own
    // locale is not changed.
    locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return false;
    ::freelocale(locale);
    return true;
}

// Returns a list, not a map, and its users assign the entries in order. A later entry with the
// same name therefore wins, which puts the integration variables above the rest.
EnvList launch_environment(const EnvMap& env, const TerminalRuntimeConfig& config,
                           const std::optional<LocalShellOptions>& options, const EnvList& locale,
                           const EnvList& integration) {
    EnvList vars;
    // A program started without a usable PATH still gives its shell the standard system
    // directories.
    if (auto path = non_blank(env, "PATH"))
        vars.emplace_back("PATH", *path);
    else
        vars.emplace_back("PATH", "/usr/bin:/bin:/usr/sbin:/sbin");
    const auto term = trim(config.term);
    vars.emplace_back("TERM", term.empty() ? std::string("xterm-256color") : std::string(term));
    if (config.colorterm && !is_blank(*config.colorterm))
        vars.emplace_back("COLORTERM", std::string(trim(*config.colorterm)));
    vars.emplace_back("TERM_PROGRAM", "quorvane");
    vars.insert(vars.end(), locale.begin(), locale.end());
    const bool integration_on = options && options->shell_integration;
    // Written as "0" too, so that a "1" inherited from an outer session does not reach a shell
    // launched without integration.
    vars.emplace_back("QUORVANE_SHELL_INTEGRATION", integration_on ? "1" : "0");
    if (integration_on) {
        const auto prefix = trim(options->tab_title_prefix);
        vars.emplace_back("QUORVANE_TAB_TITLE_PREFIX",
                          prefix.empty() ? std::string("quorvane:tab:") : std::string(prefix));
    }
    vars.insert(vars.end(), integration.begin(), integration.end());
    return vars;
}

AccountInfo AccountInfo::current() {
    AccountInfo account;
    std::array<char, 4096> buffer{};
    struct passwd pw {};
    struct passwd* found = nullptr;
    // The name and home point into `buffer` and are copied into `account` before it goes away.
    // After a failed lookup both stay unset, and `child_environment` then keeps the inherited
    // values.
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found) {
        if (found->pw_name) account.user = found->pw_name;
        if (found->pw_dir) account.home = found->pw_dir;
    }
    return account;
}

// Order matters: the inherited variables come first, then account values and removals, then
// `launch`, which overrides them all.
EnvMap child_environment(const EnvMap& env, const EnvList& launch, const AccountInfo& account) {
    EnvMap result = env;
    if (account.user) {
        result["USER"] = *account.user;
        result["LOGNAME"] = *account.user;
    }
    // A home the program was given is the shell's too, as in any terminal: a test, a sandbox or `HOME=... quorvane`
    // keeps its shells away from the account's own start-up files. The account's home is for a program started
    // without one.
    const auto given_home = non_blank(env, "HOME");
    // Only an absolute HOME counts as given. A relative one is replaced by the account's home, or
    // left alone when that is unknown.
    if (given_home && given_home->starts_with('/')) {
        result["HOME"] = *given_home;
    } else if (account.home) {
        result["HOME"] = *account.home;
    }
    result["WINDOWID"] = "0";
    // Both are one-time tokens for the start of the application itself; programs run from the
    // shell should not present them again.
    result.erase("DESKTOP_STARTUP_ID");
    result.erase("XDG_ACTIVATION_TOKEN");
    // Inherited when the application itself was started from one of its own shells: the new shell must still load
    // its integration.
    result.erase("QUORVANE_LOCAL_SHELL_INTEGRATION_LOADED");
    for (const auto& [name, value] : launch) result[name] = value;
    return result;
}

// ------------------------------------------------------------------ local commands

namespace {

// Reads until the pipe has nothing more for now, leaving `open` true, or until end of file or an
// error, which clears it. The descriptor has to be non-blocking, or the last read would wait and
// the caller's time limit would not be checked.
void append_from(int fd, std::string& out, bool& open) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        open = false;
        return;
    }
}

// Gives start failures the same shape as a finished command, for example "No such file or
// directory (os error 2)" with status 1, so callers have one result to inspect.
LocalCommandOutput failed_to_start(int error) {
    LocalCommandOutput out;
    out.stderr_text = fmt::format("{} (os error {})", std::strerror(error), error);
    out.status = 1;
    return out;
}

}  // namespace

// Blocks the calling thread until the command ends or is killed at the limit. Setup failures, a
// program that cannot be started and a killed command are reported as status 1 rather than by an
// exception.
LocalCommandOutput run_local_command(const LocalCommand& command, std::chrono::milliseconds limit) {
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec is set at creation so that a child spawned by another thread at the same
    // moment does not inherit the write ends and hold off the end of file.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return failed_to_start(errno);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        // Saved first because the closes may change errno.
        const int error = errno;
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return failed_to_start(error);
    }
    // Only our ends read without blocking: the child writes to ordinary blocking pipes, as any program expects
    // (a non-blocking stdout makes a writer fail with EAGAIN once the pipe is full).
    ::fcntl(out_pipe[0], F_SETFL, ::fcntl(out_pipe[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(err_pipe[0], F_SETFL, ::fcntl(err_pipe[0], F_GETFL) | O_NONBLOCK);

    // The base is this application's environment, with the command's changes on top: a value sets
    // the name, an empty optional removes it.
    EnvMap env = application_environment();
    for (const auto& [name, value] : command.env) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> env_text;
    // All strings are in place before pointers to them are taken below; a vector that grew
    // afterwards could move them and leave the pointers dangling. The argument list is built the
    // same way.
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_text{command.program};
    arg_text.insert(arg_text.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (auto& arg : arg_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The child performs these actions in the order they are added. The duplicates on 1 and 2 lose
    // the close-on-exec flag and survive into the program, while the original pipe ends are closed
    // by the last action, which must therefore come after the dup2 calls.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    if (command.capture_stderr)
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A directory that cannot be entered makes the spawn itself fail, so the command does not run
    // somewhere else.
    if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());
    // Nothing of the program's beyond the three standard descriptors (its log, sockets, pipes) reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child would otherwise inherit the signals blocked in the calling thread.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    // The application may ignore broken pipes; the command gets the usual behaviour back.
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    short spawn_flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (command.own_process_group) {
        // Group 0 means a new group whose id is the child's own pid, which is what makes the kill
        // of `-pid` below reach the whole group.
        posix_spawnattr_setpgroup(&attributes, 0);
        spawn_flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, spawn_flags);

    pid_t pid = -1;
    // Returns the error number instead of setting errno. A program name without a slash is
    // searched for in this process's PATH, not in the one passed through `envp`.
    const int spawned = ::posix_spawnp(&pid, command.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    // The parent's copies of the write ends are closed right after this cleanup. While they were
    // open, the read ends would not reach end of file even after the child had gone.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return failed_to_start(spawned);
    }

    std::string out_bytes;
    std::string err_bytes;
    bool out_open = true;
    bool err_open = true;
    int status = 0;
    bool exited = false;
    bool killed = false;
    // The steady clock keeps changes to the system time from stretching or shortening the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Each round waits at most 10 ms for output, so an exit or a passed deadline is noticed soon
    // even when the command prints nothing. With both pipes closed the poll is merely a short
    // sleep.
    while (!exited) {
        // A pipe at its end is left out: poll reports a hung-up pipe at once, every time, which would turn this wait
        // into a busy loop for as long as the command runs (poll skips negative descriptors).
        pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
        ::poll(fds, 2, 10);
        // Draining in every round matters: a child that fills a pipe blocks in its write and would
        // not exit before the limit.
        if (out_open) append_from(out_pipe[0], out_bytes, out_open);
        if (err_open) append_from(err_pipe[0], err_bytes, err_open);
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            exited = true;
        } else if (waited < 0 && errno != EINTR) {
            const int error = errno;
            ::close(out_pipe[0]);
            ::close(err_pipe[0]);
            return failed_to_start(error);
        } else if (!killed && std::chrono::steady_clock::now() >= deadline) {
            // The whole group, so that a pipeline's other members do not outlive the limit holding the pipes.
            ::kill(command.own_process_group ? -pid : pid, SIGKILL);
            // Does not leave the loop: the next rounds still have to collect the child with
            // `waitpid`, or it would remain as a zombie. The flag also prevents a second kill.
            killed = true;
        }
    }
    // Whatever the process wrote before it ended (a grandchild holding the pipe is not waited for).
    if (out_open) append_from(out_pipe[0], out_bytes, out_open);
    if (err_open) append_from(err_pipe[0], err_bytes, err_open);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);

    LocalCommandOutput result;
    result.stdout_text = quorvane_core::lossy_utf8(out_bytes);
    result.stderr_text = quorvane_core::lossy_utf8(err_bytes);
    // Exit code 3 is reported as 3. A command that died from a signal, or was killed at the limit,
    // becomes 1, so 0 means that it ended by itself and succeeded.
    result.status = (!killed && WIFEXITED(status)) ? WEXITSTATUS(status) : 1;
    return result;
}

namespace {
std::mutex login_shell_path_cache_mutex;
// Never destroyed: a launch probes on a thread of its own that the program does not wait for at exit. A probe still
// running is in the cache too, so that a second asker waits for it instead of starting another.
std::map<std::string, std::shared_future<std::optional<std::string>>>& login_shell_path_cache() {
    static auto* cache = new std::map<std::string, std::shared_future<std::optional<std::string>>>();
    return *cache;
}
}  // namespace

// The first caller for a shell path stores a future in the cache and runs the probe; the others
// find that future and wait for its value. Blocks for up to about three seconds if the shell's
// start-up files are slow.
std::optional<std::string> login_shell_path(const std::string& shell_path) {
    const std::string key(trim(shell_path));
    std::promise<std::optional<std::string>> answer;
    {
        std::lock_guard lock(login_shell_path_cache_mutex);
        // Insertion and lookup are one step under the lock, so exactly one caller sees `inserted`
        // and becomes responsible for setting the answer.
        auto [it, inserted] = login_shell_path_cache().try_emplace(key, answer.get_future().share());
        if (!inserted) {
            const std::shared_future<std::optional<std::string>> known = it->second;
            return known.get();
        }
    }
    const auto name = shell_file_name(key);
    LocalCommand probe;
    probe.program = key;
    // PATH is often extended in .zshrc or .bashrc, which only interactive shells read, hence the
    // extra -i for these two. The '%s' format prints the value unchanged, even if it contains
    // percent signs or backslashes.
    probe.args = {name == "zsh" || name == "bash" ? "-ilc" : "-lc", "printf '%s' \"$PATH\""};
    // Messages from start-up files go to /dev/null, as only the printed PATH is of use.
    probe.capture_stderr = false;
    const auto output = run_local_command(probe, std::chrono::seconds(3));
    std::optional<std::string> path;
    // A failure, a timeout or blank output leaves the answer empty. That is cached as well, so a
    // failing shell is not probed again in this process.
    if (output.status == 0 && !is_blank(output.stdout_text)) path = std::string(trim(output.stdout_text));
    answer.set_value(path);
    return path;
}

EnvMap completion_environment(const EnvMap& env, const EnvList& launch, const std::string& shell_path,
                              const std::optional<std::string>& login_path) {
    EnvMap result = env;
    for (const auto& [name, value] : launch) result[name] = value;
    // SHELL and PATH are set after the launch variables so that they win: completion sees the
    // shell actually started and, if the probe found one, its login PATH instead of the
    // application's.
    result["SHELL"] = shell_path;
    if (login_path && !is_blank(*login_path)) result["PATH"] = *login_path;
    return result;
}

}  // namespace terminal_ui::runtime
