// Badges: the colour of every variant in both built-in appearances, a padded pill even when empty, and the caller's
// style over the badge's own.

#include "quorvane/components/ui/badge.hpp"

#include "kit_fixture.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::components::ui {
namespace {

using testing::KitTest;
using testing::near;

class BadgeTest : public KitTest {
protected:
    void show(std::function<Badge()> make) { show_in_slot("badge", std::move(make)); }
    ::ui::Quad pill() {
        // Dereferenced unchecked, so a badge must have been shown before this is called.
        const ::ui::Bounds at = entry("badge")->bounds;
        // The pill is recognised by having exactly the bounds of the badge's entry; the first such
        // quad is returned.
        for (const ::ui::Quad& q : quads()) {
            if (q.bounds == at) return q;
        }
        // The failure is recorded without stopping the test, and the empty quad lets the caller's
        // comparisons carry on.
        ADD_FAILURE() << "no pill";
        return {};
    }
};

TEST_F(BadgeTest, EachVariantTakesItsThemeColours) {
    struct Case {
        BadgeVariant variant;
        ::ui::Rgba theme::ThemePalette::*colour;  // none: the neutral look
    };
    const Case cases[] = {
        {BadgeVariant::Neutral, nullptr},
        {BadgeVariant::Green, &theme::ThemePalette::green},
        {BadgeVariant::Yellow, &theme::ThemePalette::yellow},
        {BadgeVariant::Red, &theme::ThemePalette::red},
        {BadgeVariant::Blue, &theme::ThemePalette::blue},
    };
    for (const char* name : {testing::kDarkTheme, testing::kLightTheme}) {
        use_theme(name);
        // Taken after the switch, so the expected colours come from the theme the badge is drawn
        // with.
        const theme::Theme& t = active_theme();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " variant " + std::to_string(static_cast<int>(c.variant)));
            show([&] { return std::move(Badge(c.variant).child(::ui::text("3"))); });
            // With a theme colour, the text has that colour and the fill is the same colour at a
            // quarter alpha. The neutral badge pairs the foreground with the theme's hover colour
            // instead.
            const ::ui::Hsla text = c.colour ? (t.palette.*c.colour).to_hsla() : t.palette.foreground.to_hsla();
            const ::ui::Hsla fill = c.colour ? text.with_alpha(0.25f) : t.hover.to_hsla();
            EXPECT_TRUE(near(pill().background.solid, fill));
            EXPECT_EQ(pill().corner_radii.top_left, 9999);
            // The label is a single character, so one glyph is expected; the assertion also guards
            // the index below.
            ASSERT_EQ(glyph_colours().size(), 1u);
            EXPECT_TRUE(near(glyph_colours()[0], text));
        }
    }
}

TEST_F(BadgeTest, AnEmptyBadgeIsStillAPaddedPill) {
    show([] { return Badge(BadgeVariant::Green); });
    // At 16 px to the rem the padding alone is 2 x 8 = 16 px wide and 2 x 2 = 4 px high.
    EXPECT_EQ(entry("badge")->bounds.size.width, 16) << "0.5 rem each side";
    EXPECT_EQ(entry("badge")->bounds.size.height, 4) << "0.125 rem above and below";
}

TEST_F(BadgeTest, TheCallersStyleWins) {
    show([] { return std::move(Badge(BadgeVariant::Blue).child(::ui::text("Beta"))); });
    const float small = entry("badge")->bounds.size.height;
    // 0.75 rem text at 1.25 line height, with the padding.
    EXPECT_EQ(small, 12 * 1.25f + 4);
    // The variant is fixed at construction and the caller's size and fill follow, so both must
    // replace the badge's own.
    show([] {
        return std::move(
            Badge(BadgeVariant::Blue).text_size(::ui::px(20)).bg(::ui::rgb(0x123456)).child(::ui::text("Beta")));
    });
    // The line height scales with the caller's text size: 20 x 1.25 + 4 = 29 px, against 19 px
    // before.
    EXPECT_EQ(entry("badge")->bounds.size.height, 20 * 1.25f + 4);
    EXPECT_TRUE(near(pill().background.solid, ::ui::rgb(0x123456)));
}

}  // namespace
}  // namespace quorvane::components::ui
