// With no session bus named in the environment, the Qt platform starts without asking for one: D-Bus would launch a
// bus of the process's own through `dbus-launch`, at the start-up's expense, with nothing on it to answer. A
// `dbus-launch` of the test's own, first on PATH, records whether it was run.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QDBusConnection>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "quorvane_testing/scoped_env.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "test_support.hpp"
#include "ui_framework/platform/qt_platform.hpp"

namespace ui {
namespace {

TEST(QtSessionBusTest, NoSessionBusNamedLaunchesNone) {
    auto dir = quorvane_testing::TempDir::create("qt-session-bus-test-");
    ASSERT_TRUE(dir.has_value());
    const std::filesystem::path launcher = dir->path() / "dbus-launch";
    const std::filesystem::path marker = dir->path() / "launched";
    {
        std::ofstream script(launcher);
        script << "#!/bin/sh\ntouch '" << marker.string() << "'\nexit 1\n";
    }
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    const quorvane_testing::ScopedEnv search_path("PATH", dir->path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    const quorvane_testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // D-Bus launches a bus only for an X display; none need answer at this name.
    const quorvane_testing::ScopedEnv display("DISPLAY", ":97");

    ui::testing::ensure_gui_application();
    QtPlatform platform;
    EXPECT_EQ(platform.appearance(), Appearance::light) << "no portal to ask: the light appearance";
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the platform launched a session bus of its own";
}

// The first ask for the session bus decides: libdbus reads the address once. Each case runs in a fresh process (a
// death test's), where Qt asks the way its accessibility bridge does when the event loop starts. The child reports
// through its exit status: 0 when the bus was reached as expected and no dbus-launch ran.
int ask_for_the_session_bus_in_a_fresh_process(bool with_bus) {
    auto dir = quorvane_testing::TempDir::create("qt-session-bus-test-");
    if (!dir) return 10;
    const std::filesystem::path launcher = dir->path() / "dbus-launch";
    const std::filesystem::path marker = dir->path() / "launched";
    std::ofstream(launcher) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexit 1\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (dir->path().string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", dir->path().c_str(), 1);
    ::setenv("DISPLAY", ":97", 1);  // libdbus autolaunches only for an X display; none need answer at this name
    int daemon_pid = -1;
    if (with_bus) {
        // A session bus at its standard place, the way a systemd user session has one.
        const std::string command = "dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address=unix:path='" +
                                    (dir->path() / "bus").string() + "' --fork --print-pid";
        FILE* started = ::popen(command.c_str(), "r");
        if (!started || std::fscanf(started, "%d", &daemon_pid) != 1) return 11;
        ::pclose(started);
    }

    avoid_session_bus_autolaunch();
    int status = 0;
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) status = 12;
    ui::testing::ensure_gui_application();
    if (status == 0 && QDBusConnection::sessionBus().isConnected() != with_bus) status = 13;
    if (status == 0 && std::filesystem::exists(marker)) status = 14;
    if (daemon_pid > 0) ::kill(daemon_pid, SIGTERM);
    return status;
}

TEST(QtSessionBusTest, NoBusNamedOrAtItsPlaceLaterAsksLaunchNone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(ask_for_the_session_bus_in_a_fresh_process(false)), ::testing::ExitedWithCode(0), "");
}

TEST(QtSessionBusTest, BusAtItsStandardPlaceIsStillReached) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(ask_for_the_session_bus_in_a_fresh_process(true)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ui
