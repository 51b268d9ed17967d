/*
 * Observes and handles another process's window through an Xlib connection separate from that
 * process. `open` finds the window and stores it with the connection in `State`, which the other
 * methods share until the destructor closes it. Methods that move, cover, map or focus a window
 * send the request and then call XSync, which returns once the server has processed it. Those that
 * report success also poll what the server says until it agrees, because the request alone proves
 * nothing about the result.
 */
#include "quorvane_testing/windows/server_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>

#include "quorvane_testing/poll.hpp"

namespace quorvane_testing::windows {

// A window id of 0 means there is no such window, since X gives that id to none. `display`,
// `cover` and `elsewhere` belong to this connection and are released here; `window` is the
// program's and is not destroyed.
struct ServerWindow::State {
    Display* display = nullptr;
    Window window = 0;
    Window cover = 0;
    Window elsewhere = 0;  // the window that takes the focus from the program's
};

ServerWindow::ServerWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

ServerWindow::~ServerWindow() {
    // Both destroy requests need the connection, so closing it comes last.
    uncover();
    if (state_->elsewhere != 0) XDestroyWindow(state_->display, state_->elsewhere);
    XCloseDisplay(state_->display);
}

// Examines just the direct children of the root window, so a window that a window manager has put
// inside a frame is not matched itself. The children come in stacking order from the bottom up,
// and the first match ends the search: of several windows of one process, the lowest is taken.
quorvane_core::Result<std::unique_ptr<ServerWindow>> ServerWindow::open(const std::string& display, qint64 pid) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) return quorvane_core::failf("the X server at {} cannot be reached", display);
    // With True the atom is looked up but not created. None means no client has ever named it, so
    // no window can carry the property and the search is skipped.
    const Atom pid_atom = XInternAtom(connection, "_NET_WM_PID", True);
    Window found = 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (pid_atom != None && XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(connection, children[i], &attributes) || attributes.map_state != IsViewable) {
                continue;
            }
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* value = nullptr;
            // Reads one 32-bit item. A window without the property still gives Success, but with
            // format 0, which the checks below reject. Xlib hands out format 32 data as unsigned
            // long, 8 bytes each on 64-bit Linux, so the value must be read through that type.
            if (XGetWindowProperty(connection, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &value) == Success &&
                value != nullptr && format == 32 && items == 1 &&
                static_cast<qint64>(*reinterpret_cast<unsigned long*>(value)) == pid) {
                found = children[i];
            }
            if (value != nullptr) XFree(value);
        }
    }
    if (children != nullptr) XFree(children);
    if (found == 0) {
        XCloseDisplay(connection);
        return quorvane_core::failf("no window of process {} is shown on {}", pid, display);
    }
    auto state = std::make_unique<State>();
    state->display = connection;
    state->window = found;
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<ServerWindow>(new ServerWindow(std::move(state)));
}

QImage ServerWindow::pixels() const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(state_->display, state_->window, &attributes) || attributes.map_state != IsViewable) {
        return {};
    }
    // Read from the screen where the window is, as a user sees it: what covers the window shows too, where reading the
    // window itself would leave those parts undefined.
    const QRect at = geometry();
    XImage* image =
        XGetImage(state_->display, DefaultRootWindow(state_->display), at.x(), at.y(),
                  static_cast<unsigned>(at.width()), static_cast<unsigned>(at.height()), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    QImage read(image->width, image->height, QImage::Format_RGB32);
    for (int y = 0; y < image->height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(read.scanLine(y));
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The shifts fit a 24-bit screen laid out as 0xRRGGBB: pixel 0x336699 gives red 0x33,
            // green 0x66 and blue 0x99. qRgb sets alpha to 255, so colours compared with the
            // result must be opaque too.
            row[x] =
                qRgb(static_cast<int>((pixel & image->red_mask) >> 16),
                     static_cast<int>((pixel & image->green_mask) >> 8), static_cast<int>(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return read;
}

// Each poll overwrites `left`, so the result is the count from the last look. Rows are compared as
// QRgb, so `expected` must have a 32-bit format, as images from `pixels` do.
qsizetype ServerWindow::wait_shown_as(const QImage& expected) const {
    qsizetype left = 0;
    poll_until([&] {
        const QImage now = pixels();
        if (now.size() != expected.size()) {
            // At least 1, so that an empty `expected` against a shown window does not return 0,
            // which means a match.
            left = std::max<qsizetype>(expected.width() * expected.height(), 1);
            return false;
        }
        left = 0;
        for (int y = 0; y < now.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(now.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
            for (int x = 0; x < now.width(); ++x) left += a[x] != b[x] ? 1 : 0;
        }
        return left == 0;
    });
    return left;
}

QRect ServerWindow::geometry() const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(state_->display, state_->window, &attributes)) return {};
    Window child = 0;
    int x = 0;
    int y = 0;
    // The x and y in the attributes are relative to the parent window; translating the window's
    // own origin gives its place on the screen whatever the parent is.
    XTranslateCoordinates(state_->display, state_->window, DefaultRootWindow(state_->display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

bool ServerWindow::move_to(QPoint position) {
    XMoveWindow(state_->display, state_->window, position.x(), position.y());
    XSync(state_->display, False);
    // The position must match exactly, so a window manager that adjusts it makes this return
    // false.
    return poll_until([&] { return geometry().topLeft() == position; });
}

bool ServerWindow::cover(QRect area, QRgb colour) {
    // There is one cover at a time; without this the id of an earlier one would be overwritten and
    // its window left on the screen.
    uncover();
    Window child = 0;
    int x = 0;
    int y = 0;
    const Window root = DefaultRootWindow(state_->display);
    // From the window's coordinates to the screen's: with the window at (100, 50), an area at (10,
    // 20) is covered at (110, 70).
    XTranslateCoordinates(state_->display, state_->window, root, area.x(), area.y(), &x, &y, &child);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;  // placed where asked, whatever window manager runs
    // The alpha byte is dropped, as the screen's pixels hold 24 bits of colour: 0xff336699 becomes
    // 0x336699.
    attributes.background_pixel = colour & 0xffffffu;
    state_->cover = XCreateWindow(state_->display, root, x, y, static_cast<unsigned>(area.width()),
                                  static_cast<unsigned>(area.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(state_->display, state_->cover);
    XSync(state_->display, False);
    // The server fills a newly mapped window with its background at once; read back, the covered part shows it.
    return poll_until([&] {
        const QImage shown = pixels();
        // One pixel stands for the whole area, so the area's centre must lie inside the window.
        // Alpha is forced to 255 to match what `pixels` returns.
        return !shown.isNull() && shown.pixel(area.center()) == (colour | 0xff000000u);
    });
}

// Does nothing without a cover, which `cover` and the destructor rely on. It does not wait for the
// program to redraw; `wait_shown_as` can do that.
void ServerWindow::uncover() {
    if (state_->cover == 0) return;
    XDestroyWindow(state_->display, state_->cover);
    XSync(state_->display, False);
    state_->cover = 0;
}

bool ServerWindow::wait_viewable(bool viewable) const {
    return poll_until([&] {
        XWindowAttributes attributes;
        // A failed query counts as not there yet for either value of `viewable`, so polling goes
        // on.
        return XGetWindowAttributes(state_->display, state_->window, &attributes) &&
               (attributes.map_state == IsViewable) == viewable;
    });
}

bool ServerWindow::unmap() {
    XUnmapWindow(state_->display, state_->window);
    XSync(state_->display, False);
    return wait_viewable(false);
}

bool ServerWindow::map() {
    XMapWindow(state_->display, state_->window);
    XSync(state_->display, False);
    return wait_viewable(true);
}

bool ServerWindow::urgent() const {
    XWMHints* hints = XGetWMHints(state_->display, state_->window);
    // Null means the window has set no hints, hence no urgency.
    if (hints == nullptr) return false;
    const bool urgent = (hints->flags & XUrgencyHint) != 0;
    XFree(hints);
    return urgent;
}

void ServerWindow::focus_elsewhere() {
    if (state_->elsewhere == 0) {
        XSetWindowAttributes attributes;
        attributes.override_redirect = True;
        // A small window in the screen's bottom right corner, clear of where the program's window opens.
        const int width = DisplayWidth(state_->display, DefaultScreen(state_->display));
        const int height = DisplayHeight(state_->display, DefaultScreen(state_->display));
        // On a 1280 by 1024 screen this is a 10 by 10 window at (1260, 1004). It is kept for later
        // calls and goes with the destructor.
        state_->elsewhere =
            XCreateWindow(state_->display, DefaultRootWindow(state_->display), width - 20, height - 20, 10, 10, 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapRaised(state_->display, state_->elsewhere);
        XSync(state_->display, False);
        // X answers a focus request for a window that is not viewable with an error, so the window
        // must be up first.
        poll_until([&] {
            XWindowAttributes shown;
            return XGetWindowAttributes(state_->display, state_->elsewhere, &shown) && shown.map_state == IsViewable;
        });
    }
    XSetInputFocus(state_->display, state_->elsewhere, RevertToParent, CurrentTime);
    XSync(state_->display, False);
}

// The program's window must be viewable here as well: after `unmap`, call `map` first.
void ServerWindow::focus() {
    XSetInputFocus(state_->display, state_->window, RevertToParent, CurrentTime);
    XSync(state_->display, False);
}

}  // namespace quorvane_testing::windows
