// Virtual lists: only the rows in view plus overdraw are built; wheel scrolling with propagation at the ends;
// measured heights and the scrollbar conversions; splice, reset and reveal; bottom alignment; and the uniform
// list over a scroll handle with least-movement scroll_to_item.

#include "ui_framework/elements/list.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/overlay.hpp"
#include "ui_framework/elements/uniform_list.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"

namespace ui {
namespace {

class ListTest : public ::testing::Test {
protected:
    void SetUp() override { ui::testing::ensure_gui_application(); }

    // The list `make_list_` builds, 100 px high at the window's top-left, inside a page that counts the wheel
    // events reaching it.
    void open() {
        WindowOptions options;
        options.bounds.size = {200, 300};
        options.client_side_decorations = false;
        window_ =
            std::make_unique<Window>(app(), platform_, platform_.open_window(options), options, [this](Window&, App&) {
                return AnyElement(
                    div()
                        .size_full()
                        .items_start()
                        .on_scroll_wheel([this](const ScrollWheelEvent&, Window&, App&) { ++page_wheel_events_; })
                        .child(div().w(px(100)).h(px(100)).child(make_list_())));
            });
        window_->draw(app());
    }
    void wheel(float dy) {
        platform_.last_window()->simulate_scroll({50, 50}, {0, dy});
        window_->draw_if_dirty(app());
    }
    App& app() { return test_.app(); }

    TestApp test_;
    TestPlatform platform_;
    std::unique_ptr<Window> window_;
    std::function<AnyElement()> make_list_;
    int page_wheel_events_ = 0;
};

TEST_F(ListTest, BuildsOnlyTheRowsInViewPlusOverdrawAndScrollsByWheel) {
    ListState state(1000, ListAlignment::top, 40);
    std::vector<std::size_t> built;
    int scroll_events = 0;
    state.set_scroll_handler([&](const ListScrollEvent& e, Window&, App&) {
        ++scroll_events;
        EXPECT_EQ(e.count, 1000u);
    });
    make_list_ = [&] {
        built.clear();
        return AnyElement(list(state, [&](std::size_t i, Window&, App&) {
                              built.push_back(i);
                              return AnyElement(div().id(ElementId("row", i)).h(px(20)));
                          }).size_full());
    };
    open();
    // 100 px of viewport and 40 px of overdraw below: rows 0..6.
    EXPECT_EQ(state.rendered_range(), (std::pair<std::size_t, std::size_t>{0, 7}));
    EXPECT_EQ(built.size(), 7u);
    wheel(-50);
    EXPECT_EQ(state.logical_scroll_top(), (ListOffset{2, 10}));
    EXPECT_EQ(state.rendered_range(), (std::pair<std::size_t, std::size_t>{0, 10})) << "40 px of overdraw above";
    EXPECT_EQ(state.bounds_for_item(2), (Bounds{{0, -10}, {100, 20}}));
    EXPECT_EQ(window_->bounds_for_id(ElementId("row", 3))->top(), 10);
    EXPECT_EQ(scroll_events, 1);
    EXPECT_EQ(page_wheel_events_, 0);
    EXPECT_EQ(state.scroll_px_offset_for_scrollbar(), (Point<float>{0, -50}));
    EXPECT_EQ(state.max_offset_for_scrollbar(), (Size<float>{0, 19900}));

    wheel(-100000);
    EXPECT_EQ(state.logical_scroll_top(), (ListOffset{995, 0}));
    EXPECT_EQ(state.rendered_range().second, 1000u);
    wheel(-10);
    EXPECT_EQ(page_wheel_events_, 1) << "at the end the wheel goes on to the page";
    wheel(100000);
    EXPECT_EQ(state.logical_scroll_top(), (ListOffset{0, 0}));
    wheel(10);
    EXPECT_EQ(page_wheel_events_, 2) << "and at the top too";
}

TEST_F(ListTest, RowsAreDrawnWhereTheListIsWhenSomethingMovedIt) {
    // A list in an overlay moved away from where its layout put it (as a dialog's list is): each row is drawn
    // inside the list, where the list reports it, not displaced by the overlay's move a second time.
    ListState state(5, ListAlignment::top, 0);
    bool uniform = false;
    auto rows = [&]() -> AnyElement {
        if (uniform) {
            return AnyElement(uniform_list("moved", 5, [](std::size_t start, std::size_t end, Window&, App&) {
                                  std::vector<AnyElement> built;
                                  for (std::size_t i = start; i < end; ++i) {
                                      built.emplace_back(div().id(ElementId("row", i)).h(px(20)));
                                  }
                                  return built;
                              }).size_full());
        }
        return AnyElement(list(state, [](std::size_t i, Window&, App&) {
                              return AnyElement(div().id(ElementId("row", i)).h(px(20)));
                          }).size_full());
    };
    make_list_ = [&] {
        return AnyElement(div()
                              .flex()
                              .child(div().w(px(40)).h(px(10)))
                              .child(deferred(AnyElement(anchored()
                                                             .position({60, 70})
                                                             .anchor(Anchor::top_left)
                                                             .child(div().w(px(80)).h(px(60)).child(rows()))))));
    };
    open();
    EXPECT_EQ(state.viewport_bounds().origin, (Point<float>{60, 70}));
    for (std::size_t row : {0u, 2u}) {
        const Point<float> want{60, 70 + 20.0f * static_cast<float>(row)};
        EXPECT_EQ(state.bounds_for_item(row)->origin, want) << row;
        EXPECT_EQ(window_->bounds_for_id(ElementId("row", row))->origin, want) << row << ": drawn where reported";
    }
    uniform = true;
    open();
    for (std::size_t row : {0u, 2u}) {
        const Point<float> want{60, 70 + 20.0f * static_cast<float>(row)};
        EXPECT_EQ(window_->bounds_for_id(ElementId("row", row))->origin, want) << row << " of the uniform list";
    }
}

TEST_F(ListTest, MeasuredHeightsDriveTheScrollbarConversions) {
    // Rows of 10, 20 and 30 px in turn.
    ListState state(30, ListAlignment::top, 0);
    make_list_ = [&] {
        return AnyElement(list(state, [](std::size_t i, Window&, App&) {
                              return AnyElement(div().h(px(10.0f + 10.0f * static_cast<float>(i % 3))));
                          }).size_full());
    };
    open();
    // Rows 0..5 measured (10+20+30+10+20+30 = 120 px cover the 100 px viewport): average 20 for the other 24.
    EXPECT_FLOAT_EQ(state.total_height(), 120 + 24 * 20);
    state.set_offset_from_scrollbar({0, -35});
    EXPECT_EQ(state.logical_scroll_top(), (ListOffset{2, 5}));
    window_->draw(app());
    EXPECT_EQ(state.scroll_px_offset_for_scrollbar(), (Point<float>{0, -35}));
    state.set_offset_from_scrollbar({0, 10});
    EXPECT_EQ(state.logical_scroll_top(), (ListOffset{0, 0})) << "clamped at the top";

    // Reveal below: the row's bottom at the viewport's bottom.
    state.scroll_to_reveal_item(8);  // rows 0..8 end at 10+20+30+10+20+30+10+20+30 = 180
    window_->draw(app());
    EXPECT_FLOAT_EQ(state.bounds_for_item(8)->bottom(), 100);
    // Reveal above: the row's top at the viewport's top.
    state.scroll_to_reveal_item(1);
    window_->draw(app());
    EXPECT_EQ(state.logical_scroll_top(), (ListOffset{1, 0}));
    // Already visible: nothing moves.
    state.scroll_to_reveal_item(2);
    window_->draw(app());
    EXPECT_EQ(state.logical_scroll_top(), (ListOffset{1, 0}));
}

TEST_F(ListTest, SpliceKeepsThePositionAndResetGoesBackToTheTop) {
    ListState state(100, ListAlignment::top, 0);
    make_list_ = [&] {
        return AnyElement(
            list(state, [](std::size_t, Window&, App&) { return AnyElement(div().h(px(20))); }).size_full());
    };
    open();
    state.scroll_to({50, 5});
    state.splice(0, 10, 0);  // ten rows above go
    EXPECT_EQ(state.logical_scroll_top(), (ListOffset{40, 5}));
    state.splice(60, 100, 5);  // rows below change
    EXPECT_EQ(state.logical_scroll_top(), (ListOffset{40, 5}));
    EXPECT_EQ(state.item_count(), 65u);
    state.splice(38, 45, 2);  // the row showing is replaced: its start becomes the top
    EXPECT_EQ(state.logical_scroll_top(), (ListOffset{38, 0}));
    state.reset(5);
    EXPECT_EQ(state.logical_scroll_top(), (ListOffset{0, 0}));
    window_->draw(app());
    EXPECT_EQ(state.bounds_for_item(0)->top(), 0) << "few rows start at the top";
    EXPECT_FLOAT_EQ(state.total_height(), 100);
}

TEST_F(ListTest, BottomAlignedListsSitAtTheBottomAndFollowNewRows) {
    ListState state(3, ListAlignment::bottom, 0);
    make_list_ = [&] {
        return AnyElement(
            list(state, [](std::size_t, Window&, App&) { return AnyElement(div().h(px(20))); }).size_full());
    };
    open();
    EXPECT_EQ(state.bounds_for_item(0)->top(), 40);
    EXPECT_EQ(state.bounds_for_item(2)->bottom(), 100);
    state.splice(3, 3, 10);  // rows appended while at the end
    window_->draw(app());
    EXPECT_EQ(state.bounds_for_item(12)->bottom(), 100) << "the newest row stays in view";
    EXPECT_EQ(state.logical_scroll_top(), (ListOffset{8, 0}));
}

TEST_F(ListTest, UniformListBuildsTheVisibleRangeAndRevealsWithTheLeastMovement) {
    ScrollHandle handle;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    make_list_ = [&] {
        return AnyElement(uniform_list("completions", 1000,
                                       [&](std::size_t start, std::size_t end, Window&, App&) {
                                           ranges.emplace_back(start, end);
                                           std::vector<AnyElement> rows;
                                           for (std::size_t i = start; i < end; ++i) {
                                               rows.emplace_back(div().id(ElementId("row", i)).h(px(20)));
                                           }
                                           return rows;
                                       })
                              .track_scroll(handle)
                              .size_full());
    };
    open();
    EXPECT_EQ(ranges.back(), (std::pair<std::size_t, std::size_t>{0, 5}));
    EXPECT_EQ(handle.max_offset(), (Size<float>{0, 19900}));
    wheel(-30);
    EXPECT_EQ(handle.offset(), (Point<float>{0, -30}));
    EXPECT_EQ(ranges.back(), (std::pair<std::size_t, std::size_t>{1, 7}));
    EXPECT_EQ(window_->bounds_for_id(ElementId("row", 2))->top(), 10);
    struct Reveal {
        std::size_t item;
        float want_offset;
    };
    const Reveal reveals[] = {
        {3, -30},    // visible (60..80 within 30..130): no movement
        {50, -920},  // below: its bottom (1020) at the viewport's bottom
        {47, -920},  // visible now
        {10, -200},  // above: its top at the viewport's top
    };
    for (const Reveal& r : reveals) {
        handle.scroll_to_item(r.item);
        window_->draw(app());
        EXPECT_EQ(handle.offset().y, r.want_offset) << r.item;
    }
    EXPECT_EQ(handle.bounds_for_item(10), (Bounds{{0, 0}, {100, 20}}));
    EXPECT_EQ(handle.item_count(), 1000u);
}

}  // namespace
}  // namespace ui
