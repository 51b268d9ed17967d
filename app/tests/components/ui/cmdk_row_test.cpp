// A palette row drawn in a window: the icon beside the label (centred, or nudged down to the label's first line
// when a detail line follows), matched characters in the theme's cyan on the text shown, the detail in the muted
// colour, long texts cut on one line, the trailing element at the right end.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvane/components/ui/cmdk.hpp"
#include "quorvane/theme/theme.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "watched_assets.hpp"

namespace quorvane::components::ui::cmdk {
namespace {

struct Glyphs {
    float baseline = 0;
    ::ui::Hsla colour;
};

class CommandRowTest : public ::ui::testing::WindowHarness, public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform_.text_system().add_font(::ui::testing::read_file(::ui::testing::kHackRegularPath)));
        assets_ = &quorvane::testing::watch_assets(platform_);
        app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(theme::Theme::default_dark())});
    }
    void draw(const Command& row, CommandHighlights highlights) {
        open(
            [&row, highlights](::ui::Window& w, ::ui::App& a) {
                return ::ui::AnyElement(
                    ::ui::div()
                        .font_family("Hack")
                        .text_color(::ui::white())
                        .child(::ui::div().id("row").w(::ui::px(360)).child(row.render(false, highlights, w, a))));
            },
            {400, 200});
    }
    ::ui::Bounds row_bounds() { return window_->bounds_for_id(::ui::ElementId("row")).value_or(::ui::Bounds{}); }
    std::vector<::ui::Bounds> icons() {
        std::vector<::ui::Bounds> found;
        for (const ::ui::Primitive& p : surface().last_frame().primitives()) {
            if (const auto* s = std::get_if<::ui::MonochromeSprite>(&p)) found.push_back(s->bounds);
        }
        return found;
    }
    std::vector<Glyphs> glyph_runs() {
        std::vector<Glyphs> found;
        for (const ::ui::Primitive& p : surface().last_frame().primitives()) {
            if (const auto* g = std::get_if<::ui::GlyphRunPrimitive>(&p)) found.push_back({g->origin.y, g->color});
        }
        return found;
    }
    const theme::Theme& theme() { return theme::app_theme(app()); }

    quorvane::testing::WatchedAssets* assets_ = nullptr;
};

// A host's operating system names its logo: drawn from the embedded logos as a host icon (a picture in its own
// colours), and an unknown one as the server glyph, never read from a path made of the name.
TEST_F(CommandRowTest, OperatingSystemIconsAreHostIcons) {
    auto pictures = [this] {
        std::size_t n = 0;
        for (const ::ui::Primitive& p : surface().last_frame().primitives()) {
            n += std::holds_alternative<::ui::PolychromeSprite>(p) ? 1 : 0;
        }
        return n;
    };
    draw(Command::create().with_icon("os/ubuntu").with_label("web-01"), {});
    EXPECT_EQ(pictures(), 1u) << "the logo";
    EXPECT_TRUE(icons().empty());
    draw(Command::create().with_icon("os/../../secret").with_label("web-02"), {});
    EXPECT_EQ(pictures(), 0u);
    EXPECT_EQ(icons().size(), 1u) << "the server glyph";
    for (const auto& [path, count] : assets_->reads) {
        EXPECT_EQ(path.find("secret"), std::string::npos) << path;
    }
}

TEST_F(CommandRowTest, WithoutADetailEverythingIsCentred) {
    draw(Command::create().with_icon("server").with_label("Open settings"), {});
    ASSERT_EQ(icons().size(), 1u);
    EXPECT_FLOAT_EQ(icons()[0].center().y, row_bounds().center().y);
    const std::vector<Glyphs> runs = glyph_runs();
    ASSERT_EQ(runs.size(), 1u) << "no highlight: one plain run";
    EXPECT_EQ(runs[0].colour, ::ui::white()) << "the inherited text colour";
}

TEST_F(CommandRowTest, ADetailLineAlignsToTheTopAndIsHighlightedOnTheTextShown) {
    // "İ" is one byte longer lower-cased: the matcher's detail positions 3..5 ("sta") are 2..4 in the text shown.
    const Command row = Command::create().with_icon("server").with_label("Deploy").with_detail("\u0130stanbul-gw:22");
    draw(row, CommandHighlights{{0}, {3, 4, 5}});
    ASSERT_EQ(icons().size(), 1u);
    EXPECT_FLOAT_EQ(icons()[0].top(), row_bounds().top() + 2) << "0.125 rem below the top";

    const ::ui::Hsla cyan = theme().palette.cyan.to_hsla();
    const ::ui::Hsla muted = theme().text_muted.to_hsla();
    std::vector<::ui::Hsla> label;
    std::vector<::ui::Hsla> detail;
    const float first_baseline = glyph_runs().at(0).baseline;
    for (const Glyphs& g : glyph_runs()) (g.baseline == first_baseline ? label : detail).push_back(g.colour);
    EXPECT_EQ(label, (std::vector<::ui::Hsla>{cyan, ::ui::white()})) << "D highlighted, the rest inherited";
    EXPECT_EQ(detail, (std::vector<::ui::Hsla>{muted, cyan, muted})) << "İ muted, sta cyan, the rest muted";
}

TEST_F(CommandRowTest, LongTextsStayOnOneLineAndTheTrailingElementSitsAtTheEnd) {
    const std::string long_text(200, 'x');
    draw(Command::create().with_label(long_text).with_detail(long_text).with_trailing(
             [](::ui::Window&, ::ui::App&) { return ::ui::div().id("keys").w(::ui::px(30)).h(::ui::px(10)); }),
         {});
    std::vector<float> baselines;
    for (const Glyphs& g : glyph_runs()) baselines.push_back(g.baseline);
    EXPECT_EQ(baselines.size(), 2u) << "one line of label, one of detail";
    const std::optional<::ui::Bounds> keys = window_->bounds_for_id(::ui::ElementId("keys"));
    ASSERT_TRUE(keys);
    EXPECT_FLOAT_EQ(keys->right(), row_bounds().right());
}

}  // namespace
}  // namespace quorvane::components::ui::cmdk
