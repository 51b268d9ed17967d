// With no session bus named in the environment, the Qt platform starts without asking for one: D-Bus would launch a
// bus of the process's own through `dbus-launch`, at the start-up's expense, with nothing on it to answer. A
// `dbus-launch` of the test's own, first on PATH, records whether it was run.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ui
