// Runs the demo in screenshot mode into a temporary directory and checks the picture: an 800 x 630 PNG whose page
// background, gradient header and toast overlay are where the demo puts them, with plenty of other colours
// (text, borders, shadows, icons) in between.
//
//     ui_demo_screenshot_check PATH/TO/ui_demo
//
// Exits 0 when every check holds; otherwise prints each failed check and exits 1.

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "demo_geometry.hpp"
#include "quorvane_testing/windows/automated_program.hpp"

namespace {

using quorvane_testing::windows::check;

QRgb rgb_of(std::uint32_t hex) { return qRgb((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff); }

bool near(QRgb got, QRgb want, int tolerance) {
    return std::abs(qRed(got) - qRed(want)) <= tolerance && std::abs(qGreen(got) - qGreen(want)) <= tolerance &&
           std::abs(qBlue(got) - qBlue(want)) <= tolerance;
}

std::string hex(QRgb c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", qRed(c), qGreen(c), qBlue(c));
    return buffer;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: ui_demo_screenshot_check PATH/TO/ui_demo\n", stderr);
        return 2;
    }
    QCoreApplication qt(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fputs("could not make a temporary directory\n", stderr);
        return 1;
    }
    const QString png = dir.filePath("demo.png");
    QProcess demo;
    demo.setProcessChannelMode(QProcess::ForwardedChannels);
    demo.start(QString::fromLocal8Bit(argv[1]), {"--screenshot", png});
    if (!demo.waitForFinished(60000) || demo.exitStatus() != QProcess::NormalExit || demo.exitCode() != 0) {
        std::fprintf(stderr, "the demo failed (exit code %d)\n", demo.exitCode());
        return 1;
    }

    QImage image(png, "PNG");
    check(!image.isNull(), "the screenshot is a readable PNG");
    if (image.isNull()) {
        return 1;
    }
    using namespace ui::demo;
    check(image.width() == static_cast<int>(kWindowWidth) && image.height() == static_cast<int>(kWindowHeight),
          "the screenshot is 800 x 630, not " + std::to_string(image.width()) + " x " + std::to_string(image.height()));
    if (quorvane_testing::windows::failed_checks() > 0) {
        return 1;
    }

    // The page background shows in the body's top-left corner, away from every card and its shadows.
    const int header_top = static_cast<int>(kTitleBarHeight + kBodyPadding);
    QRgb gap = image.pixel(2, static_cast<int>(kTitleBarHeight) + 4);
    check(near(gap, rgb_of(kPageBackground), 3), "page background at the body's corner, got " + hex(gap));

    // The header runs from the first gradient colour at its left to the second at its right (text sits at the
    // left, so sample its top edge band where there is none).
    const int band_y = header_top + 8;
    QRgb left = image.pixel(static_cast<int>(kBodyPadding) + 12, band_y);
    QRgb right = image.pixel(static_cast<int>(kWindowWidth - kBodyPadding) - 12, band_y);
    check(near(left, rgb_of(kGradientFrom), 12), "gradient start at the header's left, got " + hex(left));
    check(near(right, rgb_of(kGradientTo), 12), "gradient end at the header's right, got " + hex(right));
    QRgb middle = image.pixel(static_cast<int>(kWindowWidth) / 2, band_y);
    check(!near(middle, rgb_of(kGradientFrom), 12) && !near(middle, rgb_of(kGradientTo), 12),
          "the header's middle is between the two gradient colours, got " + hex(middle));
    // Rounded corners: the header's very corner pixel is page (or shadow), not gradient.
    QRgb corner = image.pixel(static_cast<int>(kBodyPadding), header_top);
    check(!near(corner, rgb_of(kGradientFrom), 40), "the header's corner is rounded away, got " + hex(corner));

    // The toast overlays the bottom-right corner, over whatever the flow put there.
    const int toast_right = static_cast<int>(kWindowWidth - kToastInset);
    const int toast_bottom = static_cast<int>(kWindowHeight - kToastInset);
    QRgb toast = image.pixel(toast_right - 6, toast_bottom - static_cast<int>(kToastHeight) / 2);
    check(near(toast, rgb_of(kToastBackground), 3), "the toast's background at its right edge, got " + hex(toast));
    QRgb below_toast = image.pixel(toast_right - 20, toast_bottom + 4);
    check(!near(below_toast, rgb_of(kToastBackground), 3) && !near(below_toast, rgb_of(kPageBackground), 1),
          "a shadow darkens the page just below the toast, got " + hex(below_toast));

    // Text, icons, borders and shadows bring many colours; a blank or one-colour frame has a handful.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y) & 0xffffffu);
        }
    }
    check(colours.size() > 300, "at least 300 distinct colours, got " + std::to_string(colours.size()));

    return quorvane_testing::windows::exit_status();
}
