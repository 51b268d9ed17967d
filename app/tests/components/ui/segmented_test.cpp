// The segmented look over a tab switcher: track and segment colours from the theme of the render, the pointing hand
// on the other segments only and only with the preference on, and earlier segment styles kept underneath.

#include "quorvane/components/ui/segmented.hpp"

#include "kit_fixture.hpp"
#include "ui_framework/elements/div.hpp"

namespace quorvane::components::ui {
namespace {

using testing::KitTest;
using testing::near;
using ui_primitives::tab_switcher::TabSwitcher;

// Draws a tab switcher over two values in a 300 px box and judges it by the quads, glyph runs,
// bounds and cursor of the last frame. The root builder runs at each draw and reads the fixture's
// `mode`, which the switcher's change listener writes, so a click shows as a new selection from
// the next frame on. The tests set theme, preference or pointer position and then draw with show()
// or frames() before reading anything back. Segments are found through the automation ids
// `tab-switcher-0` and `tab-switcher-1`.
enum class KeyDialogMode { Generate, Import };

class SegmentedTest : public KitTest {
protected:
    // `earlier` is captured by value because the builder outlives this call and runs again at each
    // redraw. An empty function leaves the switcher without a tab style set beforehand.
    void show(::ui::StyleFunction earlier = {}) {
        KitTest::show(
            [this, earlier](::ui::Window&, ::ui::App& app) {
                TabSwitcher<KeyDialogMode> switcher;
                switcher.w_full()
                    .tab("Generate", KeyDialogMode::Generate)
                    .tab("Import", KeyDialogMode::Import)
                    .selected(mode);
                switcher.on_change([this](const KeyDialogMode& m, ::ui::Window&, ::ui::App&) { mode = m; });
                if (earlier) switcher.tab_style(earlier);
                return ::ui::AnyElement(::ui::div()
                                            .size_full()
                                            .padding(::ui::px(10))
                                            .items_start()
                                            .child(::ui::div()
                                                       .id("track")
                                                       .w(::ui::px(300))
                                                       .child(TabSwitcherExt::segmented(std::move(switcher), app))));
            },
            {400, 100});
    }
    ::ui::Bounds segment(int i) { return entry(::ui::ElementId("tab-switcher-" + std::to_string(i)))->bounds; }
    // Bounds are compared exactly, so nullopt means that no quad was painted with the very
    // rectangle the automation tree reports for the segment.
    std::optional<::ui::Quad> quad_at(const ::ui::Bounds& b) {
        for (const ::ui::Quad& q : quads()) {
            if (q.bounds == b) return q;
        }
        return std::nullopt;
    }
    KeyDialogMode mode = KeyDialogMode::Generate;
};

TEST_F(SegmentedTest, TrackAndSegmentsTakeTheColoursOfTheCurrentTheme) {
    show();
    // The window stays open while the theme changes, so colours kept from an earlier draw would
    // fail in the second round.
    for (const char* name : {testing::kDarkTheme, testing::kLightTheme}) {
        SCOPED_TRACE(std::string(name));
        use_theme(name);
        frames();
        const theme::Theme& t = active_theme();
        const auto track = quad_filled(t.hover.to_hsla());
        ASSERT_TRUE(track);
        EXPECT_EQ(track->corner_radii.top_left, 8);
        const auto selected = quad_at(segment(0));
        ASSERT_TRUE(selected);
        EXPECT_TRUE(near(selected->background.solid, t.palette.background));
        EXPECT_EQ(selected->corner_radii.top_left, 6);
        EXPECT_FALSE(quad_at(segment(1))) << "the other segment has no fill";
        for (const ::ui::Primitive& p : window().scene().primitives()) {
            const auto* run = std::get_if<::ui::GlyphRunPrimitive>(&p);
            if (!run) continue;
            // Glyph runs carry no segment id; a run starting left of the second segment's edge
            // belongs to the first, selected one.
            const bool in_selected = run->origin.x < segment(1).origin.x;
            EXPECT_TRUE(near(run->color, in_selected ? t.palette.foreground : t.text_muted)) << in_selected;
        }
    }
    // Two segments share the 0.25 rem inset track equally; each 1.75 rem high.
    EXPECT_EQ(segment(0).size.width, (300 - 8) / 2.0f);
    // With 4 px taken on each side of the 300 px track, each segment is 146 px wide and the second
    // begins where the first ends.
    EXPECT_EQ(segment(1).origin.x, segment(0).origin.x + segment(0).size.width);
    // 1.75 rem at 16 px per rem is 28 px.
    EXPECT_EQ(segment(0).size.height, 28);
}

TEST_F(SegmentedTest, OnlyOtherSegmentsShowThePointingHandAndOnlyWithThePreference) {
    struct Case {
        bool preference;
        int over;
        ::ui::Cursor want;
    };
    // Nothing clicks here, so `mode` stays Generate and segment 0 is the selected one in each
    // case.
    const Case cases[] = {
        {false, 1, ::ui::Cursor::arrow},
        {true, 1, ::ui::Cursor::pointing_hand},
        {true, 0, ::ui::Cursor::arrow},
    };
    for (const Case& c : cases) {
        change_appearance([&](auto& appearance) { appearance.use_pointer_cursor = c.preference; });
        show();
        // The corner lies in the 10 px padding outside the track, so the next move is the one that
        // enters the segment.
        surface().simulate_mouse_move({0, 0});
        frames();
        surface().simulate_mouse_move(segment(c.over).center());
        frames();
        EXPECT_EQ(surface().cursor(), c.want) << "preference " << c.preference << ", segment " << c.over;
    }
}

TEST_F(SegmentedTest, EarlierSegmentStylesStayUnderTheSegmentedOnes) {
    // The border is a property only this style sets, while the 50 px height competes with the
    // segmented 28 px, so one style shows both sides of the merge.
    show([](::ui::StyleRefinement style, ::ui::App&) -> ::ui::StyleRefinement {
        return ::ui::style_refinement(std::move(style)).border(1).border_color(::ui::rgb(0x00ff00)).h(::ui::px(50));
    });
    const auto selected = quad_at(segment(0));
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->border_widths.top, 1) << "a property only the earlier style sets is kept";
    EXPECT_EQ(segment(0).size.height, 28) << "where both set one, the segmented value wins";
    // The click has to reach the listener set before segmented() took the switcher, which shows
    // that restyling keeps it.
    surface().simulate_click(segment(1).center());
    frames();
    EXPECT_EQ(mode, KeyDialogMode::Import);
}

}  // namespace
}  // namespace quorvane::components::ui
