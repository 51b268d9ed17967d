#include "test_support.hpp"

#include <QGuiApplication>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace ui::testing {

void ensure_gui_application() {
    if (QGuiApplication::instance() != nullptr) {
        return;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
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
    for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((got >> shift) & 0xff);
        int b = static_cast<int>((want >> shift) & 0xff);
        if (std::abs(a - b) > tolerance) {
            return false;
        }
    }
    return true;
}

QImage blank_image(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

Window& WindowHarness::open(Window::RootBuilder root, Size<float> size) {
    WindowOptions options;
    options.bounds.size = size;
    options.client_side_decorations = false;
    window_ = std::make_unique<Window>(app(), platform_, platform_.open_window(options), options, std::move(root));
    window_->draw(app());
    return *window_;
}

}  // namespace ui::testing
