#include "terminal_ui/runtime/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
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
    // Everything the child needs is prepared before the fork: after it only async-signal-safe calls are made.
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
    const std::string directory = spawn.working_directory ? spawn.working_directory->string() : std::string();

    // The child reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return quorvane_core::failf("failed to open a pipe: {}", std::strerror(errno));

    // The child keeps its terminal and the report pipe, moved to the first descriptor after the standard three, and
    // closes every other: the shell must not hold the program's log, sockets or pipes (a descriptor opened by a
    // library without close-on-exec would otherwise live on in every shell and everything it starts).
    constexpr int kReportFd = 3;
    rlimit open_files{};
    const int fd_limit = ::getrlimit(RLIMIT_NOFILE, &open_files) == 0 && open_files.rlim_cur != RLIM_INFINITY
                             ? static_cast<int>(std::min<rlim_t>(open_files.rlim_cur, 1 << 20))
                             : 1 << 16;

    winsize ws = to_winsize(spawn.size);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return quorvane_core::failf("failed to open a pseudo-terminal: {}", std::strerror(error));
    }
    if (pid == 0) {
        int report_fd = report[1];
        if (report_fd != kReportFd) {
            if (::dup3(report_fd, kReportFd, O_CLOEXEC) < 0) ::_exit(127);
            report_fd = kReportFd;
        }
        if (::close_range(kReportFd + 1, ~0U, 0) != 0) {
            for (int fd = kReportFd + 1; fd < fd_limit; ++fd) ::close(fd);
        }
        for (int sig : {SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGPIPE}) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!directory.empty()) (void)::chdir(directory.c_str());
        ::execve(program->c_str(), argv.data(), envp.data());
        const int error = errno;
        (void)::write(report_fd, &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int child_error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof child_error)) {
        ::close(master);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return quorvane_core::failf("failed to spawn {}: {}", spawn.program, std::strerror(child_error));
    }

    ::fcntl(master, F_SETFD, FD_CLOEXEC);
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
