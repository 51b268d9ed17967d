/*
 * Runs a helper process as a child of the test and follows it through its life. A caller forks it
 * with spawn_daemon, may wait for its first printed line with read_daemon_line, and ends it with
 * terminate_daemon, which polls daemon_exited. Those last two share the caller's pid variable: -1
 * in it means the child has been reaped and must not be signalled or waited for again.
 */
#include "quorvane_testing/daemon_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace quorvane_testing {

using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

Result<pid_t> spawn_daemon(const DaemonSetup& setup) {
    std::vector<char*> argv;
    for (const auto& arg : setup.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : setup.env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string log = setup.log.string();
    const pid_t parent = ::getpid();

    const pid_t child = ::fork();
    if (child < 0) {
        return failf("fork for {}: {}", setup.argv[0], std::strerror(errno));
    }
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may die before prctl takes effect, and then no death signal would ever come.
        // A changed parent pid reveals that case, so the child leaves at once.
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(setup.stdin_fd >= 0 ? setup.stdin_fd : null, 0);
        ::dup2(setup.stdout_fd >= 0 ? setup.stdout_fd : err, 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // A program that cannot be executed still yields a pid here; its child then ends with status
    // 127.
    return child;
}

Result<std::string> read_daemon_line(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    char buffer[256];
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // The remaining time is cut to whole milliseconds, so 0.4 ms left counts as 0 and times
        // out.
        if (left <= 0) {
            return fail("timed out");
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            return fail("closed before a whole line");
        }
        line.append(buffer, static_cast<std::size_t>(n));
    }
    // Bytes that arrived after the first newline in the same read are dropped.
    return line.substr(0, line.find('\n'));
}

bool daemon_exited(pid_t& pid) {
    if (pid <= 0) return true;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return true;
    }
    return false;
}

void terminate_daemon(pid_t& pid, std::chrono::milliseconds deadline) {
    // kill() with 0 or -1 would signal a whole process group or every process within reach, so a
    // reaped pid must stop here.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!daemon_exited(pid) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quorvane_testing
