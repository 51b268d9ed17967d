// The main window's placement kept across runs: what is written is read back whole (a position on a screen to the
// left too), and a file this program did not write (damaged, edited by hand, a size below the window's least) opens
// the window as on a first start.

#include "quorvane/startup/window_placement.hpp"

#include <gtest/gtest.h>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::startup {
namespace {

constexpr ui::Size<float> kLeast{550, 350};

class WindowPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = quorvane_testing::TempDir::create("quorvane-placement-");
        ASSERT_TRUE(made) << made.error().message();
        dir_.emplace(std::move(*made));
    }
    std::filesystem::path file() const { return dir_->path() / "state" / kWindowPlacementFile; }

    std::optional<quorvane_testing::TempDir> dir_;
};

TEST_F(WindowPlacementTest, WhatIsWrittenIsReadBack) {
    for (const ui::WindowPlacement placement :
         {ui::WindowPlacement{{{140, 90}, {1000, 700}}, false}, ui::WindowPlacement{{{-1800, 20}, {550, 350}}, true}}) {
        ASSERT_TRUE(write_window_placement(file(), placement)) << "the state directory is made when missing";
        EXPECT_EQ(read_window_placement(file(), kLeast), placement);
        EXPECT_FALSE(std::filesystem::exists(file().string() + ".partial"));
    }
}

TEST_F(WindowPlacementTest, AFileThisProgramDidNotWriteIsIgnored) {
    EXPECT_EQ(read_window_placement(file(), kLeast), std::nullopt) << "no file";
    const std::pair<const char*, const char*> cases[] = {
        {"not JSON", "{\"x\": 1, "},
        {"not an object", "[1, 2, 3, 4]"},
        {"a number missing", R"({"x": 1, "y": 2, "width": 900, "maximized": false})"},
        {"the maximised state missing", R"({"x": 1, "y": 2, "width": 900, "height": 700})"},
        {"a number as text", R"({"x": "1", "y": 2, "width": 900, "height": 700, "maximized": false})"},
        {"smaller than the window's least", R"({"x": 1, "y": 2, "width": 300, "height": 700, "maximized": false})"},
        {"absurdly large", R"({"x": 1, "y": 2, "width": 9e12, "height": 700, "maximized": false})"},
    };
    std::filesystem::create_directories(file().parent_path());
    for (const auto& [what, text] : cases) {
        quorvane_testing::write_file(file(), text);
        EXPECT_EQ(read_window_placement(file(), kLeast), std::nullopt) << what;
    }
}

}  // namespace
}  // namespace quorvane::startup
