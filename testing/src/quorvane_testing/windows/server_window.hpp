#pragma once
// A program's window as the X server holds it, for checks of what reaches the screen rather than what the program
// believes it drew: its pixels read back from the server, a window of another client laid over part of it and taken
// away again, and the window unmapped and mapped again as a desktop does when it hides and shows it.
//
// A bare X server (Xvfb) keeps no copy of what a window hides: what another window covered, or all of a window that
// was unmapped, is the program's to send again when the server asks for it (an expose). The window's hints are read
// as a panel reads them, and the keyboard focus moved away from it and back.

#include <QImage>
#include <QRect>
#include <memory>
#include <string>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_testing::windows {

class ServerWindow {
public:
    // The viewable top-level window of the process `pid` (its _NET_WM_PID) on the X server at `display` (":N"),
    // through a connection of the check's own.
    static quorvane_core::Result<std::unique_ptr<ServerWindow>> open(const std::string& display, qint64 pid);
    ServerWindow(const ServerWindow&) = delete;
    ServerWindow& operator=(const ServerWindow&) = delete;
    ~ServerWindow();

    // The window's pixels as the screen shows them (opaque RGB), or a null image while it is not viewable. The window
    // must lie within the screen.
    QImage pixels() const;
    // Waits up to ten seconds until the server shows the window as `expected` (an earlier `pixels()`); how many of
    // its pixels still differ then (all of them for another size), 0 once it does.
    qsizetype wait_shown_as(const QImage& expected) const;
    // Where the window stands on the screen (its position relative to the root window) and its size.
    QRect geometry() const;
    // Moves the window, as a user dragging it where no window manager runs, and returns once the server has it there.
    bool move_to(QPoint position);

    // Lays a window of this connection, filled with `colour`, over `area` of the window (the window's own
    // coordinates) and returns once the server shows it there. `uncover` takes it away again (the server then asks
    // the program to draw what it covered).
    bool cover(QRect area, QRgb colour);
    void uncover();

    // Unmaps the window, or maps it again, and returns once the server reports it so (false after ten seconds).
    bool unmap();
    bool map();

    // Whether the window's WM_HINTS carry the urgency flag (the window asks for the user), as a panel reads it.
    bool urgent() const;
    // Gives the keyboard focus to a window of this connection (mapped off the program's window), as when the user
    // turns to another program; `focus` gives it back to the program's window. Where no window manager runs, the
    // focus is whatever the clients set.
    void focus_elsewhere();
    void focus();

private:
    struct State;
    explicit ServerWindow(std::unique_ptr<State> state);
    bool wait_viewable(bool viewable) const;

    std::unique_ptr<State> state_;
};

}  // namespace quorvane_testing::windows
