// The switch: its change counter, its size and thumb positions, the animations that a change of the shown value
// starts (and only such a change), clicks with and without a listener, and the focus look.

#include "quorvane/components/ui/toggle.hpp"

#include <chrono>
#include <optional>
#include <vector>

#include "kit_fixture.hpp"
#include "ui_framework/elements/div.hpp"

namespace quorvane::components::ui {
namespace {

using std::chrono::milliseconds;
using testing::KitTest;
using testing::near;

// Tests the switch as a plain state function and as a drawn control, read through the quads,
// cursor and automation entry of the last frame. The fixture plays the owner: the builder passes
// `on` at each draw, and clicks are only recorded in `requested`, so the shown value changes only
// when a test writes `on`. Animation tests draw the starting value with show(), draw the change
// with set() while the clock stands still, and then use advance() to reach a chosen point of the
// 140 ms run. Track and thumb are recognised by their painted sizes.
TEST(ToggleCounterTest, OnlyAChangeOfTheShownValueCounts) {
    struct Case {
        const char* name;
        std::optional<ToggleAnimState> previous;
        bool is_on;
        std::uint64_t changes;
    };
    // Without a previous state the count starts at 0 whichever value is shown. After that it grows
    // by one when the value differs, as from 6 to 7, and is carried over when it does not.
    const Case cases[] = {
        {"first draw, off", std::nullopt, false, 0},
        {"first draw, on", std::nullopt, true, 0},
        {"same value again", ToggleAnimState{true, 0}, true, 0},
        {"turned off", ToggleAnimState{true, 0}, false, 1},
        {"turned on after several", ToggleAnimState{false, 6}, true, 7},
        {"unchanged after several", ToggleAnimState{false, 6}, false, 6},
    };
    for (const Case& c : cases) {
        const ToggleAnimState next = next_toggle_state(c.previous, c.is_on);
        EXPECT_EQ(next.shown, c.is_on) << c.name;
        EXPECT_EQ(next.changes, c.changes) << c.name;
    }
}

class ToggleTest : public KitTest {
protected:
    // With `listening` false the switch gets no handler. The row around it counts the clicks that
    // the switch lets through.
    void show(bool listening = true) {
        KitTest::show(
            [this, listening](::ui::Window&, ::ui::App&) {
                Toggle toggle(::ui::ElementId("ssh-agent"), on);
                if (listening) {
                    toggle.on_change([this](bool value, ::ui::Window&, ::ui::App&) { requested.push_back(value); });
                }
                return ::ui::AnyElement(
                    ::ui::div()
                        .id("row")
                        .size_full()
                        .items_start()
                        .padding(::ui::px(10))
                        .on_click([this](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App&) { ++row_clicks; })
                        .child(std::move(toggle)));
            },
            {200, 100});
    }
    // Redraws without moving the clock, so what is read next is the run at 0 ms.
    void set(bool value) {
        on = value;
        window().refresh();
        frames(1);
    }
    // Sizes are matched exactly and tell the parts apart: 36 by 20 is the track, 12 by 12 the
    // thumb, 42 by 26 the outer frame and 46 by 30 the focus ring. track() and thumb_offset() call
    // value() on the result, which throws when the part was not painted.
    std::optional<::ui::Quad> sized(float w, float h) const {
        for (const ::ui::Quad& q : quads()) {
            if (q.bounds.size.width == w && q.bounds.size.height == h) return q;
        }
        return std::nullopt;
    }
    ::ui::Quad track() const { return sized(36, 20).value(); }
    // The thumb's distance from the track's inner left edge (inside its 1 px border).
    float thumb_offset() const { return sized(12, 12).value().bounds.origin.x - track().bounds.origin.x - 1; }
    ::ui::Point<float> centre() { return entry("ssh-agent")->bounds.center(); }

    bool on = false;
    // The values asked for by clicks, oldest first; they are not copied into `on`.
    std::vector<bool> requested;
    int row_clicks = 0;
};

TEST_F(ToggleTest, MeasuresFortyTwoByTwentySixWithTheThumbInsideTheTrack) {
    // Each round opens a new window, so the on state is a first draw too and its thumb is already
    // at rest.
    for (bool value : {false, true}) {
        on = value;
        show();
        const ::ui::Bounds whole = entry("ssh-agent")->bounds;
        // The 36 by 20 track plus 3 px on each side gives 42 by 26.
        EXPECT_EQ(whole.size.width, 42);
        EXPECT_EQ(whole.size.height, 26);
        EXPECT_EQ(track().bounds.origin.x - whole.origin.x, 3) << "1 px padding and a 2 px border";
        EXPECT_EQ(sized(12, 12)->bounds.origin.y - track().bounds.origin.y - 1, 3) << "centred in the 18 px";
        // Inside its border the track is 34 px wide, so a 12 px thumb at offset 20 leaves 2 px on
        // the right, mirroring the 2 px on the left when off.
        EXPECT_EQ(thumb_offset(), value ? 20 : 2);
    }
}

TEST_F(ToggleTest, TheFirstDrawNeverAnimates) {
    on = true;
    show();
    const theme::Theme& t = active_theme();
    EXPECT_EQ(thumb_offset(), 20) << "at the on offset from the first frame, not sliding in";
    EXPECT_TRUE(near(track().background.solid, t.palette.blue.to_hsla().with_alpha(0.24f)));
    EXPECT_TRUE(near(track().border_color, t.palette.blue.to_hsla().with_alpha(0.22f)));
    EXPECT_TRUE(near(sized(12, 12)->background.solid, t.palette.foreground));
    EXPECT_EQ(sized(12, 12)->opacity, 1);
    // A run started by the first draw would be half-way through its time by now, so the offset is
    // read again.
    advance(milliseconds(70));
    EXPECT_EQ(thumb_offset(), 20);
}

TEST_F(ToggleTest, AChangeSlidesTheThumbAndBlendsTheTrackOver140Milliseconds) {
    on = true;
    show();
    const theme::Theme& t = active_theme();
    set(false);
    EXPECT_EQ(thumb_offset(), 20) << "starts from the on state";
    EXPECT_TRUE(near(track().background.solid, t.palette.blue.to_hsla().with_alpha(0.24f)));
    // Unlike offset and colours, the opacity is not blended: it is already lower at 0 ms.
    EXPECT_LT(sized(12, 12)->opacity, 1) << "the opacity switches at once";

    // Half of the 140 ms puts the thumb at 20 - 0.96875 * 18 = 2.5625 px, already close to the off
    // offset of 2.
    advance(milliseconds(70));
    // Eased: 1 - (1 - 0.5)^5 = 0.96875 of the way.
    EXPECT_NEAR(thumb_offset(), 20 + 0.96875f * (2 - 20), 0.05f);
    const ::ui::Rgba from = {t.palette.blue.r, t.palette.blue.g, t.palette.blue.b, 0.24f};
    const ::ui::Rgba to = t.border;
    // The weights add up to 1, and the blend is made on red, green, blue and alpha rather than on
    // hue, saturation and lightness.
    auto mixed = [](float a, float b) { return 0.03125f * a + 0.96875f * b; };
    const ::ui::Rgba halfway{mixed(from.r, to.r), mixed(from.g, to.g), mixed(from.b, to.b), mixed(from.a, to.a)};
    // Two steps per channel instead of the default one leave room for rounding in the blend.
    EXPECT_TRUE(near(track().background.solid, halfway, 2));

    // This completes the 140 ms, so the end values are compared without the leeway of the half-way
    // point.
    advance(milliseconds(70));
    EXPECT_EQ(thumb_offset(), 2);
    EXPECT_TRUE(near(track().background.solid, t.border));
    EXPECT_TRUE(near(track().border_color, t.border_strong));
    EXPECT_FLOAT_EQ(sized(12, 12)->opacity, 0.5f);
}

TEST_F(ToggleTest, ASecondChangeStartsAFreshRunFromTheOtherState) {
    on = true;
    show();
    set(false);
    // A quarter of the run: 1 - 0.75^5 is about 0.76 of the way, which puts the thumb near 6.3 px,
    // well below the 19 checked next.
    advance(milliseconds(35));
    ASSERT_LT(thumb_offset(), 19) << "the first run is under way";
    set(true);
    EXPECT_EQ(thumb_offset(), 2) << "from the off offset, not from the middle of the first run";
    // The second run takes its full 140 ms, counted from the second change and not from the first.
    advance(milliseconds(140));
    EXPECT_EQ(thumb_offset(), 20);
}

TEST_F(ToggleTest, AClickReportsTheNegationAndChangesNothingItself) {
    on = true;
    show();
    surface().simulate_click(centre());
    frames();
    // Exactly one report, carrying the opposite of the value shown.
    EXPECT_EQ(requested, std::vector<bool>{false});
    EXPECT_EQ(row_clicks, 0) << "the click stops at the switch";
    EXPECT_EQ(thumb_offset(), 20) << "the owner kept the value: nothing moves";
    // Time has to pass before this proves anything, since a run begun by the click would still
    // stand at its starting offset at 0 ms.
    advance(milliseconds(70));
    EXPECT_EQ(thumb_offset(), 20);
}

TEST_F(ToggleTest, WithoutAListenerAClickIsNotTheSwitchs) {
    show(false);
    surface().simulate_click(centre());
    frames();
    EXPECT_TRUE(requested.empty());
    EXPECT_EQ(row_clicks, 1) << "no handler of its own: the click goes on to the row";
    // `on` is still false from the fixture, so the thumb rests at the off offset.
    EXPECT_EQ(thumb_offset(), 2);
}

TEST_F(ToggleTest, FocusChangesColoursOnly) {
    show();
    const ::ui::Bounds before = entry("ssh-agent")->bounds;
    window().focus_next();
    frames();
    ASSERT_TRUE(entry("ssh-agent")->focused);
    EXPECT_EQ(entry("ssh-agent")->bounds, before);
    // The 2 px border is part of the 3 px inset even without focus, so focus can recolour it
    // without shifting the track.
    const auto frame = sized(42, 26);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(near(frame->border_color, active_theme().focus_ring));
    EXPECT_EQ(frame->border_widths.top, 2);
    // 2 px more than the 42 by 26 frame on each side. The ring is painted outside the element's
    // bounds, which is why they stay equal above.
    EXPECT_TRUE(sized(46, 30)) << "the ring outside the border";
}

TEST_F(ToggleTest, ThePointingHandFollowsThePreference) {
    for (bool preference : {false, true}) {
        change_appearance([&](auto& appearance) { appearance.use_pointer_cursor = preference; });
        show();
        // This point lies in the row's 10 px padding, off the switch, so the next move is the one
        // that enters it.
        surface().simulate_mouse_move({1, 1});
        frames();
        surface().simulate_mouse_move(centre());
        frames();
        EXPECT_EQ(surface().cursor(), preference ? ::ui::Cursor::pointing_hand : ::ui::Cursor::arrow) << preference;
    }
}

TEST_F(ToggleTest, ColoursComeFromTheThemeAtEachDraw) {
    on = false;
    show();
    // The fixture starts with the dark theme, so beginning with the light one makes each round a
    // real change in a window that stays open.
    for (const char* name : {testing::kLightTheme, testing::kDarkTheme}) {
        use_theme(name);
        frames();
        EXPECT_TRUE(near(track().background.solid, active_theme().border)) << name;
        EXPECT_TRUE(near(track().border_color, active_theme().border_strong)) << name;
    }
}

}  // namespace
}  // namespace quorvane::components::ui
