#include "quorvane_testing/xvfb_fixture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane_testing {

using quorvane_core::failf;
using quorvane_core::Result;
using Clock = std::chrono::steady_clock;

namespace {

// Debian's xvfb package; resolved before fork, as only async-signal-safe calls may follow it.
constexpr const char* kXvfbProgram = "/usr/bin/Xvfb";

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Reads from `fd` until a newline, end of file or the deadline; gives what came before the newline, or nothing.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
    std::string text;
    while (text.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[64];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}

}  // namespace

Result<std::unique_ptr<XvfbFixture>> XvfbFixture::start(XvfbOptions options) {
    if (::access(kXvfbProgram, X_OK) != 0) {
        return failf("{} is missing (scripts/install installs xvfb)", kXvfbProgram);
    }
    auto dir = TempDir::create("quorvane-xvfb-");
    if (!dir) return std::unexpected(dir.error());
    std::unique_ptr<XvfbFixture> server(new XvfbFixture(options, std::move(*dir)));
    if (auto launched = server->launch(); !launched) {
        return std::unexpected(launched.error());
    }
    return server;
}

Result<void> XvfbFixture::launch() {
    int fds[2];
    // The read end stays with us; the write end is the one descriptor Xvfb inherits for -displayfd.
    if (::pipe(fds) != 0) return failf("pipe: {}", std::strerror(errno));
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string log_path = (dir_ / "xvfb.log").string();
    const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log_fd < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return failf("cannot open {}: {}", log_path, std::strerror(errno));
    }
    std::vector<std::string> args = {kXvfbProgram,
                                     "-displayfd",
                                     std::to_string(fds[1]),
                                     "-nolisten",
                                     "tcp",
                                     "-screen",
                                     "0",
                                     std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        ::close(log_fd);
        return failf("fork: {}", std::strerror(err));
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls from here to exec. A test process that dies takes the server along.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, STDIN_FILENO);
            ::dup2(devnull, STDOUT_FILENO);
        }
        ::dup2(log_fd, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    ::close(log_fd);
    pid_ = pid;

    // Xvfb writes its display number once it accepts connections; end of file means it exited.
    const std::optional<std::string> line = read_line(fds[0], Clock::now() + options_.start_timeout);
    ::close(fds[0]);
    int number = -1;
    if (line) {
        const char* end = line->data() + line->size();
        auto [ptr, ec] = std::from_chars(line->data(), end, number);
        if (ec != std::errc() || ptr != end) number = -1;
    }
    if (number < 0) {
        (void)stop();
        return failf("Xvfb reported no display within {} ms: {}", options_.start_timeout.count(), log());
    }
    display_number_ = number;
    display_ = ":" + std::to_string(number);
    return {};
}

XvfbFixture::~XvfbFixture() { (void)stop(); }

Result<void> XvfbFixture::stop() {
    if (pid_ <= 0) return {};
    const pid_t pid = std::exchange(pid_, -1);
    ::kill(pid, SIGTERM);

    bool exited = false;
    int status = 0;
    const auto deadline = Clock::now() + options_.stop_timeout;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        // The pidfd becomes readable when the process exits.
        pollfd p{pidfd, POLLIN, 0};
        while (::poll(&p, 1, remaining_ms(deadline)) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
    } else {
        while (!(exited = ::waitpid(pid, &status, WNOHANG) == pid) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return failf("Xvfb did not exit within {} ms of SIGTERM and was killed", options_.stop_timeout.count());
    }
    if (WIFSIGNALED(status)) return failf("Xvfb was killed by signal {}", WTERMSIG(status));
    if (WEXITSTATUS(status) != 0) return failf("Xvfb exited with status {}: {}", WEXITSTATUS(status), log());
    return {};
}

std::string XvfbFixture::log() const {
    std::ifstream in(dir_ / "xvfb.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quorvane_testing
