// Scrolling divs: wheel input moves the content within the limits the layout allows, unconsumed wheel events
// reach the elements beneath, scroll_to_item reveals a child, and the content is clipped to the viewport.

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"

namespace ui {
namespace {

// Sends wheel events and scroll requests to scrolling containers and checks the resulting offsets,
// child bounds and pixels. The fixture's list and the tests share one scroll handle: the list is
// tied to it on every build, wheel input changes its offset, and the tests read it or ask it to
// reveal a row. Such a request is followed by a draw before the offset is read. Offsets are zero
// or negative, since content moves up or left as it scrolls. Two further tests cover styling on a
// group's hover and a container that scrolls only sideways.
class ScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        WindowOptions options;
        options.bounds.size = {200, 300};
        // A 100 px high viewport over ten 30 px rows (300 px): it scrolls 200 px.
        window_ = std::make_unique<
            Window>(test_.app(), platform_, platform_.open_window(options), options, [this](Window&, App&) {
            // The same handle is attached on each build, so the scroll position does not depend on
            // the life of one element tree.
            Div list = div().id("list").w(px(100)).h(px(100)).flex_col().overflow_y_scroll().track_scroll(handle_);
            for (int i = 0; i < 10; ++i) {
                // Without flex_shrink_0 the column would squeeze the rows into its 100 px and
                // leave nothing to scroll. Even rows are blue and odd rows red, so a pixel tells
                // which kind of row is showing.
                list.child(
                    div().id(ElementId("row", i)).h(px(30)).flex_shrink_0().bg(i % 2 ? rgb(0xff0000) : rgb(0x0000ff)));
            }
            return AnyElement(
                div()
                    .size_full()
                    .items_start()
                    .on_scroll_wheel([this](const ScrollWheelEvent&, Window&, App&) { ++outer_wheel_events_; })
                    .child(std::move(list)));
        });
        // The first layout has to happen before a test reads the limits or sends a wheel event.
        window_->draw(test_.app());
    }
    // The pointer is at (50, 50), inside the list. A negative dy scrolls towards the end; with
    // lines set, dy counts text lines instead of pixels.
    void wheel(float dy, bool lines = false) {
        platform_.last_window()->simulate_input(ScrollWheelEvent{{50, 50}, {0, dy}, lines, {}});
        window_->draw_if_dirty(test_.app());
    }

    TestApp test_;
    TestPlatform platform_;
    ScrollHandle handle_;
    // Declared after the app, platform and handle it is built from, so it is destroyed before
    // them.
    std::unique_ptr<Window> window_;
    int outer_wheel_events_ = 0;
};

TEST_F(ScrollTest, WheelMovesTheContentWithinItsLimits) {
    // Ten rows of 30 px less the 100 px viewport leave 200 px vertically, and nothing sideways.
    EXPECT_EQ(handle_.max_offset(), (Size<float>{0, 200}));
    wheel(-50);
    EXPECT_EQ(handle_.offset(), (Point<float>{0, -50}));
    EXPECT_EQ(window_->bounds_for_id(ElementId("row", 0))->top(), -50);
    // Row 2 starts at 60 in the content, and 60 - 50 = 10.
    EXPECT_EQ(window_->bounds_for_id(ElementId("row", 2))->top(), 10);
    EXPECT_EQ(outer_wheel_events_, 0) << "a consumed wheel event stops here";
    // Would reach -1050, but the offset is clamped to -200.
    wheel(-1000);
    EXPECT_EQ(handle_.offset().y, -200);
    // The list cannot move any further, so it leaves this event to the outer listener, which
    // counts it.
    wheel(-10);
    EXPECT_EQ(outer_wheel_events_, 1) << "at the end the event goes on to the elements beneath";
    wheel(3, true);  // three lines of 20 px (16 px text, 1.25 line height)
    EXPECT_EQ(handle_.offset().y, -140);
}

TEST_F(ScrollTest, ScrollToItemRevealsItWithTheLeastMovement) {
    handle_.scroll_to_item(9);
    // The request is applied during layout, so the offset is read only after a draw.
    window_->draw(test_.app());
    EXPECT_EQ(handle_.offset().y, -200);  // row 9's bottom (300) at the viewport's bottom (100)
    handle_.scroll_to_item(5);  // 150..180, already visible between 200 and 300? no: at -200 it shows 200..300
    window_->draw(test_.app());
    EXPECT_EQ(handle_.offset().y, -150);  // its top at the viewport's top
    ASSERT_TRUE(handle_.bounds_for_item(5));
    // Item bounds include the scroll offset: row 5 starts at 150 in the content, and 150 - 150 =
    // 0.
    EXPECT_EQ(handle_.bounds_for_item(5)->top(), 0);
    EXPECT_EQ(handle_.item_count(), 10u);
}

TEST_F(ScrollTest, ContentOutsideTheViewportIsClipped) {
    wheel(-15);
    QImage image = platform_.last_window()->render();
    EXPECT_EQ(ui::testing::pixel(image, 50, 5), 0x0000ffffu);   // row 0 (blue) from -15 to 15
    EXPECT_EQ(ui::testing::pixel(image, 50, 20), 0xff0000ffu);  // row 1 (red) from 15 to 45
    // Unclipped, y = 150 would show content position 165, which is red row 5.
    EXPECT_EQ(ui::testing::pixel(image, 50, 150), 0xffffffffu) << "rows below the viewport are clipped";
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// The hover is tested on the named group's area, not on the box that changes colour. The 20 px box
// sits in the corner of a 200 by 40 row, so the two can be told apart.
TEST(GroupHoverTest, DescendantsStyleOnTheirGroupsHover) {
    ui::testing::ensure_gui_application();
    TestApp test;
    TestPlatform platform;
    WindowOptions options;
    options.bounds.size = {300, 100};
    StyleRefinement shown;
    shown.background = Background::color(rgb(0xff0000));
    Window window(test.app(), platform, platform.open_window(options), options, [&](Window&, App&) {
        return AnyElement(div().size_full().items_start().child(
            div().group("row").w(px(200)).h(px(40)).child(div().w(px(20)).h(px(20)).group_hover("row", shown))));
    });
    window.draw(test.app());
    EXPECT_EQ(ui::testing::pixel(platform.last_window()->render(), 10, 10), 0xffffffffu);
    // Over the row, far from the small box: the box still reacts.
    platform.last_window()->simulate_input(MouseMoveEvent{{150, 30}, std::nullopt, {}});
    window.draw_if_dirty(test.app());
    EXPECT_EQ(ui::testing::pixel(platform.last_window()->render(), 10, 10), 0xff0000ffu);
    // Outside the row in both directions, so the box loses its background again.
    platform.last_window()->simulate_input(MouseMoveEvent{{250, 80}, std::nullopt, {}});
    window.draw_if_dirty(test.app());
    EXPECT_EQ(ui::testing::pixel(platform.last_window()->render(), 10, 10), 0xffffffffu);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

class HorizontalScrollTest : public ::testing::Test, protected ui::testing::WindowHarness {};

TEST_F(HorizontalScrollTest, AVerticalWheelScrollsASidewaysOnlyContainerSideways) {
    ScrollHandle tabs;
    open(
        [&](Window&, App&) {
            Div strip = div().id("tabs").w(px(100)).h(px(30)).flex_row().overflow_x_scroll().track_scroll(tabs);
            for (int i = 0; i < 5; ++i) {
                strip.child(div().w(px(60)).h(px(30)).flex_shrink_0());
            }
            return AnyElement(div().size_full().items_start().child(std::move(strip)));
        },
        {300, 100});
    // Five 60 px tabs less the 100 px strip leave 200 px sideways. The tabs are as high as the
    // strip, so there is no vertical room.
    EXPECT_EQ(tabs.max_offset(), (Size<float>{200, 0}));
    // The strip scrolls only sideways, so the vertical 40 px go to x.
    surface().simulate_scroll({50, 15}, {0, -40});
    EXPECT_EQ(tabs.offset(), (Point<float>{-40, 0}));
    // Adds to the earlier movement: -40 - 25 = -65.
    surface().simulate_scroll({50, 15}, {-25, 0});
    EXPECT_EQ(tabs.offset(), (Point<float>{-65, 0})) << "a sideways wheel still works";
}

}  // namespace
}  // namespace ui
