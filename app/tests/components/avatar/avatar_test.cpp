#include "quorvane/components/avatar/avatar.hpp"

#include <gtest/gtest.h>

#include "quorvane/services/avatar_cache/avatar_cache.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_testing/scoped_env.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "test_support.hpp"

namespace quorvane::components::avatar {
namespace {

using services::session::Account;

// One avatar, 24 px, alone in a window over the default dark theme; the cache in a directory of its own.
class AvatarTest : public ui::testing::WindowHarness, public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-avatar-");
        ASSERT_TRUE(dir);
        dir_.emplace(std::move(*dir));
        data_.emplace("XDG_DATA_HOME", dir_->path().string());
        for (const theme::Theme& t : theme::Theme::cached_themes()) {
            if (t.name == "Quorvane Dark") app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(t)});
        }
        ASSERT_TRUE(app().has_global<theme::AppTheme>());
    }

    // The colour at a point inside the circle, away from where an initial is drawn.
    std::uint32_t circle_colour(std::optional<Account> account) {
        open(
            [account](ui::Window&, ui::App&) {
                Avatar avatar = account ? Avatar::of(*account) : Avatar::active();
                return ui::AnyElement(std::move(avatar.w(ui::px(24)).h(ui::px(24))));
            },
            {24, 24});
        return ui::testing::pixel(surface().render(ui::Hsla{0, 0, 1, 1}), 3, 12);
    }

    std::optional<quorvane_testing::TempDir> dir_;
    std::optional<quorvane_testing::ScopedEnv> data_;
};

TEST_F(AvatarTest, DrawsTheAccountColourOrTheHoverColourWithoutAnAccount) {
    const theme::Theme& theme = theme::app_theme(app());
    Account cyan;
    cyan.username = "\u00dfelin";
    cyan.avatar_color = "cyan";
    EXPECT_TRUE(ui::testing::near_color(circle_colour(cyan), theme.palette.cyan.to_u32()));
    Account other = cyan;
    other.avatar_color = "Red";
    EXPECT_TRUE(ui::testing::near_color(circle_colour(other), theme.palette.blue.to_u32()));
    // No account and none signed in: the hover colour (translucent) over the white test background.
    const ui::Rgba hover = theme.hover;
    const auto over_white = [&](float channel) { return 1.0f - hover.a + channel * hover.a; };
    const ui::Rgba blended{over_white(hover.r), over_white(hover.g), over_white(hover.b), 1};
    EXPECT_TRUE(ui::testing::near_color(circle_colour(std::nullopt), blended.to_u32(), 3));
}

}  // namespace
}  // namespace quorvane::components::avatar
