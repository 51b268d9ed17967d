// The button variants in a headless window over a dark and a light built-in theme: their fills and borders, equal
// heights, the focus ring, the preference-dependent pointing hand and the 700 ms tooltip.

#include "quorvane/components/ui/button.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "kit_fixture.hpp"
#include "quorvane/components/ui/input.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/tab_focus/tab_focus.hpp"

namespace quorvane::components::ui {
namespace {

using namespace std::chrono_literals;
using testing::KitTest;

// Also the order of the buttons in the row, and so the order in which the focus test expects Tab
// to reach them.
constexpr ButtonVariant kVariants[] = {ButtonVariant::Primary, ButtonVariant::Ghost, ButtonVariant::Secondary,
                                       ButtonVariant::Destructive};

// `top` drawn over `bottom` (opaque), as 0xRRGGBBAA.
std::uint32_t over(::ui::Rgba top, ::ui::Rgba bottom) {
    // Each channel is weighted by the top colour's alpha: a top of 1 at alpha 0.25 over a bottom
    // of 0 gives 0.25.
    const auto mix = [&](float t, float b) { return t * top.a + b * (1 - top.a); };
    return ::ui::Rgba{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 1}.to_u32();
}
// Takes a bottom read back from the window as 0xRRGGBBAA. Its alpha byte is ignored and the pixel
// counts as opaque.
std::uint32_t over(::ui::Rgba top, std::uint32_t bottom) {
    const auto channel = [&](int shift) { return static_cast<float>((bottom >> shift) & 0xff) / 255.0f; };
    return over(top, ::ui::Rgba{channel(24), channel(16), channel(8), 1});
}

// Draws one button per variant in a row on the theme's page colour and reads the results back as
// pixels, bounds and cursor. The row is built by a callback that reads the theme and `disabled_`
// anew, so a test changes those and has the window drawn again.
class ButtonTest : public KitTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui_primitives::tab_focus::init_tab_focus(app()));
        show([this](::ui::Window&, ::ui::App& a) {
            ::ui::Div row = ::ui::div();
            row.size_full()
                .flex()
                .items_start()
                .gap(::ui::px(12))
                .padding(::ui::px(12))
                .bg(theme::app_theme(a).palette.background.to_hsla())
                .on_action<ui_primitives::tab_focus::TabNext>(ui_primitives::tab_focus::on_tab_next);
            for (ButtonVariant v : kVariants) {
                // The key is the variant's number, which `id` repeats to find the button again.
                Button b = button_cursor_style(Button::keyed("variant", static_cast<std::uint64_t>(v)));
                // The size is fixed here for every variant: 1.75 rem is 28 px. The horizontal
                // padding of 10 px leaves room beside the label for sampling the fill.
                b.w(::ui::px(100)).h(::ui::rems(1.75f)).padding_x(::ui::rems(0.625f)).rounded(::ui::rems(0.5f));
                b = ButtonExt::btn_variant(std::move(b), v);
                b.child(::ui::text("Delete")).disabled(disabled_);
                row.child(ButtonExt::with_tooltip(std::move(b), "Delete host"));
            }
            return ::ui::AnyElement(std::move(row));
        });
    }
    static ::ui::ElementId id(ButtonVariant v) { return ::ui::ElementId("variant", static_cast<std::uint64_t>(v)); }
    ::ui::Bounds box(ButtonVariant v) { return bounds(id(v)).value_or(::ui::Bounds{}); }
    // Inside the padding, clear of the label and the rounded corners.
    std::uint32_t fill(ButtonVariant v) {
        // Four pixels in is short of the 10 px padding, and half the 28 px height is below the 8
        // px corner curve.
        const ::ui::Bounds b = box(v);
        return pixel_at(b.origin.x + 4, b.origin.y + b.size.height / 2);
    }
    std::uint32_t left_border(ButtonVariant v) {
        // The outermost pixel column at mid-height, where the left edge is straight.
        const ::ui::Bounds b = box(v);
        return pixel_at(b.origin.x, b.origin.y + b.size.height / 2);
    }
    void hover(ButtonVariant v) {
        surface().simulate_mouse_move(centre(id(v)));
        frames();
    }

    // Read while the row is built, so a new value shows only after the next draw.
    bool disabled_ = false;
};

TEST_F(ButtonTest, VariantsTakeTheirColoursFromTheActiveThemeWithEqualHeights) {
    for (const char* name : {testing::kDarkTheme, testing::kLightTheme}) {
        SCOPED_TRACE(name);
        use_theme(name);
        // Forces a redraw, so that the pixels sampled below come from the theme just chosen.
        window().refresh();
        frames();
        const theme::Theme& t = active_theme();
        const std::uint32_t page = opaque(t.palette.background);
        EXPECT_TRUE(::ui::testing::near_color(fill(ButtonVariant::Primary), opaque(t.palette.foreground)))
            << "the inverse of the page";
        EXPECT_TRUE(::ui::testing::near_color(fill(ButtonVariant::Destructive), opaque(t.palette.red)));
        // Ghost and secondary buttons have no visible fill at rest, so the page colour shows
        // through.
        EXPECT_TRUE(::ui::testing::near_color(fill(ButtonVariant::Ghost), page));
        EXPECT_TRUE(::ui::testing::near_color(fill(ButtonVariant::Secondary), page));
        // The expected colour is blended with the page first, because the pixel read back is
        // already composited.
        EXPECT_TRUE(::ui::testing::near_color(left_border(ButtonVariant::Secondary),
                                              over(t.border_strong, t.palette.background)))
            << "only the secondary border shows";
        EXPECT_TRUE(::ui::testing::near_color(left_border(ButtonVariant::Ghost), page));
        for (ButtonVariant v : kVariants) EXPECT_EQ(box(v).size.height, 28) << static_cast<int>(v);
    }
}

TEST_F(ButtonTest, KeyboardFocusShowsTheAccentBorderOnEveryVariant) {
    const theme::Theme& t = active_theme();
    for (ButtonVariant v : kVariants) {
        SCOPED_TRACE(static_cast<int>(v));
        // Sampled before the key press, while this button is still unfocused.
        const std::uint32_t rest = left_border(v);
        // One press per round: the first focuses the first button and each later one moves on by
        // one, in step with the loop.
        surface().simulate_keystrokes("tab");
        frames();
        // The border lies over the button's own fill.
        EXPECT_TRUE(::ui::testing::near_color(left_border(v), over(t.focus_ring, fill(v)), 3))
            << std::hex << left_border(v);
        // Without this, a ring that looked just like the resting border would pass the check
        // above.
        EXPECT_NE(left_border(v), rest);
    }
}

TEST_F(ButtonTest, ThePointingHandFollowsThePreferenceAndNotOverADisabledButton) {
    struct Case {
        bool preference;
        bool disabled;
        ::ui::Cursor cursor;
    };
    // The last case repeats the first, to show that the hand goes away again once the preference
    // is turned off and the button enabled.
    for (const Case c : {Case{false, false, ::ui::Cursor::arrow}, Case{true, false, ::ui::Cursor::pointing_hand},
                         Case{true, true, ::ui::Cursor::not_allowed}, Case{false, false, ::ui::Cursor::arrow}}) {
        SCOPED_TRACE(std::to_string(c.preference) + std::to_string(c.disabled));
        disabled_ = c.disabled;
        set_pointer_cursor(c.preference);
        // Takes the pointer off the buttons first, so that each case enters the ghost button
        // afresh instead of staying on it from the case before.
        surface().simulate_mouse_move({1, 599});
        hover(ButtonVariant::Ghost);
        EXPECT_EQ(surface().cursor(), c.cursor);
    }
}

TEST_F(ButtonTest, TheTooltipWaits700MillisecondsAndAPressHidesIt) {
    const auto shown = [this] {
        return app().global<ui_primitives::tooltip::TooltipOverlayHandle>().overlay.read().current.has_value();
    };
    hover(ButtonVariant::Secondary);
    // Stops one millisecond short; the next step completes the 700 ms, so the two checks pin the
    // delay from both sides.
    advance(699ms);
    EXPECT_FALSE(shown());
    advance(1ms);
    EXPECT_TRUE(shown());
    // Only the press is sent, with no release, so the press alone must hide the tooltip.
    surface().simulate_input(
        ::ui::MouseDownEvent{::ui::MouseButton::left, centre(id(ButtonVariant::Secondary)), {}, 1});
    // Draws without advancing the clock, so a tooltip still fading out would be found here.
    frames();
    EXPECT_FALSE(shown()) << "gone at once, without a fade";
}

// Separate from ButtonTest because its test shows a row of its own, with corners set at different
// moments.
class ButtonCornersTest : public KitTest {};

// A variant button without corners of its own takes the input's 0.5 rem, so buttons beside fields share their
// shape; corners its caller sets, before or after the variant, stay the caller's.
TEST_F(ButtonCornersTest, AVariantButtonWithoutCornersOfItsOwnTakesTheInputs) {
    // `before` gets its corners ahead of the variant and `after` behind it, while `own` sets none.
    // A variant that overwrote earlier corners would fail on `before`.
    show([](::ui::Window&, ::ui::App&) {
        Button before = Button::keyed("before");
        before.rounded(::ui::px(3));
        Button after = ButtonExt::btn_variant(Button::keyed("after"), ButtonVariant::Primary);
        after.rounded(::ui::px(9999));
        ::ui::Div row = ::ui::div();
        row.flex()
            .gap(::ui::px(8))
            .padding(::ui::px(8))
            .child(ButtonExt::btn_variant(Button::keyed("own"), ButtonVariant::Primary).child(::ui::text("Save")))
            .child(ButtonExt::btn_variant(std::move(before), ButtonVariant::Primary).child(::ui::text("Save")))
            .child(std::move(after).child(::ui::text("Save")));
        return ::ui::AnyElement(std::move(row));
    });
    const struct {
        const char* id;
        // Expected radius in pixels; the shared control radius is given in rem and converted at 16
        // px each.
        float corner;
    } cases[] = {{"own", kControlRadiusRem * 16}, {"before", 3}, {"after", 9999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const std::optional<::ui::AutomationEntry> button = entry(::ui::ElementId(c.id));
        ASSERT_TRUE(button);
        // Matched by exact bounds, and the last matching quad is kept.
        std::optional<::ui::Quad> fill;
        for (const ::ui::Quad& q : quads()) {
            if (q.bounds == button->bounds) fill = q;
        }
        ASSERT_TRUE(fill) << "the button's fill is drawn";
        // Two opposite corners are compared, so a radius applied to one side only does not pass.
        EXPECT_EQ(fill->corner_radii.top_left, c.corner);
        EXPECT_EQ(fill->corner_radii.bottom_right, c.corner);
    }
}

}  // namespace
}  // namespace quorvane::components::ui
