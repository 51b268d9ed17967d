/*
 * Backs the visual tests with a process-wide Qt application, pixel reads and comparisons, a
 * fontconfig query and a harness window. The Qt application has to exist before fonts are used,
 * and the harness constructor sees to that before a fixture calls open.
 */
#include "test_support.hpp"

#include <fontconfig/fontconfig.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace ui::testing {

void ensure_gui_application() {
    if (QGuiApplication::instance() != nullptr) {
        return;
    }
    // Qt picks its platform plugin while the application object is constructed, so the variable
    // has to be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps referring to argc and argv after its constructor returns, hence the
    // static storage.
    static int argc = 1;
    static char name[] = "ui_framework_tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QGuiApplication(argc, argv);
    (void)application;
}

std::uint32_t pixel(const QImage& image, int x, int y) {
    QColor c = image.pixelColor(x, y);
    return static_cast<std::uint32_t>(c.red()) << 24 | static_cast<std::uint32_t>(c.green()) << 16 |
           static_cast<std::uint32_t>(c.blue()) << 8 | static_cast<std::uint32_t>(c.alpha());
}

bool near_color(std::uint32_t got, std::uint32_t want, int tolerance) {
    // Goes from alpha in the low byte up to red, so a difference in opacity fails the match too.
    for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((got >> shift) & 0xff);
        int b = static_cast<int>((want >> shift) & 0xff);
        if (std::abs(a - b) > tolerance) {
            return false;
        }
    }
    return true;
}

bool colour_font_has(char32_t c) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* characters = FcCharSetCreate();
    FcCharSetAddChar(characters, static_cast<FcChar32>(c));
    FcPatternAddCharSet(pattern, FC_CHARSET, characters);
    FcPatternAddBool(pattern, FC_COLOR, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* found = FcFontList(nullptr, pattern, objects);
    const bool any = found != nullptr && found->nfont > 0;
    if (found != nullptr) FcFontSetDestroy(found);
    FcObjectSetDestroy(objects);
    FcCharSetDestroy(characters);
    FcPatternDestroy(pattern);
    return any;
}

int coloured_pixels(const QImage& image, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = std::max(0, y0); y < std::min(y1, image.height()); ++y) {
        for (int x = std::max(0, x0); x < std::min(x1, image.width()); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison adds 0 or 1: pure red spreads by 255 and counts, any grey spreads by
            // 0.
            count += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60;
        }
    }
    return count;
}

Window& WindowHarness::open(Window::RootBuilder root, Size<float> size) {
    WindowOptions options;
    options.bounds.size = size;
    options.client_side_decorations = false;
    // The new window is built before the assignment destroys the earlier one.
    window_ = std::make_unique<Window>(app(), platform_, platform_.open_window(options), options, std::move(root));
    window_->draw(app());
    return *window_;
}

}  // namespace ui::testing
