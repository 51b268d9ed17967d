/*
 * Checks how app_data_dir chooses its directory: each case sets or unsets XDG_DATA_HOME and HOME,
 * makes one call and compares the path or the error text. An absolute XDG_DATA_HOME wins,
 * otherwise an absolute HOME supplies .local/share, and with neither the call fails.
 */
#include "quorvane/shared/app_data_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "quorvane_testing/scoped_env.hpp"

namespace quorvane::shared {
namespace {

// Sets or unsets an environment variable for one test and restores it afterwards.
using quorvane_testing::ScopedEnv;

// For the two variables null means unset, which differs from the empty string in XdgEmpty, though
// both fall back to HOME.
struct DirCase {
    const char* name;
    const char* xdg_data_home;
    const char* home;
    const char* expected;  // null: the resolution fails
};

class AppDataDirTest : public ::testing::TestWithParam<DirCase> {};

TEST_P(AppDataDirTest, ResolvesTheXdgDirectory) {
    // Both guards need names so that they last until the test ends; unnamed temporaries would
    // restore the variables before app_data_dir runs.
    ScopedEnv xdg("XDG_DATA_HOME", GetParam().xdg_data_home);
    ScopedEnv home("HOME", GetParam().home);
    auto directory = app_data_dir();
    if (GetParam().expected == nullptr) {
        ASSERT_FALSE(directory);
        EXPECT_EQ(directory.error().message(), "could not resolve application data directory (missing APPDATA / HOME)");
    } else {
        ASSERT_TRUE(directory) << directory.error().message();
        EXPECT_EQ(directory->string(), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Environments, AppDataDirTest,
    ::testing::Values(DirCase{"XdgSet", "/data", "/home/ann", "/data/com.brackmoor.quorvane"},
                      DirCase{"XdgUnset", nullptr, "/home/ann", "/home/ann/.local/share/com.brackmoor.quorvane"},
                      DirCase{"XdgEmpty", "", "/home/ann", "/home/ann/.local/share/com.brackmoor.quorvane"},
                      DirCase{"XdgRelative", "rel", "/home/ann", "/home/ann/.local/share/com.brackmoor.quorvane"},
                      DirCase{"Neither", nullptr, nullptr, nullptr},
                      DirCase{"RelativeHomeOnly", nullptr, "home", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::shared
