#include "quorvane_testing/xvfb_fixture.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/process.hpp"

namespace quorvane_testing {

using quorvane_core::failf;
using quorvane_core::Result;

namespace {

// Debian's xvfb package.
constexpr const char* kXvfbProgram = "/usr/bin/Xvfb";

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
    ChildSpec spec;
    spec.argv = {kXvfbProgram, "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                 // Without it the server resets whenever its last client disconnects, and a program started
                 // right after another one closed can find no display to connect to.
                 "-noreset", "-screen", "0",
                 std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24"};
    spec.log = dir_ / "xvfb.log";
    auto pid = spawn_child(spec);
    ::close(fds[1]);
    if (!pid) {
        ::close(fds[0]);
        return std::unexpected(pid.error());
    }
    pid_ = *pid;

    // Xvfb writes its display number once it accepts connections; end of file means it exited.
    const auto line = read_line(fds[0], std::chrono::steady_clock::now() + options_.start_timeout);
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
    const ChildEnd end = stop_child(std::exchange(pid_, -1), options_.stop_timeout);
    if (end.killed) {
        return failf("Xvfb did not exit within {} ms of SIGTERM and was killed", options_.stop_timeout.count());
    }
    if (WIFSIGNALED(end.status)) return failf("Xvfb was killed by signal {}", WTERMSIG(end.status));
    if (WEXITSTATUS(end.status) != 0) return failf("Xvfb exited with status {}: {}", WEXITSTATUS(end.status), log());
    return {};
}

std::string XvfbFixture::log() const { return read_file(dir_ / "xvfb.log"); }

}  // namespace quorvane_testing
