// The title bar in a window: a left press on its empty space or its text moves the window, the second press of a
// double click toggles maximising instead, other buttons and content that occludes the mouse do nothing; the
// caller's styles and children are laid out in one row.

#include "quorvane/components/ui/titlebar.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::components::ui {
namespace {

using namespace std::chrono_literals;
using Requests = std::vector<std::string>;

// Opens one window whose bar holds a text and an occluding 60 px box, feeds raw mouse events to
// the test surface and reads back what the window asked of the platform. SetUp opens the window
// before each test, and positions are taken from the ids of the two children. The press test is
// one running sequence: move requests pile up and the maximised state persists from step to step,
// so a step cannot be reordered or removed without adjusting the expectations after it.
class TitlebarTest : public ::ui::testing::WindowHarness, public ::testing::Test {
protected:
    void SetUp() override {
        // The font is loaded before the window opens because the width of the title, and so the
        // place of the box after it, comes from the measured text.
        ASSERT_TRUE(platform_.text_system().add_font(::ui::testing::read_file(::ui::testing::kHackRegularPath)));
        open([](::ui::Window&, ::ui::App&) {
            return ::ui::AnyElement(::ui::div().size_full().font_family("Hack").flex_col().child(
                Titlebar()
                    .h(::ui::px(40))
                    .padding_x(::ui::px(8))
                    .content_style(::ui::style_refinement().gap(::ui::px(10)))
                    .child(::ui::AnyElement(::ui::div().id("title").child(::ui::text("Quorvane"))))
                    .child(::ui::AnyElement(::ui::div().id("menu").w(::ui::px(60)).h_full().occlude()))));
        });
    }
    // The click count is passed by hand and carried by both the press and the release, so a double
    // click needs no timing between events.
    void press(::ui::Point<float> at, ::ui::MouseButton button, int click_count) {
        surface().simulate_input(::ui::MouseDownEvent{button, at, {}, click_count});
        surface().simulate_input(::ui::MouseUpEvent{button, at, {}, click_count});
    }
    ::ui::Bounds bounds(const char* id) { return window_->bounds_for_id(::ui::ElementId(id)).value_or(::ui::Bounds{}); }
};

TEST_F(TitlebarTest, TheCallersContentSitsInOneRowInsideTheBar) {
    EXPECT_EQ(bounds("title").left(), 8) << "the bar's own padding";
    EXPECT_EQ(bounds("menu").left(), bounds("title").right() + 10) << "the content style's gap";
    // The box asks for the full height, so its 40 px measures the row around it.
    EXPECT_EQ(bounds("menu").size.height, 40) << "the content row fills the bar's height";
    // Half of the bar's 40 px height, with the bar at the top of the window.
    EXPECT_EQ(bounds("title").center().y, 20) << "centred vertically";
}

TEST_F(TitlebarTest, PressesMoveTheWindowAndADoubleClickMaximises) {
    // Right of both children and half-way down the 40 px bar.
    const ::ui::Point<float> empty{300, 20};
    struct Step {
        const char* what;
        ::ui::Point<float> at;
        ::ui::MouseButton button;
        int click_count;
        // The whole list since the window opened, not just what this step adds.
        Requests requests;
        bool maximized;
    };
    // Once the second step has maximised the window, each later step expects it to stay so; a
    // stray toggle would turn the flag back to false and fail there. In the same way an unwanted
    // move would lengthen the list.
    const Step steps[] = {
        {"a left press on empty space moves", empty, ::ui::MouseButton::left, 1, {"move"}, false},
        {"the second press of a double click maximises instead", empty, ::ui::MouseButton::left, 2, {"move"}, true},
        {"a third press moves again and does not toggle back",
         empty,
         ::ui::MouseButton::left,
         3,
         {"move", "move"},
         true},
        {"a press on the text is a title-bar press",
         bounds("title").center(),
         ::ui::MouseButton::left,
         1,
         {"move", "move", "move"},
         true},
        {"the right button does nothing", empty, ::ui::MouseButton::right, 1, {"move", "move", "move"}, true},
        {"content that occludes the mouse keeps the press",
         bounds("menu").center(),
         ::ui::MouseButton::left,
         1,
         {"move", "move", "move"},
         true},
        {"nor does it see a double click",
         bounds("menu").center(),
         ::ui::MouseButton::left,
         2,
         {"move", "move", "move"},
         true},
        {"below the bar nothing happens", {300, 200}, ::ui::MouseButton::left, 2, {"move", "move", "move"}, true},
    };
    for (const Step& s : steps) {
        press(s.at, s.button, s.click_count);
        EXPECT_EQ(surface().system_requests(), s.requests) << s.what;
        EXPECT_EQ(surface().is_maximized(), s.maximized) << s.what;
    }
}

}  // namespace
}  // namespace quorvane::components::ui
