// The bounds probe: it reports its parent's box at every prepaint, draws nothing and takes no input.

#include "ui_primitives/prepaint/prepaint.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/button/button.hpp"

namespace ui_primitives::prepaint {
namespace {

// Renders a padded div whose single child is an 80 by 20 button wrapped by on_prepaint, and
// collects the boxes the callback receives. The padding comes from a variable captured by
// reference, so a redraw after changing it must report a moved box. A click at the new place then
// shows that the wrapper leaves input to the button.
class PrepaintTest : public ::testing::Test, protected ui::testing::WindowHarness {};

TEST_F(PrepaintTest, TheProbeReportsItsParentsBoxEveryFrame) {
    std::vector<ui::Bounds> reported;
    int clicks = 0;
    float left = 30;
    open([&](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div()
                                  .size_full()
                                  .padding_left(ui::px(left))
                                  .padding_top(ui::px(10))
                                  .child(PrepaintExt::on_prepaint(
                                      button::Button::keyed("b")
                                          .w(ui::px(80))
                                          .h(ui::px(20))
                                          .on_click([&](const ui::ClickEvent&, ui::Window&, ui::App&) { ++clicks; }),
                                      [&](ui::Bounds b, ui::Window&, ui::App&) { reported.push_back(b); })));
    });
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], (ui::Bounds{{30, 10}, {80, 20}}));
    EXPECT_EQ(window_->scene().size(), 0u) << "it draws nothing";
    // The new padding takes effect when the render callback runs again, hence the refresh before
    // the draw.
    left = 50;
    window_->refresh();
    window_->draw_if_dirty(app());
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1], (ui::Bounds{{50, 10}, {80, 20}}));
    // The point (60, 15) lies inside the moved button, which now spans x 50 to 130 and y 10 to 30.
    surface().simulate_click({60, 15});
    EXPECT_EQ(clicks, 1) << "the button beneath the probe still takes the click";
}

}  // namespace
}  // namespace ui_primitives::prepaint
