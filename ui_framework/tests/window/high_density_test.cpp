// A window on a high-density screen: drawn into an image of device pixels that says its ratio, as the window's
// backing store is at a device pixel ratio of 1.5 or 2. Everything lands where the same window at ratio 1 puts it,
// scaled by the ratio: text (the UI font, whose glyphs the painter composes itself), an icon and a border; and the
// pointer, which speaks in the window's own units, hits what is drawn under it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "quorvane_testing/temp_dir.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/image.hpp"
#include "ui_framework/elements/text.hpp"

namespace ui {
namespace {

// The bounding box of the pixels that `match` picks, in device pixels: [left, right) x [top, bottom).
struct Ink {
    int left = 0, top = 0, right = 0, bottom = 0;
};

std::optional<Ink> ink_of(const QImage& image, const std::function<bool(std::uint32_t)>& match) {
    std::optional<Ink> ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!match(ui::testing::pixel(image, x, y))) continue;
            if (!ink) {
                ink = Ink{x, y, x + 1, y + 1};
            } else {
                ink->left = std::min(ink->left, x);
                ink->top = std::min(ink->top, y);
                ink->right = std::max(ink->right, x + 1);
                ink->bottom = std::max(ink->bottom, y + 1);
            }
        }
    }
    return ink;
}

bool dark(std::uint32_t px) { return (px >> 24) < 0x80 && ((px >> 16) & 0xff) < 0x80 && ((px >> 8) & 0xff) < 0x80; }
bool red(std::uint32_t px) { return ui::testing::near_color(px, ui::testing::kRedPx, 40); }
bool green(std::uint32_t px) { return ui::testing::near_color(px, 0x00ff00ffu, 40); }

class HighDensityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        ASSERT_TRUE(platform_.text_system().add_font(ui::testing::read_file(ui::testing::kInterRegularPath)));
        auto made = quorvane_testing::TempDir::create("ui_framework_high_density_");
        ASSERT_TRUE(made) << made.error().message();
        dir_.emplace(std::move(*made));
        icon_ = (dir_->path() / "half.svg").string();
        // A square filling the left half of its box.
        quorvane_testing::write_file(
            icon_,
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><rect x="0" y="0" width="10" height="20" fill="#000"/></svg>)");
    }

    // One text line, a bordered box and an icon, each in a band of its own.
    AnyElement scene(std::function<void()> on_click = {}) const {
        return AnyElement(div()
                              .size_full()
                              .bg(white())
                              .padding(px(10))
                              .flex_col()
                              .items_start()
                              .gap(px(10))
                              .font_family("Inter")
                              .text_size(px(16))
                              .text_color(rgb(0x000000))
                              .child(div().h(px(24)).child(text("Quorvane high density")))
                              .child(div()
                                         .id("box")
                                         .w(px(60))
                                         .h(px(30))
                                         .border(2)
                                         .border_color(rgb(0xff0000))
                                         .on_click([on_click](const ClickEvent&, Window&, App&) {
                                             if (on_click) on_click();
                                         }))
                              .child(div().text_color(rgb(0x00ff00)).child(svg().file(icon_).w(px(20)).h(px(20)))));
    }

    // The window drawn at `ratio`, in device pixels; the window stays open for pointer input.
    QImage draw(float ratio, std::function<void()> on_click = {}) {
        WindowOptions options;
        options.bounds.size = {240, 140};
        auto surface = platform_.open_window(options);
        TestWindow* test_window = static_cast<TestWindow*>(surface.get());
        test_window->set_scale_factor(ratio);
        window_ = std::make_unique<Window>(test_.app(), platform_, std::move(surface), options,
                                           [this, on_click](Window&, App&) { return scene(on_click); });
        window_->draw(test_.app());
        return test_window->render();
    }

    TestApp test_;
    TestPlatform platform_;
    std::optional<quorvane_testing::TempDir> dir_;
    std::string icon_;
    std::unique_ptr<Window> window_;
};

TEST_F(HighDensityTest, EverythingLandsWhereRatioOnePutsItScaled) {
    const QImage one = draw(1);
    struct Part {
        const char* name;
        std::function<bool(std::uint32_t)> match;
        float slack;  // device pixels either way, beyond the ratio's own rounding: glyphs hint and round per size
    };
    const std::vector<Part> parts = {{"text", dark, 2}, {"border", red, 1}, {"icon", green, 1}};
    for (const float ratio : {1.5f, 2.0f}) {
        const QImage scaled = draw(ratio);
        ASSERT_EQ(scaled.width(), static_cast<int>(std::ceil(240 * ratio)));
        for (const Part& part : parts) {
            SCOPED_TRACE(std::string(part.name) + " at " + std::to_string(ratio));
            const std::optional<Ink> want = ink_of(one, part.match);
            const std::optional<Ink> got = ink_of(scaled, part.match);
            ASSERT_TRUE(want.has_value());
            ASSERT_TRUE(got.has_value()) << "drawn at all";
            const float slack = part.slack + ratio;
            EXPECT_NEAR(got->left, want->left * ratio, slack);
            EXPECT_NEAR(got->top, want->top * ratio, slack);
            EXPECT_NEAR(got->right, want->right * ratio, slack);
            EXPECT_NEAR(got->bottom, want->bottom * ratio, slack);
        }
    }
}

TEST_F(HighDensityTest, ThePointerHitsWhatIsDrawnUnderItAtOneAndAHalf) {
    constexpr float kRatio = 1.5f;
    int clicks = 0;
    const QImage image = draw(kRatio, [&] { ++clicks; });
    const std::optional<Ink> border = ink_of(image, red);
    ASSERT_TRUE(border.has_value());
    // The pointer's positions are in the window's units: device pixels divided by the ratio.
    auto at = [&](float device_x, float device_y) { return Point<float>{device_x / kRatio, device_y / kRatio}; };
    const float middle_y = (border->top + border->bottom) / 2.0f;
    struct Case {
        const char* name;
        Point<float> position;
        int clicks;  // after the click
    };
    const std::vector<Case> cases = {
        {"inside the drawn border, near its left edge", at(border->left + 2.0f, middle_y), 1},
        {"the middle", at((border->left + border->right) / 2.0f, middle_y), 2},
        {"just right of the drawn border", at(border->right + 3.0f, middle_y), 2},
        {"just above it", at(border->left + 10.0f, border->top - 3.0f), 2},
    };
    for (const Case& c : cases) {
        platform_.last_window()->simulate_click(c.position);
        EXPECT_EQ(clicks, c.clicks) << c.name;
    }
}

}  // namespace
}  // namespace ui
