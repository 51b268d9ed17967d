#pragma once
// Helpers the benchmarks that draw share: the offscreen Qt application fonts need (files are read with
// quorvane_testing::read_file).

#include <QGuiApplication>

namespace bench_support {

inline void ensure_gui_application() {
    if (QGuiApplication::instance() != nullptr) {
        return;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quorvane_bench";
    static char* argv[] = {name, nullptr};
    static auto* application = new QGuiApplication(argc, argv);
    (void)application;
}

}  // namespace bench_support
