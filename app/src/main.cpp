// The program: the application core on Qt's event loop with the one main window. Without a reachable display it
// says so in one line and exits non-zero instead of letting Qt abort; otherwise it runs until the window is closed
// or it is asked to quit (SIGINT, SIGTERM).

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ui_framework/app.hpp"
#include "ui_framework/elements/window_controls.hpp"
#include "ui_framework/platform/qt_platform.hpp"
#include "ui_framework/qt_run_loop.hpp"
#include "ui_framework/window/windows.hpp"

namespace {

// The frame every screen is drawn into: the client-side window buttons on a plain background, and the whole top
// strip moves the window.
ui::AnyElement window_frame(ui::Window& window, ui::App&) {
    return ui::AnyElement(ui::div().size_full().flex().flex_col().bg(ui::rgb(0xf7f7f8)).child(
        ui::div()
            .flex()
            .flex_row()
            .justify_end()
            .w_full()
            .on_mouse_down(ui::MouseButton::left, ui::move_window_on_press())
            .child(ui::window_controls(window))));
}

}  // namespace

int main(int argc, char** argv) {
    if (!ui::display_available()) {
        std::fputs("quorvane: no display available (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
        return EXIT_FAILURE;
    }
    QGuiApplication qt(argc, argv);
    // The platform outlives the App: the window list (a global of the App) refers to it.
    ui::QtPlatform platform;
    int status = EXIT_SUCCESS;
    {
        ui::App app(std::make_shared<ui::QtDispatcher>());
        ui::route_quit_requests(app);
        ui::install_windows(app, platform);

        ui::WindowOptions options;
        options.title = "Quorvane";
        options.app_id = "com.brackmoor.quorvane";
        ui::open_window(app, options, window_frame);
        status = QGuiApplication::exec();
    }
    return status;
}
