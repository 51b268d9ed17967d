// Images from files and encoded bytes (decoded once and cached), SVG from a file, the fluent setters on a bare
// StyleRefinement with the medium shadow, and deferred overlays prepainted in priority order.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <fstream>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/image.hpp"
#include "ui_framework/elements/overlay.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"

namespace ui {
namespace {

// Draws images from encoded bytes and from files, and checks both the rendered pixels and the
// image sprites left in the scene. This helper produces bytes in the formats Qt can write, while
// constants supply the GIF and the SVG. The fixture keeps its window after drawing, so a test can
// inspect the last scene or draw again to see whether the decoded image is reused. Two further
// tests cover style setters used without an element and which of two overlapping overlays gets a
// click.
std::string encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A 1 x 1 GIF of one red pixel (Qt reads GIF but does not write it).
const std::string kRedGif = std::string(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    35);

// Red on purpose: drawn as an image it stays red, while drawn as a mask it must take the text
// colour.
const std::string kRedSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" height=\"4\" "
    "fill=\"#ff0000\"/></svg>";

class ImageSourceTest : public ::testing::Test {
protected:
    void SetUp() override { ui::testing::ensure_gui_application(); }

    // A window drawing what `build` makes (every frame anew).
    QImage draw(std::function<AnyElement()> build) {
        WindowOptions options;
        options.bounds.size = {40, 40};
        // Client-side resize edges would claim presses near the sides of such a small window.
        options.client_side_decorations = false;
        // The builder is copied into the window and called again on later draws, so anything it
        // captures by reference must outlive those draws.
        window_ =
            std::make_unique<Window>(test_.app(), platform_, platform_.open_window(options), options,
                                     [build](Window&, App&) { return AnyElement(div().size_full().child(build())); });
        window_->draw(test_.app());
        return platform_.last_window()->render();
    }
    // The decoded images the last frame drew.
    std::vector<QImage> drawn_images() const {
        std::vector<QImage> out;
        for (const Primitive& p : window_->scene().primitives()) {
            if (const auto* sprite = std::get_if<PolychromeSprite>(&p)) {
                // Copying a QImage shares its pixels and keeps its cacheKey, which lets a test
                // tell a reused image from a newly decoded one.
                out.push_back(sprite->image);
            }
        }
        return out;
    }

    TestApp test_;
    TestPlatform platform_;
    std::unique_ptr<Window> window_;
};

TEST_F(ImageSourceTest, EncodedBytesOfEveryFormatDecodeAndAreCached) {
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    struct Case {
        std::string format;
        std::string bytes;
    };
    const Case cases[] = {
        {"PNG", encode(red, "PNG")},
        {"JPEG", encode(red, "JPEG")},
        {"BMP", encode(red, "BMP")},
        {"ICO", encode(red, "ICO")},
        {"WebP", encode(red, "WEBP")},
        {"GIF", kRedGif},
        {"SVG", kRedSvg},
    };
    for (const Case& c : cases) {
        // Made once per case, outside the builder, so both frames draw the same source.
        EncodedImage source = encoded_image(c.bytes);
        QImage image = draw([&] { return AnyElement(img(source).size(px(20))); });
        // The tolerance allows for lossy formats such as JPEG, whose red may come back slightly
        // changed.
        EXPECT_TRUE(ui::testing::near_color(ui::testing::pixel(image, 10, 10), 0xff0000ff, 8))
            << c.format << ": " << std::hex << ui::testing::pixel(image, 10, 10);
        // Fatal, because front() on an empty vector is undefined.
        ASSERT_EQ(drawn_images().size(), 1u) << c.format;
        const qint64 first = drawn_images().front().cacheKey();
        // Draws the same window a second time. Decoding again would give a new QImage with another
        // key.
        window_->draw(test_.app());
        EXPECT_EQ(drawn_images().front().cacheKey(), first) << c.format << " is decoded once";
    }
    // Bytes that cannot be decoded give no sprite at all, so the white window shows through.
    QImage nothing = draw([] { return AnyElement(img(encoded_image("not an image")).size(px(20))); });
    EXPECT_TRUE(drawn_images().empty());
    EXPECT_EQ(ui::testing::pixel(nothing, 10, 10), 0xffffffffu);
}

TEST_F(ImageSourceTest, FilesOnDiskDrawAsImagesAndSvgMasks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage blue(4, 4, QImage::Format_ARGB32);
    blue.fill(QColor(0, 0, 255));
    const std::string png = dir.filePath("avatar.png").toStdString();
    ASSERT_TRUE(blue.save(QString::fromStdString(png)));
    const std::string svg_path = dir.filePath("icon.svg").toStdString();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(svg_path) << kRedSvg;

    QImage image = draw([&] { return AnyElement(img(image_file(png)).size(px(20))); });
    // PNG is lossless, so the colour can be compared exactly.
    EXPECT_EQ(ui::testing::pixel(image, 10, 10), 0x0000ffffu);
    // An SVG file as a mask: drawn in the text colour, not its own red.
    image = draw([&] { return AnyElement(div().text_color(rgb(0x00ff00)).child(svg().file(svg_path).size(px(20)))); });
    EXPECT_TRUE(ui::testing::near_color(ui::testing::pixel(image, 10, 10), 0x00ff00ff, 8));
    // The directory exists but this file is never written, so only the file itself is missing.
    const std::string missing = dir.filePath("missing.png").toStdString();
    image = draw([&] { return AnyElement(img(image_file(missing)).size(px(20))); });
    EXPECT_EQ(ui::testing::pixel(image, 10, 10), 0xffffffffu) << "a missing file draws nothing";
}

TEST(StyleRefinementSettersTest, ABareRefinementTakesTheFluentSetters) {
    StyleRefinement r = style_refinement()
                            .bg(rgb(0xff0000))
                            .w(px(10))
                            .rounded(px(4))
                            .shadow_md()
                            .text_color(white())
                            .border_color(rgb(0x00ff00))
                            .opacity(0.5f)
                            .cursor(Cursor::ibeam);
    Style style;
    style.refine(r);
    // The medium shadow is two layers, and their order is checked too. Fatal, since the next lines
    // index both.
    ASSERT_EQ(style.box_shadow.size(), 2u);
    EXPECT_EQ(style.box_shadow[0], (BoxShadow{Hsla{0, 0, 0, 0.1f}, {0, 4}, 6, -1}));
    EXPECT_EQ(style.box_shadow[1], (BoxShadow{Hsla{0, 0, 0, 0.1f}, {0, 2}, 4, -2}));
    EXPECT_EQ(style.background, Background::color(rgb(0xff0000)));
    EXPECT_EQ(style.layout.size.width, px(10));
    EXPECT_EQ(style.corner_radii.bottom_left, px(4));
    EXPECT_EQ(style.text.color, white());
    EXPECT_EQ(style.border_color, rgb(0x00ff00));
    EXPECT_EQ(style.opacity, 0.5f);
    EXPECT_EQ(style.cursor, Cursor::ibeam);
    // Style functions compose with it.
    StyleFunction f = [](StyleRefinement s, App&) -> StyleRefinement {
        // Starts from the refinement passed in, so the setter adds a height and keeps what was
        // there.
        return style_refinement(std::move(s)).h(px(3));
    };
    TestApp test;
    StyleRefinement composed = apply_style_functions(r, {f}, test.app());
    EXPECT_EQ(composed.height, px(3));
    // The width comes from r and must survive the function that sets only the height.
    EXPECT_EQ(composed.width, px(10));
}

TEST_F(ImageSourceTest, DeferredOverlaysTakeThePointerInPriorityOrder) {
    std::vector<std::string> pressed;
    // The name is captured by value because the handler runs after this call has returned; the
    // list of presses is shared by reference.
    auto overlay = [&](const std::string& name, int priority) {
        return deferred(
                   div().absolute().top(px(0)).left(px(0)).w(px(30)).h(px(30)).occlude().on_mouse_down(
                       MouseButton::left, [&, name](const MouseDownEvent&, Window&, App&) { pressed.push_back(name); }))
            .priority(priority);
    };
    // The tooltip layer (2) is deferred before the popover (1), yet lies above it.
    draw([&] { return AnyElement(div().size_full().child(overlay("tooltip", 2)).child(overlay("popover", 1))); });
    // Both overlays cover the same 30 x 30 px at the window's corner, so the point lies in both.
    platform_.last_window()->simulate_click({10, 10});
    // One entry shows two things: the higher priority lies on top whatever the order of the
    // children, and occlude() keeps the press from the overlay beneath.
    EXPECT_EQ(pressed, (std::vector<std::string>{"tooltip"}));
}

}  // namespace
}  // namespace ui
