#pragma once
// Fonts need a Qt GUI application; the tests that load fonts share one offscreen application per process.

#include <QGuiApplication>

namespace quorvane::testing {

inline void ensure_offscreen_gui() {
    if (QGuiApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quorvane_app_tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QGuiApplication(argc, argv);
    (void)application;
}

}  // namespace quorvane::testing
