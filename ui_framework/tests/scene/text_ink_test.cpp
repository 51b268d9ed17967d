// Text the framework draws (shaped by the text system, painted through the scene painter and its glyph cache) must
// lay down as much ink as QPainter::drawText does with the same font, size, weight and colour on the same
// background: dark text on light and light text on dark, primary and secondary, regular and medium weight.

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>
#include <cmath>
#include <cstdlib>

#include "test_support.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/text/text_system.hpp"

namespace ui {
namespace {

constexpr const char* kParagraph = "Hosts, keys and snippets stay in an encrypted vault on every device you unlock.";
constexpr int kPixelSize = 13;
constexpr int kWidth = 560;
constexpr int kHeight = 28;
constexpr int kBaseline = 19;

// How far the image strays from its background, summed over pixels and channels: the ink laid down.
double rgb_ink(const QImage& image, QRgb background) {
    double total = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            total += std::abs(qRed(row[x]) - qRed(background)) + std::abs(qGreen(row[x]) - qGreen(background)) +
                     std::abs(qBlue(row[x]) - qBlue(background));
        }
    }
    return total;
}

class TextInkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        ASSERT_TRUE(text_.add_font_file(ui::testing::kInterRegularPath));
        ASSERT_TRUE(text_.add_font_file("/usr/share/fonts/opentype/inter/Inter-Medium.otf"));
    }

    QImage framework(QRgb colour, QRgb background, int weight) {
        Font f = font("Inter");
        f.weight = FontWeight{weight};
        const std::string text = kParagraph;
        const TextRun run{text.size(), f, Rgba::from_u32(colour << 8 | 0xff).to_hsla(), {}, {}, {}};
        const ShapedLine line = text_.shape_line(text, kPixelSize, std::span(&run, 1));
        Scene scene;
        line.paint({4, kBaseline - line.baseline_offset(kHeight)}, kHeight, scene);
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor::fromRgb(background));
        QPainter painter(&image);
        painter_.paint(scene, painter);
        return image;
    }

    static QImage qt(QRgb colour, QRgb background, int weight) {
        QFont f(QStringLiteral("Inter"));
        f.setPixelSize(kPixelSize);
        f.setWeight(static_cast<QFont::Weight>(weight));
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor::fromRgb(background));
        QPainter painter(&image);
        painter.setFont(f);
        painter.setPen(QColor::fromRgb(colour));
        painter.drawText(QPointF(4, kBaseline), QString::fromUtf8(kParagraph));
        return image;
    }

    TextSystem text_;
    ScenePainter painter_;
};

TEST_F(TextInkTest, FrameworkTextLaysDownTheInkQtDoes) {
    struct Case {
        const char* name;
        QRgb colour;
        QRgb background;
    };
    const Case cases[] = {
        {"light: primary", 0x1f2328, 0xffffff},
        {"light: secondary", 0x6e7781, 0xffffff},
        {"light: secondary on a grey panel", 0x6e7781, 0xf0f1f3},
        {"dark: primary", 0xe6edf3, 0x1b1d21},
        {"dark: secondary", 0x8b949e, 0x1b1d21},
        {"dark: accent", 0x58a6ff, 0x0d1117},
    };
    for (const Case& c : cases) {
        for (const int weight : {400, 500}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", weight " << weight);
            const double ours = rgb_ink(framework(c.colour, c.background, weight), c.background);
            const double theirs = rgb_ink(qt(c.colour, c.background, weight), c.background);
            ASSERT_GT(theirs, 0);
            EXPECT_NEAR(ours / theirs, 1.0, 0.03);
        }
    }
}

TEST_F(TextInkTest, MediumWeightLaysDownMoreInkThanRegular) {
    // The two weights stay apart as they do when Qt draws them.
    for (const QRgb background : {0xffffffu, 0x1b1d21u}) {
        const QRgb colour = background == 0xffffffu ? 0x6e7781u : 0x8b949eu;
        const double regular = rgb_ink(framework(colour, background, 400), background);
        const double medium = rgb_ink(framework(colour, background, 500), background);
        const double qt_ratio =
            rgb_ink(qt(colour, background, 500), background) / rgb_ink(qt(colour, background, 400), background);
        EXPECT_GT(medium / regular, 1.03);
        EXPECT_NEAR(medium / regular, qt_ratio, 0.03);
    }
}

}  // namespace
}  // namespace ui
