// The program: the application core on Qt's event loop. Without a reachable display it says so in one line and
// exits non-zero instead of letting Qt abort; otherwise it runs until asked to quit (SIGINT, SIGTERM).

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ui_framework/app.hpp"
#include "ui_framework/qt_run_loop.hpp"

int main(int argc, char** argv) {
    if (!ui::display_available()) {
        std::fputs("quorvane: no display available (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
        return EXIT_FAILURE;
    }
    QGuiApplication qt(argc, argv);
    int status = 0;
    {
        ui::App app(std::make_shared<ui::QtDispatcher>());
        ui::route_quit_requests(app);
        status = QGuiApplication::exec();
    }
    return status;
}
