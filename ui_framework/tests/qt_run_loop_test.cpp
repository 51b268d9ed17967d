/*
 * Runs ui::App objects on a QtDispatcher inside a real Qt event loop, then checks which
 * environment settings make ui::display_available() report a display. The loop tests share a
 * fixture that owns the QCoreApplication; each creates an App, arranges for something to end the
 * loop, and blocks in QCoreApplication::exec() until that happens. The display tests use no Qt
 * application: they clear the relevant variables, open listening Unix sockets that play the
 * display servers, and point the variables at them. Environment variables belong to the whole
 * process, so these tests hold a guard that puts the old values back.
 */
#include "ui_framework/qt_run_loop.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quorvane_testing/temp_dir.hpp"
#include "ui_framework/app.hpp"

namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture object for each test, so every test gets its own
// QCoreApplication and the previous one is gone by then. Qt allows only one at a time.
class QtRunLoopTest : public ::testing::Test {
protected:
    // QCoreApplication keeps referring to argc and argv for as long as it lives. They are
    // therefore members declared before qt_, which makes them constructed first and destroyed
    // last.
    int argc_ = 1;
    char name_[16] = "core_tests";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication qt_{argc_, argv_};
};

TEST_F(QtRunLoopTest, TasksTimersJobsAndCrossThreadPostsRunOnTheQtLoop) {
    // The log, the thread id and the thread handle are declared outside the App's block because
    // the task and the quit hook write to or read them by reference. They must outlive the App.
    std::vector<std::string> log;
    const auto ui_thread = std::this_thread::get_id();
    std::thread completer;
    {
        ui::App app(std::make_shared<ui::QtDispatcher>());
        auto quit_hook = app.on_quit([&](ui::App&) { log.push_back("quit hook"); });
        auto task = app.spawn([&](ui::App& a) -> ui::Task<void> {
            const ui::Instant before = a.now();
            co_await ui::Timer::after(20ms);
            // Both instants come from the App's own clock, so the difference measures what the
            // timer promised: at least 20 ms.
            log.push_back(a.now() - before >= ui::Duration(20ms) ? "timer on time" : "timer early");
            const int value = co_await a.background_executor().spawn([] { return 6 * 7; });
            log.push_back("job " + std::to_string(value));
            auto [promise, future] = ui::make_promise<std::thread::id>("cross-thread post");
            // The promise is moved into the thread, which fulfils it with its own id. The lambda
            // is mutable because set_value() is called on the captured object.
            completer = std::thread(
                [promise = std::move(promise)]() mutable { promise.set_value(std::this_thread::get_id()); });
            const auto completed_on = co_await std::move(future);
            // Both halves must hold: the value was produced on another thread, and the coroutine
            // nevertheless continued on the thread that runs the loop.
            log.push_back(completed_on != ui_thread && std::this_thread::get_id() == ui_thread ? "resumed on ui thread"
                                                                                               : "wrong thread");
            // Quitting is the task's last step, which is why "quit hook" is expected as the last
            // log entry.
            a.quit();
        });
        EXPECT_EQ(QCoreApplication::exec(), 0);
    }
    // Destroying a joinable std::thread terminates the process. The check covers a task that never
    // got as far as starting the thread.
    if (completer.joinable()) completer.join();
    EXPECT_EQ(log, (std::vector<std::string>{"timer on time", "job 42", "resumed on ui thread", "quit hook"}));
}

// Qt ignores a quit request made while no event loop is running, so the App's request has to last
// until exec() starts. If it were lost, this test would hang instead of failing.
TEST_F(QtRunLoopTest, QuitBeforeTheLoopStartsStillEndsIt) {
    ui::App app(std::make_shared<ui::QtDispatcher>());
    app.quit();
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST_F(QtRunLoopTest, TerminationSignalsQuitThroughTheApp) {
    // Connect an App that goes away first: the signals must reach the live one only.
    {
        ui::App earlier(std::make_shared<ui::QtDispatcher>());
        ui::route_quit_requests(earlier);
    }
    // The second round routes the signals again for a new App after the first round's App is gone,
    // so routing has to work repeatedly within one process.
    for (int signal : {SIGINT, SIGTERM}) {
        bool quit_hook_ran = false;
        {
            ui::App app(std::make_shared<ui::QtDispatcher>());
            ui::route_quit_requests(app);
            auto hook = app.on_quit([&](ui::App&) { quit_hook_ran = true; });
            // Posting makes the signal arrive while the loop is already running. Left to their
            // default action, both signals would end the test process here.
            app.foreground_executor().post([signal] { std::raise(signal); });
            EXPECT_EQ(QCoreApplication::exec(), 0);
        }
        EXPECT_TRUE(quit_hook_ran) << "signal " << signal;
    }
}

TEST_F(QtRunLoopTest, ALoopThatStopsOnItsOwnStillRunsTheQuitCallbacksOnce) {
    int quit_callbacks = 0;
    {
        ui::App app(std::make_shared<ui::QtDispatcher>());
        ui::route_quit_requests(app);
        auto hook = app.on_quit([&](ui::App&) { ++quit_callbacks; });
        // What the window layer's "quit when the last window closes" amounts to: Qt leaves the loop by itself.
        app.foreground_executor().post([] { QCoreApplication::quit(); });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        app.quit();  // a later explicit quit does not run them again
    }
    // Counted after the App is destroyed, so a callback run again during destruction would show up
    // as 2.
    EXPECT_EQ(quit_callbacks, 1);
}

// Sets environment variables for one test and restores them afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The value is copied into a string before the variable is removed, because getenv()'s
            // pointer may not survive a change to the environment. An unset variable is stored as
            // nullopt, which keeps it distinct from one set to an empty string.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    // Nothing is recorded here, so only names listed in kNames are restored afterwards. A test
    // that sets another variable must add it to that list.
    static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

private:
    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A listening Unix socket, at a path or in the abstract namespace.
class ListeningSocket {
public:
    ListeningSocket(const std::string& path, bool abstract) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // Zeroing matters in both modes: it terminates a file path, and it leaves the first byte
        // of sun_path zero for an abstract name, which is how Linux recognises one.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        // An abstract name is exactly the bytes this length covers, so trailing zeros must not be
        // counted. For "/tmp/.X11-unix/X5123" on Linux that is 2 + 1 + 20 = 23.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length), 0) << path;
        EXPECT_EQ(::listen(fd_, 4), 0);
    }
    ~ListeningSocket() { ::close(fd_); }

    // The next connection made to it, non-blocking (-1 when none is waiting).
    int accept_waiting() const {
        // A zero timeout makes poll() return at once, so the caller never blocks when no client
        // has connected.
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, 0) != 1) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }

private:
    int fd_;
};

TEST(DisplayTest, AvailableOnlyWithAHeadlessPlatformOrAReachableServer) {
    ScopedEnvironment environment;
    auto dir = quorvane_testing::TempDir::create("ui-display-test-");
    ASSERT_TRUE(dir) << dir.error().message();
    const std::filesystem::path directory = dir->path();
    const std::string wayland_socket = (directory / "wayland-test").string();
    ListeningSocket wayland(wayland_socket, false);
    // Deriving the number from the process id makes a clash between parallel test runs unlikely;
    // process 12345 gets display 5345.
    const int x_number = 5000 + ::getpid() % 1000;
    ListeningSocket x_server("/tmp/.X11-unix/X" + std::to_string(x_number), true);

    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> variables;
        bool available;
    };
    // Nothing listens for the "localhost:10.0" case, yet it expects true: a display with a host
    // name counts as available without a local socket.
    const std::vector<Case> cases = {
        {"nothing set", {}, false},
        {"offscreen platform", {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {"minimal platform with options", {{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, true},
        {"xcb platform, no display", {{"QT_QPA_PLATFORM", "xcb"}}, false},
        {"X display nobody serves", {{"DISPLAY", ":" + std::to_string(x_number + 1)}}, false},
        {"X display served (abstract socket)", {{"DISPLAY", ":" + std::to_string(x_number) + ".0"}}, true},
        {"X display over TCP", {{"DISPLAY", "localhost:10.0"}}, true},
        {"malformed DISPLAY", {{"DISPLAY", "nonsense"}}, false},
        {"Wayland socket by absolute path", {{"WAYLAND_DISPLAY", wayland_socket}}, true},
        {"Wayland socket in the runtime directory",
         {{"XDG_RUNTIME_DIR", directory.string()}, {"WAYLAND_DISPLAY", "wayland-test"}},
         true},
        {"Wayland name without a runtime directory", {{"WAYLAND_DISPLAY", "wayland-test"}}, false},
        {"Wayland socket missing", {{"XDG_RUNTIME_DIR", directory.string()}, {"WAYLAND_DISPLAY", "wayland-9"}}, false},
    };
    for (const auto& c : cases) {
        // Each case starts from nothing. Otherwise XDG_RUNTIME_DIR from one Wayland case would
        // remain set for the next, which expects failure precisely because it is missing.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) ::unsetenv(name);
        for (const auto& [name, value] : c.variables) ScopedEnvironment::set(name, value);
        EXPECT_EQ(ui::display_available(), c.available) << c.what;
    }
}

// A bare X server resets itself when its last client leaves, and a client connecting meanwhile waits for the reset:
// the probe's connection must outlive the moment Qt connects, so it stays open until released.
TEST(DisplayTest, TheXServerProbeStaysConnectedUntilReleased) {
    ScopedEnvironment environment;
    const int x_number = 6000 + ::getpid() % 1000;
    ListeningSocket x_server("/tmp/.X11-unix/X" + std::to_string(x_number), true);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) ::unsetenv(name);
    ScopedEnvironment::set("DISPLAY", ":" + std::to_string(x_number));

    ASSERT_TRUE(ui::display_available());
    const int probe = x_server.accept_waiting();
    ASSERT_GE(probe, 0) << "the probe did not connect";
    char byte = 0;
    // On this non-blocking socket, -1 with EAGAIN means the peer is connected but silent, whereas
    // 0 would mean it had closed.
    EXPECT_EQ(::read(probe, &byte, 1), -1) << "the probe's connection was closed before release";
    EXPECT_EQ(errno, EAGAIN);

    ui::release_display_probe();
    EXPECT_EQ(::read(probe, &byte, 1), 0) << "the probe's connection is still open after release";
    ::close(probe);
    // The first connection was already accepted above, so a second one waiting here would mean
    // that the probe had connected twice.
    EXPECT_EQ(x_server.accept_waiting(), -1) << "one probe, one connection";
}

}  // namespace
