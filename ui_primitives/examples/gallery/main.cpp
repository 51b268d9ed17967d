// The component gallery: one window with every section of the library's gallery (see gallery.hpp).
//
//     ui_primitives_gallery        opens the window and runs until it is closed; with QUORVANE_AUTOMATION_SOCKET set
//                                  (development builds) a driver can read its element tree and send it input
//
// Fonts come from the Debian font packages (Inter, Hack); icons from the library's own set.

#include <fmt/format.h>

#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "gallery.hpp"
#include "ui_framework/platform/automation.hpp"
#include "ui_framework/platform/qt_platform.hpp"
#include "ui_framework/qt_run_loop.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/asset_overlay/bundled_primitives_icons.hpp"
#include "ui_primitives/input/key_bindings.hpp"

namespace {

constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
    "/usr/share/fonts/truetype/hack/Hack-Regular.ttf",
};

}  // namespace

int main(int argc, char** argv) {
    if (!ui::display_available()) {
        std::fputs("ui_primitives_gallery: no display available (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
        return EXIT_FAILURE;
    }
    QGuiApplication qt(argc, argv);
    ui::QtPlatform platform;
    platform.set_asset_source(std::make_unique<ui_primitives::asset_overlay::BundledPrimitivesIcons>());
    for (const char* path : kFontFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "ui_primitives_gallery: font %s not found; the system's default face stands in\n",
                         path);
            continue;
        }
        const QByteArray bytes = file.readAll();
        if (auto added = platform.text_system().add_font(std::string(bytes.constData(), bytes.size())); !added) {
            std::fprintf(stderr, "ui_primitives_gallery: %s: %s\n", path, fmt::format("{:#}", added.error()).c_str());
        }
    }
    ui::App app(std::make_shared<ui::QtDispatcher>());
    ui::route_quit_requests(app);
    ui::install_windows(app, platform);
    // The text fields' editing keys, as the application installs them.
    ui_primitives::input::bind_default_single_line_input_keys(app);

    ui::WindowOptions options;
    options.bounds.size = {ui_primitives::gallery::kWindowWidth, ui_primitives::gallery::kWindowHeight};
    options.minimum_size = options.bounds.size;
    options.title = "Component gallery";
    options.app_id = "ui-primitives-gallery";
    options.client_side_decorations = false;
    ui::open_window(app, options, ui_primitives::gallery::gallery_root(app));
    if (auto automation = ui::start_automation_if_requested(app); !automation) {
        std::fprintf(stderr, "ui_primitives_gallery: %s\n", fmt::format("{:#}", automation.error()).c_str());
        return EXIT_FAILURE;
    }
    return QGuiApplication::exec();
}
