// Element ids, style refinement and the image elements (SVG masks tinted by the text colour, images covering
// their box), the last two drawn through a window on the test platform with assets from a temporary directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/image.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"

namespace ui {
namespace {

// Checks the values elements are built from and the pixels the image elements leave behind. The
// first tests compare ids, merge style refinements and compute crop rectangles without opening a
// window. The image fixture then writes a small SVG and a PNG to a temporary directory, points the
// platform's asset source at it, and renders a frame whose pixels the tests read. The last test
// asks an asset source directly for paths that leave its directory and for a file that is absent.
TEST(ElementIdTest, KindsAreDistinctAndEqualByValue) {
    std::array<std::uint8_t, 16> uuid{};
    uuid[15] = 1;
    // Many entries share their text or number on purpose: "row" appears plain, numbered and with a
    // uuid, 1 is both a focus handle and an entity, and two children differ only in their parent.
    // Equality must therefore take in the kind and the parent.
    const std::vector<ElementId> ids = {
        ElementId("row"),
        ElementId("row", 1),
        ElementId("row", 2),
        ElementId("row", uuid),
        ElementId::focus_handle(1),
        ElementId::entity(1),
        ElementId::child(ElementId("list"), "row"),
        ElementId::child(ElementId("grid"), "row"),
        ElementId::call_site(),
    };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t j = 0; j < ids.size(); ++j) {
            // Each id is compared with all nine, itself included, and in both directions.
            EXPECT_EQ(ids[i] == ids[j], i == j) << ids[i].to_string() << " vs " << ids[j].to_string();
        }
    }
    EXPECT_EQ(ElementId("row", 7), ElementId("row", 7));
    EXPECT_EQ(ElementId("row", 7).hash(), ElementId("row", 7).hash());
    EXPECT_EQ(ElementId::child(ElementId("list"), "row"), ElementId::child(ElementId("list"), "row"));
    EXPECT_EQ(ElementId::child(ElementId("list", 3), "toggle").to_string(), "list/3>toggle");
    // A default argument of source_location::current() is evaluated where the lambda is called, so
    // each call passes its own position in the source.
    auto here = [](std::source_location where = std::source_location::current()) {
        return ElementId::call_site(where);
    };
    ElementId first = here();
    ElementId second = here();
    EXPECT_NE(first, second) << "two call sites, two ids";
    GlobalElementId a{{ElementId("root"), ElementId("row", 1)}};
    GlobalElementId b{{ElementId("root"), ElementId("row", 1)}};
    // Equal paths built separately must hash alike, or lookups in a hashed container would miss.
    EXPECT_EQ(GlobalElementIdHash()(a), GlobalElementIdHash()(b));
    EXPECT_EQ(a.to_string(), "root / row/1");
}

TEST(StyleTest, RefinementsLetSetPropertiesWin) {
    StyleRefinement base;
    base.width = px(10);
    base.background = Background::color(rgb(0xff0000));
    base.text.color = rgb(0x00ff00);
    StyleRefinement over;
    over.background = Background::color(rgb(0x0000ff));
    over.margin_left = auto_length();
    // Background is set on both sides and comes from the argument; width and text colour are set
    // only in base and survive.
    StyleRefinement merged = base.refined(over);
    EXPECT_EQ(merged.width, px(10));
    EXPECT_EQ(merged.background, Background::color(rgb(0x0000ff)));
    EXPECT_EQ(merged.text.color, rgb(0x00ff00));

    Style style;
    style.refine(merged);
    EXPECT_EQ(style.layout.size.width, px(10));
    EXPECT_TRUE(style.layout.margin.left.is_auto());
    EXPECT_EQ(style.layout.margin.right, px(0)) << "unset properties keep their defaults";

    TextStyle text;
    text.refine(style.text);
    EXPECT_EQ(text.color, rgb(0x00ff00));
    // The argument is the size of one rem in pixels. With 20 the font is 20 px and the default
    // line height 25 px, or 1.25 times that.
    EXPECT_EQ(text.font_size_pixels(20), 20) << "the default size is one rem";
    EXPECT_EQ(text.line_height_pixels(20), 25);
    // A line height in pixels no longer follows the rem size.
    text.line_height = LineHeight::of(px(18));
    EXPECT_EQ(text.line_height_pixels(20), 18);
}

TEST(StyleTest, StyleFunctionsComposeInOrder) {
    TestApp test;
    std::vector<StyleFunction> functions = {
        [](StyleRefinement s, App&) {
            s.opacity = 0.5f;
            s.width = px(1);
            return s;
        },
        [](StyleRefinement s, App&) {
            s.width = px(2);
            return s;
        },
    };
    // Each function receives the result of the one before, so width goes from 1 to 2 while the
    // opacity set first passes through untouched.
    StyleRefinement out = apply_style_functions({}, functions, test.app());
    EXPECT_EQ(out.width, px(2));
    EXPECT_EQ(out.opacity, 0.5f);
}

// The larger of the two side ratios sets the scale. For 200 x 100 into 50 x 50 these are 0.25 and
// 0.5, so the box spans 50 / 0.5 = 100 source pixels each way, starting at (200 - 100) / 2 = 50.
TEST(ImageGeometryTest, CoverCropsTheLongerSide) {
    // A 200 x 100 image in a 50 x 50 box shows its middle 100 x 100.
    EXPECT_EQ(cover_source_rect({200, 100}, {50, 50}), (Bounds{{50, 0}, {100, 100}}));
    // A 100 x 400 image in a 100 x 100 box: the middle 100 x 100.
    EXPECT_EQ(cover_source_rect({100, 400}, {100, 100}), (Bounds{{0, 150}, {100, 100}}));
    // With equal proportions nothing is cropped.
    EXPECT_EQ(cover_source_rect({80, 40}, {80, 40}), (Bounds{{0, 0}, {80, 40}}));
}

class ImageElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        auto made = quorvane_testing::TempDir::create("ui_framework_assets_");
        // A fatal failure here leaves SetUp before the result is dereferenced, and gtest then
        // skips the test body.
        ASSERT_TRUE(made) << made.error().message();
        dir_.emplace(std::move(*made));
        root_ = dir_->path();
        std::filesystem::create_directories(root_ / "icons");
        // A square filling the left half of a 20 x 20 viewBox.
        write(
            "icons/half.svg",
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><rect x="0" y="0" width="10" height="20" fill="#000"/></svg>)");
        QImage stripes(40, 10, QImage::Format_ARGB32);
        stripes.fill(Qt::blue);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                stripes.setPixelColor(x, y, Qt::red);  // left quarter red
            }
        }
        stripes.save(QString::fromStdString((root_ / "stripes.png").string()), "PNG");
        // Asset paths in the tests, such as "icons/half.svg", are relative to this root.
        platform_.set_asset_source(std::make_unique<DirectoryAssetSource>(root_.string()));
    }
    void write(const std::string& path, const std::string& content) {
        quorvane_testing::write_file(root_ / path, content);
    }

    // The window lives only for this call; render() runs while it still exists, and the returned
    // image is all that the tests keep.
    QImage draw(Window::RootBuilder root) {
        WindowOptions options;
        options.bounds.size = {200, 100};
        Window window(test_.app(), platform_, platform_.open_window(options), options, std::move(root));
        window.draw(test_.app());
        return platform_.last_window()->render();
    }

    // Optional because the directory is made in SetUp, not with the fixture. Declared first, it is
    // destroyed last, after the platform that reads from it.
    std::optional<quorvane_testing::TempDir> dir_;
    std::filesystem::path root_;
    TestApp test_;
    TestPlatform platform_;
};

TEST_F(ImageElementTest, SvgIsAMaskTintedByTheTextColour) {
    QImage image = draw([](Window&, App&) {
        return AnyElement(div()
                              .size_full()
                              .items_start()
                              .text_color(rgb(0x00ff00))
                              .child(svg().path("icons/half.svg").w(px(40)).h(px(40))));
    });
    // The 20-unit viewBox is drawn 40 px wide, so the filled half spans x 0 to 20. The file's own
    // fill is black, so green shows that only its coverage is used.
    EXPECT_EQ(ui::testing::pixel(image, 5, 20), 0x00ff00ffu) << "the filled half takes the text colour";
    EXPECT_EQ(ui::testing::pixel(image, 35, 20), 0xffffffffu) << "the empty half stays empty";
}

TEST_F(ImageElementTest, SvgTransformsRotateAboutTheCentre) {
    SvgTransform half_turn;
    half_turn.rotate_degrees = 180;
    QImage image = draw([&](Window&, App&) {
        return AnyElement(div()
                              .size_full()
                              .items_start()
                              .text_color(rgb(0x0000ff))
                              .child(svg().path("icons/half.svg").with_transformation(half_turn).w(px(40)).h(px(40))));
    });
    // Turning about the centre at x = 20 carries x = 5 to x = 35, so the box stays in place and
    // its halves swap.
    EXPECT_EQ(ui::testing::pixel(image, 35, 20), 0x0000ffffu) << "the half moved to the right";
    EXPECT_EQ(ui::testing::pixel(image, 5, 20), 0xffffffffu);
}

TEST_F(ImageElementTest, ImagesCoverTheirBoxAndMissingAssetsDrawNothing) {
    QImage image = draw([](Window&, App&) {
        return AnyElement(div()
                              .size_full()
                              .items_start()
                              .child(img(std::string("stripes.png")).w(px(40)).h(px(10)))
                              .child(img(std::string("missing.png")).w(px(40)).h(px(10))));
    });
    // The 40 x 10 image fits its box exactly, so the red quarter spans x 0 to 10 and blue follows.
    EXPECT_EQ(ui::testing::pixel(image, 2, 5), 0xff0000ffu);
    EXPECT_EQ(ui::testing::pixel(image, 30, 5), 0x0000ffffu);
    // The missing image's box runs from x = 40 to 80, and its middle still shows the white window.
    EXPECT_EQ(ui::testing::pixel(image, 60, 5), 0xffffffffu);
}

TEST(AssetSourceTest, RefusesPathsOutsideItsDirectory) {
    DirectoryAssetSource assets(std::filesystem::temp_directory_path().string());
    // The last path starts inside the directory but climbs one level above it, so looking at the
    // first part alone would not be enough.
    for (const char* path : {"../etc/passwd", "/etc/passwd", "icons/../../x"}) {
        auto loaded = assets.load(path);
        ASSERT_FALSE(loaded) << path;
        EXPECT_NE(loaded.error().message().find("outside the asset directory"), std::string::npos);
    }
    auto missing = assets.load("surely-not-here.svg");
    // An absent file is not an error: the load succeeds with an empty optional, which keeps it
    // apart from a refused path.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
}

}  // namespace
}  // namespace ui
