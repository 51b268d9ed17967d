// Icons: asset paths from names, the icon root, the library's own six icons (their lookup and that they are drawable
// SVG), and icons drawn at their size in their text colour, turned by the rotate animation.

#include "ui_primitives/icon/icon.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/animation/rotate_animation.hpp"
#include "ui_primitives/asset_overlay/bundled_primitives_icons.hpp"

namespace ui_primitives::icon {
namespace {

using asset_overlay::BundledPrimitivesIcons;

// Only outer slashes go: "/os/ubuntu/" under "/icons/" keeps its inner slash and becomes
// "icons/os/ubuntu.svg". A root that is empty or nothing but slashes adds no separator, so the
// path never starts with one.
TEST(IconPathTest, TrimsSlashesAndAddsTheSuffixOnce) {
    struct Case {
        const char* root;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"icons", "xmark", "icons/xmark.svg"},
        {"icons", "xmark.svg", "icons/xmark.svg"},
        {"/icons/", "/os/ubuntu/", "icons/os/ubuntu.svg"},
        {"", "a", "a.svg"},
        {"", "/a/", "a.svg"},
        {"icons", "x.SVG", "icons/x.SVG.svg"},  // the suffix test is case-sensitive
        {"icons", "svg", "icons/svg.svg"},      // three bytes: never taken for the suffix
        {"icons", ".svg", "icons/.svg"},        // four bytes, already suffixed
        {"icons", "", "icons/.svg"},
        {"//", "//", ".svg"},
        {"a/b", "c/d.svg", "a/b/c/d.svg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(icon_path(c.root, c.name), c.path) << "root \"" << c.root << "\", name \"" << c.name << "\"";
    }
}

// The root is shared by the whole process, so this test has to leave it at "icons"; the window
// tests below look their icons up under that root.
TEST(IconPathTest, NamedIconsAndPicturesUseTheCurrentRoot) {
    EXPECT_EQ(icon_root(), "icons");
    EXPECT_EQ(Icon::named("xmark").source(), (IconSource{IconSource::Kind::Svg, "icons/xmark.svg"}));
    EXPECT_EQ(icon_img("os/ubuntu").source(), (IconSource{IconSource::Kind::Image, "icons/os/ubuntu.svg"}))
        << "a picture icon still points at the SVG asset, not at a raster file";
    set_icon_root("/theme/icons/");
    EXPECT_EQ(Icon::named("xmark").source().path, "theme/icons/xmark.svg");
    // Must come before the threads start: the readers accept just "icons" and "other/icons", so a
    // root still set to the theme's would be counted as torn.
    set_icon_root("icons");

    // Readers and a writer at once: every read sees one whole value.
    std::vector<std::thread> threads;
    // Four threads may set this flag, hence the atomic; the expectation itself runs once, after
    // the joins.
    std::atomic<bool> torn{false};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // One read is kept and compared twice. Calling icon_root() for each comparison
                // could see two different, equally whole values and report a tear that never
                // happened.
                const std::string root = icon_root();
                if (root != "icons" && root != "other/icons") torn = true;
            }
        });
    }
    // The two roots differ in length, so a mix of both would match neither.
    for (int i = 0; i < 2000; ++i) set_icon_root(i % 2 ? "icons" : "other/icons");
    for (auto& t : threads) t.join();
    set_icon_root("icons");
    EXPECT_FALSE(torn);
}

// Apart from backslashes, a lookup is exact: case, the "icons/" prefix and the suffix all count,
// and a leading slash is not trimmed as icon_path would do.
TEST(BundledPrimitivesIconsTest, FindsItsSixPathsExactly) {
    struct Case {
        const char* path;
        bool found;
    };
    const Case cases[] = {
        {"icons/eye-dropper.svg", true},
        {"icons/generic_close.svg", true},
        {"icons/generic_maximize.svg", true},
        {"icons/generic_minimize.svg", true},
        {"icons/generic_restore.svg", true},
        {"icons/xmark.svg", true},
        {"icons\\xmark.svg", true},  // backslashes read as slashes
        {"icons/XMARK.svg", false},
        {"icons/xmark", false},
        {"xmark.svg", false},
        {"/icons/xmark.svg", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto file = BundledPrimitivesIcons::get(c.path);
        EXPECT_EQ(file.has_value(), c.found) << c.path;
    }
    const auto files = asset_overlay::bundled_primitives_icon_files();
    ASSERT_EQ(files.size(), 6u);
    // Strictly ascending, so a duplicate path fails here as well as a misplaced one.
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_LT(files[i - 1].path, files[i].path);

    BundledPrimitivesIcons source;
    auto loaded = source.load("icons\\generic_close.svg");
    // The first operand checks that the load succeeded, the second that it holds a file; both are
    // needed before the dereferences below.
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_TRUE((*loaded)->is_borrowed()) << "served from the program image without a copy";
    EXPECT_EQ((*loaded)->bytes(), BundledPrimitivesIcons::get("icons/generic_close.svg")->bytes);
    // The listing matches by prefix: close, maximize, minimize and restore fit, eye-dropper and
    // xmark do not.
    EXPECT_EQ(source.list("icons/generic_")->size(), 4u);
}

TEST(BundledPrimitivesIconsTest, EveryIconDrawsSomething) {
    ui::testing::ensure_gui_application();
    for (const ui::EmbeddedFile& file : asset_overlay::bundled_primitives_icon_files()) {
        // A SHA-256 digest is 32 bytes, 64 characters in hex. Only the length is checked here, not
        // the digest against the bytes.
        EXPECT_EQ(file.sha256.size(), 64u) << file.path;
        QImage mask = ui::rasterize_svg_mask(file.bytes, {32, 32}, {});
        ASSERT_FALSE(mask.isNull()) << file.path;
        int inked = 0;
        for (int y = 0; y < mask.height(); ++y) {
            // The comparison adds 1 for each pixel more than about half opaque, so faint
            // antialiased edges do not count as ink.
            for (int x = 0; x < mask.width(); ++x) inked += qAlpha(mask.pixel(x, y)) > 128;
        }
        EXPECT_GT(inked, 20) << file.path << " draws (almost) nothing";
        // With the check above, an icon must ink between 21 and 511 of the 1024 pixels.
        EXPECT_LT(inked, 32 * 32 / 2) << file.path << " is a glyph, not a filled box";
    }
}

class IconWindowTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    // The asset source is in place before a test opens its window, so the paths from Icon::named
    // resolve to the bundled files.
    IconWindowTest() { platform_.set_asset_source(std::make_unique<BundledPrimitivesIcons>()); }
    // Copies the sprites out of the current scene in its order, so a result stays usable after the
    // next draw replaces that scene.
    std::vector<ui::MonochromeSprite> sprites() {
        std::vector<ui::MonochromeSprite> out;
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* s = std::get_if<ui::MonochromeSprite>(&p)) out.push_back(*s);
        }
        return out;
    }
};

TEST_F(IconWindowTest, IconsAreARemSquareUnlessSizedAndTakeTheTextColour) {
    const ui::Hsla ink = ui::rgb(0x112233);
    const ui::Hsla own = ui::rgb(0xcc0000);
    open([&](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div()
                                  .flex_row()
                                  .w(ui::px(400))
                                  .text_color(ink)
                                  .child(Icon::named("xmark"))
                                  .child(Icon::named("generic_close").size(ui::px(40)))
                                  .child(Icon::named("eye-dropper").style_fn([&](ui::StyleRefinement s, ui::App&) {
                                      // Builds on the refinement passed in, so the colour is added
                                      // to the style the icon already has.
                                      return ui::StyleRefinement(ui::style_refinement(std::move(s)).text_color(own));
                                  })));
    });
    const auto drawn = sprites();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].bounds.size, (ui::Size<float>{16, 16})) << "1 rem at the default rem size";
    EXPECT_EQ(drawn[1].bounds.size, (ui::Size<float>{40, 40}));
    EXPECT_EQ(drawn[1].bounds.origin.x, 16) << "a 400 px row does not stretch the first icon";
    EXPECT_EQ(drawn[0].color, ink);
    EXPECT_EQ(drawn[1].color, ink);
    EXPECT_EQ(drawn[2].color, own) << "the style function's colour wins";
}

// One turn takes 1 s, so 125 ms is 45 degrees. An × looks the same after each quarter turn, which
// makes an eighth the clearest difference; at 250 ms the picture could pass for the upright one.
TEST_F(IconWindowTest, TheRotateAnimationTurnsTheIconByItsProgress) {
    using namespace std::chrono_literals;
    open([](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div().size_full().child(animation::CommonAnimationExt::with_keyed_rotate_animation(
            Icon::named("xmark").size(ui::px(32)), "spin", ui::Animation{1s}.repeat())));
    });
    // Reads the scene afresh at each call, so it shows a new angle only after a draw. at(0) throws
    // if no icon was painted, where [0] would read past the end.
    auto mask = [&] { return sprites().at(0).mask; };
    const QImage upright = mask();
    test_.advance_clock(125ms);  // an eighth of a turn: the × stands on end as a +
    window_->draw_if_dirty(app());
    const QImage turned = mask();
    EXPECT_NE(upright, turned);
    // The centre column is inked in the + and not (away from the centre) in the ×.
    auto inked = [](const QImage& m, int x, int y) { return qAlpha(m.pixel(x, y)) > 128; };
    const int c = turned.width() / 2;
    // For a mask 32 pixels square this is column 16, row 5: on the upper arm of the +, but in the
    // gap between the two upper arms of the ×.
    EXPECT_TRUE(inked(turned, c, turned.height() / 6));
    EXPECT_FALSE(inked(upright, c, upright.height() / 6));
    // 125 + 875 = 1000 ms, where the repeating animation is back at its start, so the mask can be
    // compared pixel for pixel with the first one.
    test_.advance_clock(875ms);  // a whole turn
    window_->draw_if_dirty(app());
    EXPECT_EQ(mask(), upright);
}

}  // namespace
}  // namespace ui_primitives::icon
