/*
 * Runs child processes in two ways. run_process starts a program with its three standard streams
 * on pipes, feeds and drains them in one poll loop and reaps it before returning; run_program
 * turns that outcome into stdout or an error. spawn_child instead forks a process that stays in
 * the background, and the caller then owns the returned pid until child_exited or stop_child has
 * reaped it. read_line can wait for such a process to report, reading from the pipe whose other
 * end it was given as stdout.
 */
#include "quorvane_testing/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quorvane_testing/poll.hpp"

extern char** environ;

namespace quorvane_testing {

using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

// The null-terminated array that exec and spawn take. The pointers borrow from `texts`, which must
// outlive the array and stay unchanged while it is in use.
std::vector<char*> pointers_of(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Folds a wait status into one number: exit code 3 stays 3, death by SIGKILL (9) becomes 128 + 9 =
// 137.
int status_of(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, std::string_view input,
                          const std::optional<std::vector<std::string>>& environment) {
    // A child that exits before reading its input must not take the test down with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    ProcessResult result;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the parent's ends out of the child, which would never see the end of its
    // input while it held a write end of that pipe itself. The copies that dup2 makes on 0, 1 and
    // 2 do not carry the flag and stay open.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        result.err = "pipe failed";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    auto args = pointers_of(argv);
    std::vector<char*> env;
    if (environment) env = pointers_of(*environment);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment ? env.data() : environ);
    // The child's ends are closed in the parent too: with a write end of out_pipe or err_pipe
    // still open here, the loop below would never read an end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // posix_spawnp returns the error number instead of setting errno, so strerror gets `spawned`.
    if (spawned != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        result.err = "could not start " + argv[0] + ": " + std::strerror(spawned);
        return result;
    }

    std::size_t written = 0;
    int in_fd = in_pipe[1];
    // With no input the pipe is closed at once, so the child reads an end of file. Otherwise the
    // write end must not block: a child stuck on a full stdout pipe would wait for this process
    // while this process waited for it to read.
    if (input.empty()) {
        ::close(in_fd);
        in_fd = -1;
    } else {
        ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    char buffer[65536];
    // Runs until all three descriptors are closed. A closed one is set to -1, which poll skips.
    // There is no time limit.
    while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_fd : err_fd;
            // A hangup can arrive with output still in the pipe, so reading goes on until read
            // gives 0.
            if (fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t count = ::read(fd, buffer, sizeof(buffer));
                if (count > 0) {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(count));
                } else if (count == 0 || errno != EINTR) {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t count = ::write(in_fd, input.data() + written, input.size() - written);
            if (count > 0) written += static_cast<std::size_t>(count);
            // A child that closed its stdin early (EPIPE) is no error: the rest of the input
            // counts as written, which closes the pipe below.
            if (count < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
            if (written >= input.size()) {
                ::close(in_fd);
                in_fd = -1;
            }
        }
    }
    int status = 0;
    // Closed streams do not mean the child has exited, so this wait may block.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = status_of(status);
    return result;
}

Result<std::string> run_program(const std::vector<std::string>& argv, std::string_view input) {
    auto result = run_process(argv, input);
    // A program that could not be started has status -1 and ends up here as well, with the reason
    // in `err`.
    if (result.status != 0) return failf("{} failed (status {}): {}", argv.at(0), result.status, result.err);
    return std::move(result.out);
}

Result<std::string> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    // Takes one directory per round: "/usr/bin::/bin" gives "/usr/bin", an empty entry that is
    // skipped, then "/bin". Without a further colon, substr takes all that is left and the loop
    // ends after it.
    for (;;) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        if (!dir.empty()) {
            std::string candidate = std::string(dir) + "/" + std::string(name);
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return failf("{} is not on PATH", name);
}

Result<pid_t> spawn_child(const ChildSpec& spec) {
    // Everything the child needs is prepared before fork, the program's path included (a PATH search may allocate):
    // after fork only async-signal-safe calls are made.
    std::vector<std::string> args = spec.argv;
    if (args.at(0).find('/') == std::string::npos) {
        auto found = find_program(args[0]);
        if (!found) return std::unexpected(found.error());
        args[0] = std::move(*found);
    }
    auto argv = pointers_of(args);
    std::vector<char*> envp;
    if (spec.environment) envp = pointers_of(*spec.environment);
    // Both arrays point into `args` and `spec`; the child uses its own copy of that memory after
    // fork.
    char* const* const child_environment = spec.environment ? envp.data() : environ;
    const std::string log = spec.log.string();
    const pid_t parent = ::getpid();

    const pid_t child = ::fork();
    if (child < 0) return failf("fork for {}: {}", spec.argv[0], std::strerror(errno));
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, spec.death_signal);
        // If the parent died before prctl took effect, no death signal would come. The child then
        // already has another parent, and leaves.
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(spec.stdin_fd >= 0 ? spec.stdin_fd : null, 0);
        if (spec.stdout_fd >= 0) ::dup2(spec.stdout_fd, 1);
        if (!log.empty()) {
            // stdout and stderr share this one open file, and O_APPEND adds to what an earlier run
            // left there.
            const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (spec.stdout_fd < 0) ::dup2(err, 1);
            ::dup2(err, 2);
        }
        ::execve(argv[0], argv.data(), child_environment);
        ::_exit(127);
    }
    return child;
}

// waitpid gives 0 while the child still runs. Clearing `pid` after the reaping keeps later calls
// from signalling an id that the kernel may have given to another process.
bool child_exited(pid_t& pid) {
    if (pid <= 0) return true;
    if (::waitpid(pid, nullptr, WNOHANG) != pid) return false;
    pid = -1;
    return true;
}

// `pid` must be a positive id of a child not yet reaped, since kill takes -1 for every process it
// may signal. The caller has to forget it afterwards.
ChildEnd stop_child(pid_t pid, std::chrono::milliseconds grace) {
    ChildEnd end;
    ::kill(pid, SIGTERM);
    // A pidfd becomes readable when the process exits, so the wait needs no polling where the kernel has them.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool exited = false;
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + grace;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The time left is computed anew after an interruption, so signals do not stretch the
            // grace period. It is held at 0 or more because poll takes a negative timeout as no
            // limit.
            const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (ready < 0 && errno == EINTR) continue;
            break;
        }
        ::close(pidfd);
        // Whatever ended the poll, only a successful reaping counts as an exit.
        exited = ::waitpid(pid, &end.status, WNOHANG) == pid;
    } else {
        exited = poll_until([&] { return ::waitpid(pid, &end.status, WNOHANG) == pid; }, grace);
    }
    // SIGKILL cannot be caught or ignored, so the wait that follows has no deadline.
    if (!exited) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
        }
        end.killed = true;
    }
    return end;
}

Result<std::string> read_line(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    char buffer[256];
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail("timed out");
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready <= 0) continue;  // interrupted or timed out: the deadline decides
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("closed before a whole line");
        line.append(buffer, static_cast<std::size_t>(n));
    }
    // A read may have brought in more than one line; what follows the newline is dropped:
    // "ready\nmore" gives "ready".
    return line.substr(0, line.find('\n'));
}

}  // namespace quorvane_testing
