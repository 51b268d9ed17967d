// The UI framework demo: one 800 x 630 window on the Qt platform showing what the visual layer draws (rounded and
// bordered cards, two-layer shadows, a gradient, truncated text, SVG icons, an absolutely positioned toast), or,
// with `--scene input`, the input demo (focus, key bindings in key contexts, a 100,000-row list).
//
//     ui_demo                      opens the window and runs until it is closed
//     ui_demo --scene input        the input demo; with QUORVANE_AUTOMATION_SOCKET set (development builds) a
//                                  driver can read its element tree and send it input
//     ui_demo --screenshot a.png   draws the first frame, writes it as a PNG and exits
//
// The screenshot is the scene the window presents, painted into an image by the same painter, so it does not
// depend on a compositor or a screen grab. Fonts come from the Debian font packages (Inter, Hack).

#include <fmt/format.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "demo_scene.hpp"
#include "input_scene.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/platform/automation.hpp"
#include "ui_framework/platform/qt_platform.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/qt_run_loop.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/window/windows.hpp"

#ifndef UI_DEMO_ASSET_DIR
#error "UI_DEMO_ASSET_DIR must name the demo's asset directory"
#endif

namespace {

constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
    "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
    "/usr/share/fonts/truetype/hack/Hack-Regular.ttf",
};

void register_fonts(ui::TextSystem& text_system) {
    for (const char* path : kFontFiles) {
        if (auto added = text_system.add_font_file(path); !added) {
            std::fprintf(stderr, "ui_demo: %s; the system's default face stands in\n",
                         fmt::format("{:#}", added.error()).c_str());
        }
    }
}

int usage() {
    std::fputs("usage: ui_demo [--scene cards|input] [--screenshot FILE.png]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string screenshot;
    std::string scene = "cards";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (arg == "--scene" && i + 1 < argc) {
            scene = argv[++i];
        } else {
            return usage();
        }
    }
    if (scene != "cards" && scene != "input") {
        return usage();
    }
    if (!ui::display_available()) {
        std::fputs("ui_demo: no display available (set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen)\n",
                   stderr);
        return EXIT_FAILURE;
    }
    QGuiApplication qt(argc, argv);
    // The platform outlives the App: the window list (a global of the App) refers to it.
    ui::QtPlatform platform;
    platform.set_asset_source(std::make_unique<ui::DirectoryAssetSource>(UI_DEMO_ASSET_DIR));
    register_fonts(platform.text_system());

    int status = EXIT_SUCCESS;
    {
        ui::App app(std::make_shared<ui::QtDispatcher>());
        ui::route_quit_requests(app);
        ui::install_windows(app, platform);

        ui::WindowOptions options;
        options.bounds.size = {ui::demo::kWindowWidth, ui::demo::kWindowHeight};
        options.minimum_size = options.bounds.size;
        options.title = "UI framework demo";
        options.app_id = "ui-demo";
        ui::Window::RootBuilder root = ui::demo::root;
        if (scene == "input") {
            options.title = "UI framework input demo";
            ui::demo::bind_input_demo_keys(app);
            ui::Entity<ui::demo::InputDemo> demo = app.make_entity<ui::demo::InputDemo>(ui::demo::InputDemo());
            root = [demo](ui::Window&, ui::App&) { return ui::AnyElement(ui::view(demo)); };
        }
        std::shared_ptr<ui::Window> window = ui::open_window(app, options, root);
        if (auto automation = ui::start_automation_if_requested(app); !automation) {
            std::fprintf(stderr, "ui_demo: %s\n", fmt::format("{:#}", automation.error()).c_str());
            return EXIT_FAILURE;
        }

        if (screenshot.empty()) {
            return QGuiApplication::exec();
        }

        window->draw(app);
        const ui::Size<float> size = window->viewport_size();
        if (size.width != ui::demo::kWindowWidth || size.height != ui::demo::kWindowHeight) {
            std::fprintf(stderr, "ui_demo: the window came up %gx%g instead of %gx%g (screen too small?)\n",
                         static_cast<double>(size.width), static_cast<double>(size.height),
                         static_cast<double>(ui::demo::kWindowWidth), static_cast<double>(ui::demo::kWindowHeight));
            return EXIT_FAILURE;
        }
        // One logical pixel per image pixel whatever the screen's scale, so the file is the same everywhere.
        QImage image(static_cast<int>(size.width), static_cast<int>(size.height), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            ui::ScenePainter painter_for_scene;
            painter_for_scene.paint(window->scene(), painter, 1);
        }
        if (auto saved = ui::save_png(image.convertToFormat(QImage::Format_RGB32), screenshot); !saved) {
            std::fprintf(stderr, "ui_demo: %s\n", fmt::format("{:#}", saved.error()).c_str());
            status = EXIT_FAILURE;
        }
    }
    return status;
}
