#include "ui_framework/qt_run_loop.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "ui_framework/app.hpp"

namespace ui {

QtDispatcher::QtDispatcher() : receiver_(new QObject()) {
    if (!QCoreApplication::instance()) detail::fatal("ui::QtDispatcher needs a QCoreApplication");
}

QtDispatcher::~QtDispatcher() { close(); }

void QtDispatcher::wake() {
    if (receiver_)
        QMetaObject::invokeMethod(
            receiver_, [this] { run_posted(); }, Qt::QueuedConnection);
}

void QtDispatcher::on_close() {
    // After close() no wake() reaches the receiver; deleting it also drops the armed single-shot timers.
    delete std::exchange(receiver_, nullptr);
}

void QtDispatcher::post_after(Duration delay, Runnable runnable) {
    if (!receiver_) return;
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

void QtDispatcher::quit() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

// Connects to a Unix socket by path; `abstract` uses Linux's abstract namespace (where X servers also listen). The
// connected socket, or -1.
int connect_socket(std::string_view path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool socket_accepts(std::string_view path, bool abstract) {
    const int fd = connect_socket(path, abstract);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The X server probe's connection, kept until the toolkit has its own: an X server whose last client leaves resets
// itself, and a client that connects meanwhile waits for the reset (65 ms on Xvfb, on every start from a bare
// server).
int x11_probe = -1;

void keep_x11_probe(int fd) {
    const int previous = std::exchange(x11_probe, fd);
    if (previous >= 0) ::close(previous);
}

bool headless_platform_requested() {
    std::string_view platform = environment("QT_QPA_PLATFORM");
    platform = platform.substr(0, platform.find_first_of(";:"));
    for (std::string_view headless :
         {"offscreen", "minimal", "minimalegl", "vnc", "linuxfb", "eglfs", "vkkhrdisplay"}) {
        if (platform == headless) return true;
    }
    return false;
}

bool wayland_reachable() {
    const std::string_view display = environment("WAYLAND_DISPLAY");
    if (display.empty()) return false;
    if (display.front() == '/') return socket_accepts(display, false);
    const std::string_view runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    return socket_accepts(std::string(runtime) + "/" + std::string(display), false);
}

bool x11_reachable() {
    const std::string_view display = environment("DISPLAY");
    const auto colon = display.rfind(':');
    if (display.empty() || colon == std::string_view::npos) return false;
    const std::string_view host = display.substr(0, colon);
    if (!host.empty() && host != "unix") return true;  // a remote or TCP display: let Qt try it
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty()) return false;
    const std::string path = "/tmp/.X11-unix/X" + std::string(number);
    int fd = connect_socket(path, true);
    if (fd < 0) fd = connect_socket(path, false);
    if (fd < 0) return false;
    keep_x11_probe(fd);
    return true;
}

int signal_pipe[2] = {-1, -1};

void on_termination_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool display_available() { return headless_platform_requested() || wayland_reachable() || x11_reachable(); }

void release_display_probe() { keep_x11_probe(-1); }

void route_quit_requests(App& app) {
    auto* dispatcher = dynamic_cast<QtDispatcher*>(&app.dispatcher());
    if (!dispatcher || !dispatcher->context_object()) {
        detail::fatal("route_quit_requests needs an App running on a QtDispatcher");
    }
    if (signal_pipe[0] < 0) {
        if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) detail::fatal("cannot create the signal pipe");
        struct sigaction action {};
        action.sa_handler = on_termination_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
    }
    // Owned by the dispatcher's context object, so it goes with the App and never calls a destroyed one.
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, dispatcher->context_object());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [&app] {
        char buffer[16];
        while (::read(signal_pipe[0], buffer, sizeof buffer) > 0) {
        }
        app.quit();
    });
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, dispatcher->context_object(),
                     [&app] { app.run_quit_callbacks(); });
}

}  // namespace ui
