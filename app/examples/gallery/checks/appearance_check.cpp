// The gallery takes the built-in theme of the appearance it is given: its background is that theme's.

#include <gtest/gtest.h>

#include <QImage>

#include "kit_check.hpp"
#include "quorvane/theme/theme.hpp"

namespace {

class AppearanceCheck : public quorvane::gallery::KitCheck {
public:
    // An id no section has: the root alone.
    static void SetUpTestSuite() { start_section("no-section"); }
};

TEST_F(AppearanceCheck, TheWindowIsDrawnInTheThemeOfItsAppearance) {
    const QImage window = settled_screenshot();
    ASSERT_FALSE(window.isNull());
    const quorvane::theme::Theme theme =
        appearance == "dark" ? quorvane::theme::Theme::default_dark() : quorvane::theme::Theme::default_light();
    const QColor corner = window.pixelColor(4, window.height() - 4);
    const ui::Rgba expected = theme.palette.background;
    EXPECT_NEAR(corner.redF(), expected.r, 0.01);
    EXPECT_NEAR(corner.greenF(), expected.g, 0.01);
    EXPECT_NEAR(corner.blueF(), expected.b, 0.01);
}

}  // namespace
