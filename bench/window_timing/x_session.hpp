#pragma once
// An X client of the bench's own on the X server of $DISPLAY (or a display named): the top-level window of a program
// under test watched with the Damage extension, its image read and compared, and keys pressed through XTest, so that
// a program's window is timed from outside, the way a user sees it. Shared by quorvane_window_timing and the
// benchmarks that drive the real program's window.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace window_timing {

using Clock = std::chrono::steady_clock;

inline double milliseconds_since(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

class XSession {
public:
    // On $DISPLAY, or on `display` (":N") when given.
    bool open(const char* display = nullptr) {
        display_ = XOpenDisplay(display);
        if (display_ == nullptr) return false;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        if (!XDamageQueryExtension(display_, &damage_event_base_, &error_base)) return false;
        if (!XTestQueryExtension(display_, &error_base, &error_base, &major, &minor)) return false;
        int fixes_event_base = 0;
        if (!XFixesQueryExtension(display_, &fixes_event_base, &error_base)) return false;
        damaged_ = XFixesCreateRegion(display_, nullptr, 0);
        // A window that goes away between our reading the tree and reading its image is not an error here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        root_ = DefaultRootWindow(display_);
        XSelectInput(display_, root_, SubstructureNotifyMask);
        return true;
    }
    ~XSession() {
        if (display_ != nullptr) {
            if (damaged_ != 0) XFixesDestroyRegion(display_, damaged_);
            XCloseDisplay(display_);
        }
    }

    // The next top-level window mapped, or nothing by `deadline`.
    std::optional<Window> wait_for_mapped_window(Clock::time_point deadline) {
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && event.xmap.event == root_ && !event.xmap.override_redirect)
                    return event.xmap.window;
            }
            if (!wait_readable(deadline)) return std::nullopt;
        }
    }

    // The largest viewable top-level window already on the screen (a program's main window on a server with no
    // window manager), or nothing.
    std::optional<Window> largest_viewable_window() {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, root_, &root, &parent, &children, &count)) return std::nullopt;
        std::optional<Window> largest;
        long largest_area = 0;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable ||
                attributes.override_redirect)
                continue;
            const long area = static_cast<long>(attributes.width) * attributes.height;
            if (area > largest_area) {
                largest_area = area;
                largest = children[i];
            }
        }
        if (children != nullptr) XFree(children);
        return largest;
    }

    void watch(Window window) {
        if (damage_ != 0) XDamageDestroy(display_, damage_);
        damage_ = XDamageCreate(display_, window, XDamageReportNonEmpty);
        window_ = window;
        XSync(display_, False);
    }

    // The window's pixels, or an empty vector when it cannot be read (not yet viewable).
    std::vector<char> image() { return image(nullptr); }
    std::vector<char> image(const char* ppm_file) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window_, &attributes) || attributes.map_state != IsViewable) return {};
        XImage* image = XGetImage(display_, window_, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (image == nullptr) return {};
        std::vector<char> pixels(image->data, image->data + static_cast<std::size_t>(image->bytes_per_line) *
                                                                static_cast<std::size_t>(image->height));
        bytes_per_line_ = image->bytes_per_line;
        if (ppm_file != nullptr) {
            if (FILE* file = std::fopen(ppm_file, "wb")) {
                std::fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
                for (int y = 0; y < image->height; ++y) {
                    for (int x = 0; x < image->width; ++x) {
                        const unsigned long pixel = XGetPixel(image, x, y);
                        const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                                      static_cast<unsigned char>(pixel >> 8),
                                                      static_cast<unsigned char>(pixel)};
                        std::fwrite(rgb, 1, 3, file);
                    }
                }
                std::fclose(file);
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    // Whether the window's pixels in `area` differ from the same part of `before` (an image() of it, 32-bit pixels).
    bool differs_in(const std::vector<char>& before, XRectangle area) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window_, &attributes) || attributes.map_state != IsViewable) return false;
        const int left = std::max<int>(area.x, 0);
        const int top = std::max<int>(area.y, 0);
        const int right = std::min<int>(area.x + area.width, attributes.width);
        const int bottom = std::min<int>(area.y + area.height, attributes.height);
        if (left >= right || top >= bottom) return false;
        if (static_cast<std::size_t>(bytes_per_line_) * static_cast<std::size_t>(bottom) > before.size()) return true;
        XImage* image = XGetImage(display_, window_, left, top, static_cast<unsigned>(right - left),
                                  static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        bool different = false;
        for (int y = 0; y < bottom - top && !different; ++y) {
            const char* now = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
            const char* was = before.data() + static_cast<std::ptrdiff_t>(top + y) * bytes_per_line_ + left * 4;
            for (int x = 0; x < right - left && !different; ++x)
                different = std::memcmp(now + x * 4, was + x * 4, 3) != 0;
        }
        XDestroyImage(image);
        return different;
    }

    static bool drawn(const std::vector<char>& pixels) {
        if (pixels.size() < 8) return false;
        for (std::size_t i = 4; i + 4 <= pixels.size(); i += 4) {
            // 32-bit pixels; the padding byte is left out of the comparison.
            if (std::memcmp(pixels.data() + i, pixels.data(), 3) != 0) return true;
        }
        return false;
    }

    // Waits for the watched window to report damage; clears it, and gives its bounds in `area` and the moment its
    // report was read in `noticed` when asked. False at the deadline.
    bool wait_for_damage(Clock::time_point deadline, XRectangle* area = nullptr, Clock::time_point* noticed = nullptr) {
        for (;;) {
            bool damaged = false;
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == damage_event_base_ + XDamageNotify && !damaged) {
                    damaged = true;
                    if (noticed != nullptr) *noticed = Clock::now();
                }
            }
            if (damaged) {
                if (area == nullptr) {
                    XDamageSubtract(display_, damage_, None, None);
                } else {
                    XDamageSubtract(display_, damage_, None, damaged_);
                    int count = 0;
                    XRectangle* rectangles = XFixesFetchRegionAndBounds(display_, damaged_, &count, area);
                    if (rectangles != nullptr) XFree(rectangles);
                }
                return true;
            }
            if (!wait_readable(deadline)) return false;
        }
    }

    // Until the window has not changed for `quiet`, or `deadline`.
    void wait_until_settled(std::chrono::milliseconds quiet, Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            if (!wait_for_damage(std::min(deadline, Clock::now() + quiet))) return;
        }
    }

    void focus_and_point() {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window_, &attributes)) return;
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window_, root_, attributes.width / 2, attributes.height / 2, &x, &y, &child);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
    }

    void key(KeySym symbol, bool press) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), press ? True : False, CurrentTime);
        XFlush(display_);
    }

    // One press of `key` (with `held` keys, pressed before it and released after it) timed from the press to the
    // first change of the window's pixels, in milliseconds; nothing when none came within 5 s. The window should be
    // settled: its image before the press is the one compared. The time is the server's report of the damage that
    // changed the pixels: reading the damaged area back to see that it changed is the measurement's own work (a
    // whole window's pixels take milliseconds to come through the X connection) and is left out of it.
    std::optional<double> time_key_to_pixels(KeySym key, const std::vector<KeySym>& held = {}) {
        for (const KeySym modifier : held) this->key(modifier, true);
        XSync(display_, False);
        // A program may draw something when a modifier goes down; that is not the key's answer.
        if (!held.empty()) wait_until_settled(std::chrono::milliseconds(30), Clock::now() + std::chrono::seconds(1));
        const std::vector<char> before = image();
        const auto begin = Clock::now();
        this->key(key, true);
        const auto deadline = begin + std::chrono::seconds(5);
        bool changed = false;
        XRectangle area{};
        Clock::time_point noticed = begin;
        while (!changed && wait_for_damage(deadline, &area, &noticed)) changed = differs_in(before, area);
        const double elapsed = std::chrono::duration<double, std::milli>(noticed - begin).count();
        this->key(key, false);
        for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier) this->key(*modifier, false);
        XSync(display_, False);
        if (!changed) return std::nullopt;
        return elapsed;
    }

private:
    bool wait_readable(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(left));
        return true;
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    Window window_ = 0;
    Damage damage_ = 0;
    XserverRegion damaged_ = 0;
    int bytes_per_line_ = 0;
    int damage_event_base_ = 0;
};

}  // namespace window_timing
