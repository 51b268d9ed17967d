#include "ui_framework/qt_run_loop.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "ui_framework/app.hpp"

namespace ui {

QtDispatcher::QtDispatcher() : receiver_(new QObject()) {
    if (!QCoreApplication::instance()) detail::fatal("ui::QtDispatcher needs a QCoreApplication");
}

QtDispatcher::~QtDispatcher() {
    close();  // no wake() can reach the receiver after this
    delete receiver_;
}

void QtDispatcher::wake() {
    QMetaObject::invokeMethod(receiver_, [this] { run_posted(); }, Qt::QueuedConnection);
}

void QtDispatcher::post_after(Duration delay, Runnable runnable) {
    arm(now() + std::max(delay, Duration::zero()), std::make_shared<Runnable>(std::move(runnable)));
}

void QtDispatcher::arm(Instant deadline, std::shared_ptr<Runnable> runnable) {
    // QTimer takes int milliseconds: longer waits are re-armed, and an early wake-up is re-armed for the rest.
    const auto remaining = deadline - now();
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    const int interval = static_cast<int>(std::min<long long>(millis, INT_MAX));
    QTimer::singleShot(interval, Qt::PreciseTimer, receiver_, [this, deadline, runnable] {
        if (now() < deadline) {
            arm(deadline, runnable);
        } else {
            (*runnable)();
        }
    });
}

void QtDispatcher::quit() { QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection); }

namespace {

int signal_pipe[2] = {-1, -1};

void on_termination_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void quit_on_termination_signals(App& app) {
    if (signal_pipe[0] >= 0) return;
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) detail::fatal("cannot create the signal pipe");
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [&app] {
        char buffer[16];
        while (::read(signal_pipe[0], buffer, sizeof buffer) > 0) {
        }
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace ui
