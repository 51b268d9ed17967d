#pragma once
// The program's run loop: the foreground executor driven by Qt's event loop. Runnables are posted to the thread of
// the QCoreApplication (QGuiApplication for the windowed program) and timers are QTimers, so a window layer plugs in
// without changing the application core.

#include <memory>

#include "ui_framework/dispatcher.hpp"

class QObject;

namespace ui {

class App;

class QtDispatcher final : public Dispatcher {
public:
    // Needs a QCoreApplication (or subclass) on the calling thread, which becomes the UI thread.
    QtDispatcher();
    ~QtDispatcher() override;

    void post_after(Duration delay, Runnable runnable) override;
    Instant now() const override { return monotonic_now(); }
    // Leaves QCoreApplication::exec(), also when called before the loop has started.
    void quit() override;

    // A QObject on the UI thread that lives until the dispatcher closes (the App is destroyed): a parent for
    // helpers whose callbacks reach the App.
    QObject* context_object() const { return receiver_; }

protected:
    void wake() override;
    void on_close() override;

private:
    void arm(Instant deadline, std::shared_ptr<Runnable> runnable);

    QObject* receiver_;
};

// Whether a graphical platform can start: QT_QPA_PLATFORM names a platform that needs no display server
// (offscreen, minimal, vnc, ...), or WAYLAND_DISPLAY / DISPLAY name a server that accepts connections here. Checked
// before a QGuiApplication is made, because Qt aborts the process when it cannot reach its display. A reachable X
// server's probe connection stays open until release_display_probe() (the QtPlatform calls it once Qt is
// connected): closing it first would make a server with no other client reset itself while Qt connects.
bool display_available();
void release_display_probe();

// Routes every way the program can end through the App: SIGINT and SIGTERM call App::quit (the handler only writes
// to a pipe; the quit runs from the event loop), and a loop that stops on its own (the last window closed) still runs
// the App's quit callbacks first. The App must run on a QtDispatcher; the connections end with the App.
void route_quit_requests(App& app);

}  // namespace ui
