// The application kit's gallery: one window with the kit's components, section by section, in a built-in theme.
//
//     quorvane_app_kit_gallery [--appearance light|dark] [--section ID]
//
// The built-in light or dark theme is the active theme before any section is made (light by default); --section
// shows that section alone. With QUORVANE_AUTOMATION_SOCKET set (development builds) a driver reads its element tree
// and sends it input. Fonts, icons and themes are the program's own embedded assets.

#include <fmt/format.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "gallery.hpp"
#include "kit_gallery.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/fonts/fonts.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane/services/keymap/global_keybindings.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/platform/automation.hpp"
#include "ui_framework/platform/qt_platform.hpp"
#include "ui_framework/qt_run_loop.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/asset_overlay/bundled_primitives_icons.hpp"
#include "ui_primitives/icon/icon.hpp"
#include "ui_primitives/toast/toast_layer.hpp"
#include "ui_primitives/tooltip/tooltip_overlay.hpp"

namespace {

int usage() {
    std::fputs("usage: quorvane_app_kit_gallery [--appearance light|dark] [--section ID]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ui::Appearance appearance = ui::Appearance::light;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--appearance" && i + 1 < argc) {
            const std::string_view value = argv[++i];
            if (value == "light") {
                appearance = ui::Appearance::light;
            } else if (value == "dark") {
                appearance = ui::Appearance::dark;
            } else {
                return usage();
            }
        } else if (argument == "--section" && i + 1 < argc) {
            only = argv[++i];
        } else {
            return usage();
        }
    }
    if (!ui::display_available()) {
        std::fputs("quorvane_app_kit_gallery: no display available (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
        return EXIT_FAILURE;
    }
    QGuiApplication qt(argc, argv);
    ui::QtPlatform platform;
    platform.set_asset_source(std::make_unique<quorvane::shared::assets::Assets>(
        std::make_unique<ui_primitives::asset_overlay::BundledPrimitivesIcons>()));
    ui::App app(std::make_shared<ui::QtDispatcher>());
    ui::route_quit_requests(app);
    ui::install_windows(app, platform);

    // The program's icons, fonts and default preferences, then the theme of the chosen appearance.
    ui_primitives::icon::set_icon_root("icons");
    quorvane::services::fonts::initialize(app);
    quorvane::services::app_settings::install_default_app_settings(app);
    quorvane::services::app_settings::apply_theme_settings_for_appearance(app, appearance);
    // The command table, whose keys the shortcut texts show, and every key binding as the program installs them.
    quorvane::services::keymap::install_keymap(app);
    quorvane::services::keymap::apply_global_keybindings(app);

    // The theme's own background and text, read at every render as the kit reads its colours; the tooltip and toast
    // layers over everything, as in the program's root view.
    ui_primitives::gallery::RootStyle style = [](ui::Div root, ui::App& a) {
        const quorvane::theme::Theme& theme = quorvane::theme::app_theme(a);
        return std::move(root)
            .bg(theme.palette.background.to_hsla())
            .text_color(theme.palette.foreground.to_hsla())
            .child(ui_primitives::tooltip::TooltipContainer())
            .child(ui_primitives::toast::ToastContainer());
    };

    ui::WindowOptions options;
    options.bounds.size = {quorvane::gallery::kWindowWidth, quorvane::gallery::kWindowHeight};
    options.minimum_size = options.bounds.size;
    options.title = "Application kit gallery";
    options.app_id = "quorvane-app-kit-gallery";
    options.client_side_decorations = false;
    ui::open_window(app, options,
                    [root = ui_primitives::gallery::gallery_root(app, style, only), layers = false](
                        ui::Window& window, ui::App& a) mutable {
                        if (!layers) {  // with the window, as the program's start-up makes them
                            ui_primitives::tooltip::init_overlay(a);
                            ui_primitives::toast::init_toasts(a);
                            layers = true;
                        }
                        return root(window, a);
                    });
    if (auto automation = ui::start_automation_if_requested(app); !automation) {
        std::fprintf(stderr, "quorvane_app_kit_gallery: %s\n", fmt::format("{:#}", automation.error()).c_str());
        return EXIT_FAILURE;
    }
    return QGuiApplication::exec();
}
