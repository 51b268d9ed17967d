// The program: the profile claimed first (a second start on a profile in use brings the running program's window
// forward and ends before it writes anything), then logging (the previous run's log rotated) and crash reports, then
// the application core on Qt's
// event loop with the program's own files as its asset source, and the start-up sequence, which opens the one
// window. A start-up failure is logged, printed as "quorvane: {reason}: {error}" and shown in a small window of its
// own until that is closed, and ends the program with a non-zero status; a missing display is logged and printed. It
// runs until the window is closed or it is asked to quit.

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <variant>

#include "quorvane/services/crash_reporting/crash_reporting.hpp"
#include "quorvane/services/logs/logs.hpp"
#include "quorvane/shared/app_data_dir.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/shared/http_client/network_http_client.hpp"
#include "quorvane/startup/single_instance.hpp"
#include "quorvane/startup/startup.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/platform/automation.hpp"
#include "ui_framework/platform/qt_platform.hpp"
#include "ui_framework/qt_run_loop.hpp"
#include "ui_framework/text/text_system.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/asset_overlay/bundled_primitives_icons.hpp"

int main(int argc, char** argv) {
    namespace startup = quorvane::startup;
    // First, while no other thread runs: it changes the environment for a moment.
    ui::avoid_session_bus_autolaunch();
    auto data_dir = quorvane::shared::app_data_dir();
    if (!data_dir) {
        std::fprintf(stderr, "quorvane: %s\n", data_dir.error().chain_text().c_str());
        return EXIT_FAILURE;
    }
    auto claimed = startup::claim_profile(*data_dir);
    if (!claimed) {
        std::fprintf(stderr, "quorvane: %s\n", claimed.error().chain_text().c_str());
        return EXIT_FAILURE;
    }
    if (const auto* held = std::get_if<startup::ProfileHeld>(&*claimed)) {
        std::fprintf(stderr, "quorvane: %s\n", startup::profile_held_message(*held, *data_dir).c_str());
        return *held == startup::ProfileHeld::BroughtForward ? EXIT_SUCCESS : EXIT_FAILURE;
    }

    quorvane::services::logs::init_logging();
    quorvane::services::crash_reporting::init();

    if (!ui::display_available()) {
        QLOG_ERROR("quorvane::startup", "start-up failed: no display available (set DISPLAY or WAYLAND_DISPLAY)");
        quorvane_core::log::flush();
        std::fputs("quorvane: no display available (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
        return EXIT_FAILURE;
    }
    // The database opens and migrates on a thread of its own while the toolkit starts.
    startup::EarlyStart early = startup::EarlyStart::begin(*data_dir);
    ui::preload_font_configuration();
    QGuiApplication qt(argc, argv);
    // The platform outlives the App: the window list (a global of the App) refers to it.
    ui::QtPlatform platform;
    // The component library's own icons (the toast's close cross, the tabs' close mark, the window buttons) behind
    // the program's.
    platform.set_asset_source(std::make_unique<quorvane::shared::assets::Assets>(
        std::make_unique<ui_primitives::asset_overlay::BundledPrimitivesIcons>()));
    int status = EXIT_SUCCESS;
    {
        ui::App app(std::make_shared<ui::QtDispatcher>());
        ui::route_quit_requests(app);
        auto started = quorvane::startup::start(app, platform, std::move(early));
        if (!started) {
            QLOG_ERROR("quorvane::startup", "start-up failed: {}", started.error().message());
            quorvane_core::log::flush();
            std::fprintf(stderr, "quorvane: %s\n", started.error().message().c_str());
            // Started from the desktop's launcher nobody reads stderr: the message is shown until it is read.
            if (quorvane::startup::show_startup_failure(app, started.error())) {
                if (auto automation = ui::start_automation_if_requested(app); !automation) {
                    std::fprintf(stderr, "quorvane: %s\n", automation.error().message().c_str());
                }
                QGuiApplication::exec();
            }
            return EXIT_FAILURE;
        }
        startup::serve_later_starts(app, std::get<startup::ProfileClaim>(std::move(*claimed)));
        if (auto automation = ui::start_automation_if_requested(app); !automation) {
            std::fprintf(stderr, "quorvane: %s\n", automation.error().message().c_str());
            return EXIT_FAILURE;
        }
        status = QGuiApplication::exec();
    }
    quorvane::shared::http_client::finish_opening_network_library();
    return status;
}
