// The themed scrollbar look, the virtual list (rows built only where they show, the count following its rows, the
// thumb moving the list, the owner told once per real move, the edge fades), scroll containers keeping their
// positions per call site, and the fades of a sideways strip.

#include "quorvane/components/ui/scrollbar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ranges>
#include <set>
#include <vector>

#include "pointer_fixture.hpp"

namespace quorvane::components::ui {
namespace {

using namespace std::chrono_literals;
using testing::kDarkTheme;
using testing::kLightTheme;
using testing::same_colour;

// ---- The look.

float lightness(::ui::Hsla c) { return c.l; }

class ThemedStyleTest : public testing::PointerKitTest {};

TEST_F(ThemedStyleTest, ThumbsShadeTheSurfaceTowardsTheTextColourAndFadesTakeTheSurface) {
    // The levels come from mixing the text colour into the background at 18 %, 30 % and 42 % for
    // idle, hover and drag. Light: 243 and 31 differ by 212, so idle is 243 - 0.18 * 212 = 204.84
    // and drag 243 - 0.42 * 212 = 153.96. Dark: 24 and 210 differ by 186, so idle is 24 + 0.18 *
    // 186 = 57.48. A change to the mix or to either theme file's colours needs these numbers
    // worked out again.
    struct Case {
        const char* theme;
        // 0..255 grey levels of the page background's thumbs, worked out by hand from the theme files
        // (#f3f3f3 over #1f1f1f, #181818 under #d2d2d2).
        float idle, hover, drag;
        bool light;
    };
    for (const Case& c :
         {Case{kLightTheme, 204.84f, 179.4f, 153.96f, true}, Case{kDarkTheme, 57.48f, 79.8f, 102.12f, false}}) {
        SCOPED_TRACE(c.theme);
        use_theme(c.theme);
        const theme::Theme& t = active_theme();

        // The style without a named surface has to equal the one for the page background, so a
        // caller on the page may use either.
        const VerticalScrollbarStyle page = themed_style(app());
        const VerticalScrollbarStyle on_background = themed_style_on(t.palette.background, app());
        EXPECT_EQ(page.edge_fade_color, on_background.edge_fade_color);
        EXPECT_EQ(page.thumb_color, on_background.thumb_color);
        // One channel is enough because the background and text colours are pure greys, whose
        // mixes have equal red, green and blue.
        const auto grey = [](::ui::Hsla h) { return h.to_rgba().r * 255; };
        EXPECT_NEAR(grey(page.thumb_color), c.idle, 0.5f);
        EXPECT_NEAR(grey(page.thumb_hover_color), c.hover, 0.5f);
        EXPECT_NEAR(grey(page.thumb_active_color), c.drag, 0.5f);

        // Whatever the surface, the fades are the surface and each livelier state carries more of the text colour:
        // darker on a light theme, lighter on a dark one. Geometry stays the primitives' own.
        for (const ::ui::Rgba base : {t.palette.background, t.surface, t.surface_subtle}) {
            // The same rules are tried on three surfaces, by comparison instead of by fixed
            // numbers, so they hold for whatever colours the theme gives them.
            const VerticalScrollbarStyle s = themed_style_on(base, app());
            ASSERT_TRUE(s.edge_fade_color);
            EXPECT_TRUE(same_colour(*s.edge_fade_color, base));
            // Ordered from the bare surface to the dragged thumb. Comparing neighbours from index
            // 1 on also requires the idle thumb to differ from the surface it lies on.
            const float steps[] = {lightness(base.to_hsla()), lightness(s.thumb_color), lightness(s.thumb_hover_color),
                                   lightness(s.thumb_active_color)};
            for (int i = 1; i < 4; ++i) {
                if (c.light) {
                    EXPECT_LT(steps[i], steps[i - 1]) << i;
                } else {
                    EXPECT_GT(steps[i], steps[i - 1]) << i;
                }
            }
            // A default-constructed style supplies the expected sizes, so a change of the
            // primitives' defaults needs no change here.
            const VerticalScrollbarStyle defaults;
            EXPECT_EQ(s.width, defaults.width);
            EXPECT_EQ(s.inset, defaults.inset);
            EXPECT_EQ(s.min_thumb_height, defaults.min_thumb_height);
            EXPECT_EQ(s.max_thumb_radius, defaults.max_thumb_radius);
        }
    }
}

// ---- The virtual list.

constexpr float kRowHeight = 40;
// The list fills this window, so its height is the viewport height in the sums below and its width
// places the scrollbar strip.
constexpr ::ui::Size<float> kWindow{400, 300};
// The distance beyond the viewport, in pixels, for which the list still builds rows.
constexpr float kOverdraw = 64;

class VirtualListTest : public testing::PointerKitTest {
protected:
    void SetUp() override { use_theme(kDarkTheme); }

    // Fills `rows_` with 0 to count - 1, so each row's value equals its position and `built_` can
    // be read as a set of positions. The view reads `rows_` when it renders, so a test may change
    // the vector and call `frames()` without calling this again.
    void show_rows(std::size_t count) {
        rows_.resize(count);
        std::ranges::copy(std::views::iota(0, static_cast<int>(count)), rows_.begin());
        show(
            [this](::ui::Window& w, ::ui::App& a) {
                auto render = [this](int row, ::ui::Window&, ::ui::App&) {
                    // Records which rows the list asks for; this is how the tests tell building
                    // from merely counting.
                    built_.insert(row);
                    return ::ui::div()
                        .id(::ui::ElementId("row", static_cast<std::uint64_t>(row)))
                        .w_full()
                        .h(::ui::px(kRowHeight));
                };
                // Stays empty when `tell_owner_` is false, which gives the list no callback at
                // all. The flag is read while rendering, so it has to be set before `show_rows`.
                OnListScroll on_scroll;
                if (tell_owner_) {
                    on_scroll = [this](::ui::Window&, ::ui::App&) { ++scrolls_; };
                }
                return ::ui::AnyElement(::ui::div().size_full().flex().child(
                    virtual_list_with_vertical_scrollbar(state_, rows_, render, on_scroll, w, a)));
            },
            kWindow);
        frames();
    }
    // The thumb: the 8 px quad in the strip over the right edge.
    std::optional<::ui::Bounds> thumb() {
        // With a 400 px window the strip starts at x = 388. Requiring a solid background keeps the
        // gradient quads of the edge fades out. Nothing is returned when no thumb is painted,
        // whether it has yet to fade in or there is nothing to scroll.
        auto found = quads([](const ::ui::Quad& q) {
            return q.bounds.size.width == 8 && q.bounds.origin.x >= kWindow.width - 12 &&
                   q.background.kind == ::ui::Background::Kind::solid;
        });
        if (found.empty()) return std::nullopt;
        return found.front().bounds;
    }
    // The offset is zero at the top and negative further down, while `max_offset` is positive. The
    // end of the list is therefore where `offset()` equals `-max_offset()`.
    float offset() { return state_.scroll_px_offset_for_scrollbar().y; }
    float max_offset() { return state_.max_offset_for_scrollbar().height; }
    // Which edge fades were painted, in the page background: (top, bottom).
    std::pair<bool, bool> fades() {
        // A gradient that starts at y = 0 counts as the top fade, and one elsewhere as the bottom
        // fade. With no gradients both stay false.
        bool top = false, bottom = false;
        for (const ::ui::Quad& q : gradients()) {
            EXPECT_TRUE(same_colour(q.background.stops[0].color, active_theme().palette.background));
            (q.bounds.origin.y == 0 ? top : bottom) = true;
        }
        return {top, bottom};
    }
    void drag_thumb_to(float y) {
        // The thumb must already be painted, so tests let the bar fade in with `advance` before
        // their first drag.
        ASSERT_TRUE(thumb());
        const ::ui::Bounds t = *thumb();
        // Grabs the middle of the thumb: 4 px is half its 8 px width. The bounds were copied first
        // because the thumb moves during the drag.
        const ::ui::Point<float> grab{t.origin.x + 4, t.origin.y + t.size.height / 2};
        press(grab);
        // Only y changes, and it may lie outside the window, which is how the tests drag past
        // either end.
        move({grab.x, y}, ::ui::MouseButton::left);
        release({grab.x, y});
    }

    ::ui::ListState state_{0, ::ui::ListAlignment::top, kOverdraw};
    std::vector<int> rows_;
    // A set, so a row built on several frames is recorded once. Tests clear it to see what one
    // action alone caused to be built.
    std::set<int> built_;
    bool tell_owner_ = true;
    int scrolls_ = 0;
};

TEST_F(VirtualListTest, BuildsOnlyTheRowsInViewAndTheOverdraw) {
    show_rows(10000);
    EXPECT_EQ(state_.item_count(), 10000u);
    // The set is ordered, so its first element is the lowest row built and its last the highest.
    // The limit below works out as (300 + 64) / 40 = 9.1, cut to 9, plus one row of slack.
    ASSERT_FALSE(built_.empty());
    EXPECT_EQ(*built_.begin(), 0);
    // 300 px of viewport and 64 px of overdraw below it: rows 0..9 at most, nothing near the other 9,990.
    EXPECT_LE(*built_.rbegin(), static_cast<int>((kWindow.height + kOverdraw) / kRowHeight) + 1);
    EXPECT_TRUE(window().bounds_for_id(::ui::ElementId("row", 0)));
    // The bar lies over the rows and takes no width from them.
    EXPECT_EQ(bounds_of(::ui::ElementId("row", 0)).size.width, kWindow.width) << "rows take the list's width";
    EXPECT_EQ(fades(), (std::pair{false, true})) << "at the top only the bottom edge has rows beyond it";
}

TEST_F(VirtualListTest, TheThumbMovesTheListAndTheOwnerHearsOfRealMovesOnly) {
    show_rows(10000);
    advance(50ms);  // the bar fades in
    ASSERT_TRUE(thumb());
    // In proportion to the content the thumb would be 300 / 400,000 of a 300 px track, well under
    // one pixel, so the minimum height applies.
    EXPECT_EQ(thumb()->size.height, 24) << "the minimum thumb over 400,000 px of rows";

    // Forgets the rows of the first render, so that the check for skipped rows sees what the jump
    // built.
    built_.clear();
    drag_thumb_to(kWindow.height + 200);  // past the end: clamped
    EXPECT_FLOAT_EQ(offset(), -max_offset());
    // 10,000 rows of 40 px make 400,000 px; less the 300 px viewport, that leaves 399,700 px to
    // scroll.
    EXPECT_FLOAT_EQ(max_offset(), 10000 * kRowHeight - kWindow.height);
    const auto [first, end] = state_.rendered_range();
    // The end of the range is exclusive, so 10,000 means that row 9,999 is rendered. The first row
    // may be at the lowest 9,999 - 9 - 1 = 9,989.
    EXPECT_EQ(end, 10000u);
    EXPECT_GE(first, 9999 - static_cast<std::size_t>((kWindow.height + kOverdraw) / kRowHeight) - 1);
    EXPECT_EQ(std::ranges::count_if(built_, [](int row) { return row > 100 && row < 9900; }), 0)
        << "the jump builds the rows at the end, not the ones it passed";
    EXPECT_TRUE(window().bounds_for_id(::ui::ElementId("row", 9999)));
    EXPECT_EQ(fades(), (std::pair{true, false}));
    // One drag may report several moves on its way, so the total is kept for comparison and no
    // exact number is expected.
    const int after_first_drag = scrolls_;
    EXPECT_GE(after_first_drag, 1);

    // Dragging on past the end moves nothing, so the owner hears nothing.
    drag_thumb_to(kWindow.height + 400);
    EXPECT_EQ(scrolls_, after_first_drag);

    // Above the window's top edge, so the position is clamped at the start. The comparisons below
    // are exact: no fraction of a pixel may remain from the way back.
    drag_thumb_to(-500);
    EXPECT_EQ(state_.scroll_px_offset_for_scrollbar(), (::ui::Point<float>{0, 0})) << "the very top";
    EXPECT_EQ(state_.logical_scroll_top(), (::ui::ListOffset{0, 0}));
    EXPECT_GT(scrolls_, after_first_drag);
    EXPECT_TRUE(window().bounds_for_id(::ui::ElementId("row", 0)));

    drag_thumb_to(kWindow.height / 2);
    EXPECT_EQ(fades(), (std::pair{true, true})) << "in the middle both edges have rows beyond them";
}

TEST_F(VirtualListTest, AWheelScrollIsReportedAfterTheEventAndAWheelAtTheTopIsNot) {
    show_rows(10000);
    // A positive wheel distance scrolls towards the top. The list is there already, so nothing
    // moves and nothing is reported.
    wheel({100, 100}, 40);  // towards the top, where it already is
    EXPECT_EQ(scrolls_, 0);
    wheel({100, 100}, -120);
    // The wheel distance becomes the offset one to one, and that single event makes a single
    // report.
    EXPECT_FLOAT_EQ(offset(), -120);
    EXPECT_EQ(scrolls_, 1);
}

TEST_F(VirtualListTest, WithoutAnOwnerCallbackScrollingStillWorks) {
    // Has to come before `show_rows`, whose first render decides whether a callback is passed.
    tell_owner_ = false;
    show_rows(10000);
    wheel({100, 100}, -80);
    EXPECT_FLOAT_EQ(offset(), -80);
    EXPECT_EQ(scrolls_, 0);
}

TEST_F(VirtualListTest, TheCountFollowsTheRowsOnTheSameRender) {
    show_rows(10000);
    advance(50ms);
    // Starts from the middle of the long list, so that the shrink below also leaves the old scroll
    // position far beyond the new end.
    drag_thumb_to(kWindow.height / 2);
    // The vector is replaced without telling the list state. The next render has to take the new
    // count before it asks for rows, or it would ask for positions that no longer exist.
    rows_ = {0, 1, 2};  // a filter left three rows
    built_.clear();
    frames();
    EXPECT_EQ(state_.item_count(), 3u);
    EXPECT_EQ(built_, (std::set<int>{0, 1, 2})) << "no row beyond the new end is asked for";
    // Three rows are 120 px high and fit in the 300 px viewport, so no edge has content beyond it.
    EXPECT_EQ(fades(), (std::pair{false, false}));
}

TEST_F(VirtualListTest, AnEmptyListHasNothingToScroll) {
    show_rows(0);
    // Waits as long as the tests in which the thumb does appear, so its absence is not just the
    // time before it fades in.
    advance(50ms);
    EXPECT_EQ(state_.item_count(), 0u);
    EXPECT_TRUE(built_.empty());
    EXPECT_FALSE(thumb());
    EXPECT_EQ(fades(), (std::pair{false, false}));
    EXPECT_FLOAT_EQ(offset(), 0);
}

TEST_F(VirtualListTest, ARangeServesCallersThatWorkByPosition) {
    std::vector<std::size_t> seen;
    show(
        [&](::ui::Window& w, ::ui::App& a) {
            // Passes a range of numbers in place of stored rows. The renderer is given the range's
            // own values, 100 to 104, not positions counted from zero, while the item count is the
            // length of the range.
            return ::ui::AnyElement(::ui::div().size_full().flex().child(virtual_list_with_vertical_scrollbar(
                state_, std::views::iota(std::size_t{100}, std::size_t{105}),
                [&](std::size_t position, ::ui::Window&, ::ui::App&) {
                    seen.push_back(position);
                    return ::ui::div().h(::ui::px(kRowHeight));
                },
                {}, w, a)));
        },
        kWindow);
    frames();
    EXPECT_EQ(state_.item_count(), 5u);
    // Several frames may build the same row, so repeats are dropped before comparing. `unique`
    // removes only adjacent repeats, hence the sort; it returns the leftover tail, whose start is
    // where the erase begins.
    std::ranges::sort(seen);
    seen.erase(std::ranges::unique(seen).begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::size_t>{100, 101, 102, 103, 104}));
}

// ---- Scroll containers.

class OverflowTest : public testing::PointerKitTest {
protected:
    void SetUp() override { use_theme(kLightTheme); }
};

// Two call sites: each keeps its own position.
::ui::AnyElement column(const char* content_id, ::ui::Window& w, ::ui::App& a, bool first) {
    ::ui::Div box =
        ::ui::div().w(::ui::px(150)).h(::ui::px(200)).child(::ui::div().id(content_id).w_full().h(::ui::px(1000)));
    // The two branches look alike but must stay separate calls: the position is kept per call
    // site, so folding them into one would make both columns share a single position.
    return first ? ThemedScrollbarExt::overflow_y_scrollbar(std::move(box), w, a)
                 : ThemedScrollbarExt::overflow_y_scrollbar(std::move(box), w, a);
}

TEST_F(OverflowTest, ContainersFromDifferentCallSitesKeepTheirOwnPositions) {
    show([](::ui::Window& w, ::ui::App& a) {
        // The columns are 150 px wide and stand side by side, so the wheel at x = 50 meets the
        // left one and at x = 200 the right one. Each holds 1,000 px of content in a 200 px box,
        // which leaves ample room for both scrolls.
        return ::ui::AnyElement(::ui::div()
                                    .size_full()
                                    .flex_row()
                                    .items_start()
                                    .child(column("left", w, a, true))
                                    .child(column("right", w, a, false)));
    });
    frames();
    wheel({50, 100}, -100);
    frames();
    // The scroll position is read from where the content lies: scrolled down by 100 px, its top
    // edge is 100 px above the container's.
    EXPECT_FLOAT_EQ(bounds_of("left").origin.y, -100);
    EXPECT_FLOAT_EQ(bounds_of("right").origin.y, 0);
    wheel({200, 100}, -30);
    frames();
    // Checked again after the other column has scrolled, to show that the second wheel event left
    // this position alone.
    EXPECT_FLOAT_EQ(bounds_of("left").origin.y, -100);
    EXPECT_FLOAT_EQ(bounds_of("right").origin.y, -30);
    // Scrolled from the top, both edges of the left one fade, in the page colour.
    const auto in_left = quads([&](const ::ui::Quad& q) {
        // The left column ends at x = 150, so this leaves out the fades of the right one.
        return q.background.kind == ::ui::Background::Kind::linear_gradient && q.bounds.origin.x < 150;
    });
    ASSERT_EQ(in_left.size(), 2u);
    EXPECT_TRUE(same_colour(in_left[0].background.stops[0].color, active_theme().palette.background));
}

// ---- Sideways strips.

class HorizontalFadeTest : public testing::PointerKitTest {
protected:
    void SetUp() override { use_theme(kLightTheme); }
    // A 300 px strip holding `content` px, scrolled by `scrolled` px; the fades painted: (left, right).
    std::pair<bool, bool> fades_for(float content, float scrolled) {
        ::ui::ScrollHandle handle;
        // The updater and both fades share this one object: the updater brings in the scroll
        // handle's state, from which the fades tell whether content lies beyond their edge.
        auto metrics = std::make_shared<HorizontalScrollMetrics>();
        const ::ui::Hsla colour = active_theme().palette.background.to_hsla();
        show([&](::ui::Window&, ::ui::App&) {
            return ::ui::AnyElement(
                ::ui::div()
                    .relative()
                    .w(::ui::px(300))
                    .h(::ui::px(32))
                    .child(
                        ::ui::div().id("strip").size_full().flex_row().overflow_x_scroll().track_scroll(handle).child(
                            ::ui::div().flex_none().w(::ui::px(content)).h_full()))
                    .child(horizontal_metrics_updater(handle, metrics))
                    .child(horizontal_scroll_fade(false, colour, metrics))
                    .child(horizontal_scroll_fade(true, colour, metrics)));
        });
        // The strip is laid out once before the offset is set, and the frames after that bring the
        // new position into the metrics and the fades.
        frames();
        handle.set_offset({-scrolled, 0});
        frames();
        // Offsets are negative when scrolled to the right and limited to what overflows 300 px:
        // content of 800 allows up to 500, and content of 200 allows none because the difference
        // is cut off at zero.
        EXPECT_FLOAT_EQ(metrics->offset, -std::min(scrolled, std::max(content - 300, 0.0f)));
        bool left = false, right = false;
        for (const ::ui::Quad& q : gradients()) {
            EXPECT_EQ(q.bounds.size.width, 24);
            EXPECT_EQ(q.background.stops[0].color, colour) << "the colour itself at the outer edge";
            // Each fade runs from the full colour at the strip's edge to transparent at 65 % of
            // its width, which is 15.6 of its 24 px; the rest covers nothing.
            EXPECT_EQ(q.background.stops[1].color.a, 0);
            EXPECT_FLOAT_EQ(q.background.stops[1].position, 0.65f);
            if (q.bounds.origin.x == 0) {
                EXPECT_EQ(q.background.angle, 90);
                left = true;
            } else {
                // The right fade starts at 300 - 24 = 276. Its angle is opposite to the left
                // one's, so that the first stop, the full colour, lies at the outer edge on both
                // sides.
                EXPECT_EQ(q.bounds.origin.x, 276);
                EXPECT_EQ(q.background.angle, 270);
                right = true;
            }
        }
        return {left, right};
    }
};

TEST_F(HorizontalFadeTest, FadesShowOnlyWhereContentLiesBeyondTheEdge) {
    struct Case {
        const char* what;
        float content, scrolled;
        std::pair<bool, bool> fades;
    };
    // The strip is 300 px wide. Content of 200 fits, so neither side fades; content of 800 can
    // scroll by 500, so 0 is the left end, 500 the right end, and 200 has content beyond both
    // edges.
    for (const Case& c :
         {Case{"content that fits", 200, 0, {false, false}}, Case{"at the left end", 800, 0, {false, true}},
          Case{"at the right end", 800, 500, {true, false}}, Case{"in between", 800, 200, {true, true}}}) {
        EXPECT_EQ(fades_for(c.content, c.scrolled), c.fades) << c.what;
    }
}

}  // namespace
}  // namespace quorvane::components::ui
