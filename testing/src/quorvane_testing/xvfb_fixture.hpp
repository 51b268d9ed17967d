#pragma once
// An X server of the test's own, for checks that need a real window: Xvfb on a display it picks itself (-displayfd,
// so tests running side by side never race for a number), with no TCP listener and one 24-bit screen.
//
// `start` returns once the server accepts connections (Xvfb writes its display number only then); the destructor
// stops it. A test process killed outright takes the server along. Point DISPLAY at `display()` in the environment
// of the program under test (with QT_QPA_PLATFORM=xcb for a Qt program).

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane_testing {

struct XvfbOptions {
    int width = 1280;
    int height = 1024;
    // Bound on the start, until the server reports its display.
    std::chrono::milliseconds start_timeout{std::chrono::seconds(30)};
    // Bound on the wait after SIGTERM before SIGKILL.
    std::chrono::milliseconds stop_timeout{std::chrono::seconds(5)};
};

class XvfbFixture {
public:
    // Starts Xvfb and waits until it accepts connections. Fails when Xvfb is missing, exits early or does not report
    // a display in time; the error carries what it wrote to stderr.
    static quorvane_core::Result<std::unique_ptr<XvfbFixture>> start(XvfbOptions options = {});

    XvfbFixture(const XvfbFixture&) = delete;
    XvfbFixture& operator=(const XvfbFixture&) = delete;
    ~XvfbFixture();

    // ":N", as DISPLAY takes it.
    const std::string& display() const noexcept { return display_; }
    int display_number() const noexcept { return display_number_; }
    pid_t pid() const noexcept { return pid_; }
    bool running() const noexcept { return pid_ > 0; }

    // Stops the server: SIGTERM, a bounded wait, then SIGKILL. Fails when it had to be killed or exited with a
    // failure status; stopping a stopped server does nothing.
    quorvane_core::Result<void> stop();

    // What the server wrote to stderr so far.
    std::string log() const;

private:
    explicit XvfbFixture(XvfbOptions options, TempDir dir) : options_(options), dir_(std::move(dir)) {}
    quorvane_core::Result<void> launch();

    XvfbOptions options_;
    TempDir dir_;
    std::string display_;
    int display_number_ = -1;
    pid_t pid_ = -1;
};

}  // namespace quorvane_testing
