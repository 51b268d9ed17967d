#include "terminal_ui/runtime/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quorvane_core/lib/log.hpp"

namespace terminal_ui::runtime {

using quorvane_core::Result;

PtyWindowSize pty_window_size(const TerminalGeometry& size) {
    auto whole = [](float cell) { return static_cast<std::uint16_t>(std::clamp(cell, 0.0f, 65535.0f)); };
    return PtyWindowSize{size.lines, size.columns, whole(size.cell_width), whole(size.cell_height)};
}

namespace {

winsize to_winsize(PtyWindowSize size) {
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.columns;
    // The kernel's record holds 16-bit values: the products wrap.
    ws.ws_xpixel = static_cast<unsigned short>(static_cast<std::uint32_t>(size.columns) * size.cell_width);
    ws.ws_ypixel = static_cast<unsigned short>(static_cast<std::uint32_t>(size.rows) * size.cell_height);
    return ws;
}

// The program as execve needs it: a path with a slash is used as given, a bare name is looked up in PATH.
std::optional<std::string> find_program(const std::string& program, const EnvMap& env) {
    if (program.find('/') != std::string::npos) return program;
    const auto path_it = env.find("PATH");
    const std::string path = path_it != env.end() ? path_it->second : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find(':', start), path.size());
        std::string dir = path.substr(start, end - start);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

Result<Pty> Pty::spawn(const PtySpawn& spawn) {
    const auto program = find_program(spawn.program, spawn.environment);
    if (!program) return quorvane_core::failf("failed to spawn {}: {}", spawn.program, std::strerror(ENOENT));
    std::vector<std::string> arg_text{spawn.program};
    arg_text.insert(arg_text.end(), spawn.args.begin(), spawn.args.end());
    std::vector<char*> argv;
    for (auto& arg : arg_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [name, value] : spawn.environment) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    winsize ws = to_winsize(spawn.size);
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
        return quorvane_core::failf("failed to open a pseudo-terminal: {}", std::strerror(errno));
    // Close-on-exec at once: a child another thread starts meanwhile must not hold the terminal open.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    char slave_name[64];
    if (const int error = ::ptsname_r(master, slave_name, sizeof slave_name); error != 0) {
        ::close(master);
        ::close(slave);
        return quorvane_core::failf("failed to open a pseudo-terminal: {}", std::strerror(error));
    }

    // posix_spawn starts the child without copying the program's address space (the parent waits while the child
    // shares it, until the exec), where a fork would copy the page tables of every mapping. The child starts a new
    // session and opens the terminal by name as its first descriptor, which makes it the session's controlling
    // terminal, standard output and error are copies of it, and every other descriptor is closed: the shell must
    // not hold the program's log, sockets or pipes (a descriptor a library opened without close-on-exec would
    // otherwise live on in every shell and everything it starts). The signals the program handles or ignores are
    // the shell's defaults again, and none is blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGPIPE}) sigaddset(&defaults, sig);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slave_name, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // A directory that cannot be entered leaves the child where the program is, as a shell's own failed cd would.
    if (spawn.working_directory) {
        const std::string directory = spawn.working_directory->string();
        struct stat info {};
        if (!directory.empty() && ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            ::access(directory.c_str(), X_OK) == 0)
            posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }

    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program->c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child holds its own copy now: the master's side must not keep the terminal open after the child ends.
    ::close(slave);
    if (error != 0) {
        ::close(master);
        return quorvane_core::failf("failed to spawn {}: {}", spawn.program, std::strerror(error));
    }

    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const int exit_fd = pidfd_open(pid);
    Pty pty(master, pid, exit_fd);
    if (exit_fd < 0) return quorvane_core::failf("failed to watch the child process: {}", std::strerror(errno));
    return pty;
}

Pty::Pty(Pty&& other) noexcept
    : master_(std::exchange(other.master_, -1)),
      pid_(std::exchange(other.pid_, -1)),
      exit_fd_(std::exchange(other.exit_fd_, -1)),
      exit_status_(std::exchange(other.exit_status_, std::nullopt)) {}

Pty::~Pty() {
    close_master();
    if (pid_ > 0 && !exit_status_) {
        ::kill(pid_, SIGHUP);
        // A child that ignores the hang-up is killed after a grace period rather than waited for forever.
        bool ended = false;
        if (exit_fd_ >= 0) {
            pollfd fd{exit_fd_, POLLIN, 0};
            ended = ::poll(&fd, 1, 2000) > 0;
        }
        if (!ended) ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (exit_fd_ >= 0) ::close(exit_fd_);
}

Result<bool> Pty::try_reap() {
    if (exit_status_) return true;
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid_, &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == 0) return false;
    if (waited < 0) {
        if (errno == ECHILD) {
            // Someone else collected it: it has ended all the same.
            exit_status_ = -1;
            return true;
        }
        return quorvane_core::failf("failed to check the child process: {}", std::strerror(errno));
    }
    exit_status_ = status;
    return true;
}

void Pty::set_window_size(PtyWindowSize size) const {
    if (master_ < 0) return;
    const winsize ws = to_winsize(size);
    ::ioctl(master_, TIOCSWINSZ, &ws);
}

void Pty::close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

}  // namespace terminal_ui::runtime
