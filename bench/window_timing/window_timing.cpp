// Window timings taken from outside the program, the way a user sees them: on the X server of $DISPLAY (an Xvfb of
// the caller's), with nothing but the X protocol, so the program under test and a peer terminal are measured alike.
//
//     quorvane_window_timing first-frame [--runs N] [--fresh-home] CMD...
//         From launching each CMD (a shell command line) to its first top-level window holding a drawn frame: mapped,
//         and its image no longer of one colour. The commands run in turn, N rounds; one line per run:
//         "first-frame INDEX MILLISECONDS".
//     quorvane_window_timing key-to-pixels [--runs N] [--presses P] [--fresh-home] CMD...
//         Each CMD is launched and left to settle; then P times: a key press sent through XTest into its window, and
//         the time until the window's image differs from the one before the press. The commands run in turn, N
//         rounds; one line per press: "key-to-pixels INDEX MILLISECONDS". The command should echo what it is typed
//         (a terminal running `cat`).
//
// --frame-file FILE keeps the first drawn frame of the last launch as a PPM picture, to see what was counted.
// --fresh-home gives every launch empty HOME and XDG directories of its own (a first start), removed afterwards.
// The window's changes are waited for with the Damage extension and confirmed by reading its image, so the waiting
// costs the X server nothing while it draws; after a key press only the damaged part is read and compared, so that
// the time counts the pixels the terminal changed, not the transfer of a whole window image (which alone varies by
// 1-25 ms from one read to the next on Xvfb). A developer's tool (scripts/bench-compare runs it), not a test.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

struct Options {
    std::string mode;
    int runs = 5;
    int presses = 30;
    bool fresh_home = false;
    std::string frame_file;
    std::vector<std::string> commands;
};

int usage() {
    std::fputs(
        "usage: quorvane_window_timing first-frame|key-to-pixels [--runs N] [--presses P] [--fresh-home] CMD...\n",
        stderr);
    return 2;
}

// A launched command in a process group of its own, stopped with everything it started.
class Launched {
public:
    Launched(const std::string& command, bool fresh_home) {
        if (fresh_home) {
            char pattern[] = "/tmp/quorvane-window-timing-XXXXXX";
            if (const char* made = mkdtemp(pattern)) home_ = made;
        }
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            if (!home_.empty()) {
                const std::filesystem::path root(home_);
                for (const auto& [variable, name] : {std::pair{"HOME", "home"},
                                                     {"XDG_DATA_HOME", "data"},
                                                     {"XDG_CONFIG_HOME", "config"},
                                                     {"XDG_STATE_HOME", "state"},
                                                     {"XDG_CACHE_HOME", "cache"}}) {
                    std::filesystem::create_directories(root / name);
                    setenv(variable, (root / name).c_str(), 1);
                }
            }
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ > 0) setpgid(pid_, pid_);
    }
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;
    ~Launched() {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);
            for (int i = 0; i < 200 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(10000);
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (!home_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(home_, ignored);
        }
    }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
    std::string home_;
};

class XSession {
public:
    bool open() {
        display_ = XOpenDisplay(nullptr);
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

    // Waits for the watched window to report damage; clears it, and gives its bounds in `area` when asked. False at
    // the deadline.
    bool wait_for_damage(Clock::time_point deadline, XRectangle* area = nullptr) {
        for (;;) {
            bool damaged = false;
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == damage_event_base_ + XDamageNotify) damaged = true;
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

// Launch to first drawn frame, in milliseconds; nothing when no window was drawn within 60 s.
std::optional<double> first_frame(XSession& x, const std::string& command, bool fresh_home,
                                  std::unique_ptr<Launched>* keep = nullptr, const std::string& frame_file = {}) {
    const auto begin = Clock::now();
    auto launched = std::make_unique<Launched>(command, fresh_home);
    const auto deadline = begin + std::chrono::seconds(60);
    const std::optional<Window> window = x.wait_for_mapped_window(deadline);
    if (!window) return std::nullopt;
    x.watch(*window);
    std::vector<char> pixels;
    for (;;) {
        pixels = x.image();
        if (XSession::drawn(pixels)) break;
        if (!x.wait_for_damage(deadline)) return std::nullopt;
    }
    const double elapsed = milliseconds_since(begin);
    // Read again for the picture only, after the time is taken.
    if (!frame_file.empty()) x.image(frame_file.c_str());
    if (keep != nullptr) *keep = std::move(launched);
    return elapsed;
}

bool key_to_pixels(XSession& x, const std::string& command, int index, int presses, bool fresh_home) {
    std::unique_ptr<Launched> launched;
    if (!first_frame(x, command, fresh_home, &launched)) return false;
    x.wait_until_settled(std::chrono::milliseconds(500), Clock::now() + std::chrono::seconds(10));
    x.focus_and_point();
    for (int i = 0; i < presses; ++i) {
        x.wait_until_settled(std::chrono::milliseconds(100), Clock::now() + std::chrono::seconds(5));
        const std::vector<char> before = x.image();
        const auto begin = Clock::now();
        x.key(XK_x, true);
        const auto deadline = begin + std::chrono::seconds(5);
        bool changed = false;
        XRectangle area{};
        while (!changed && x.wait_for_damage(deadline, &area)) changed = x.differs_in(before, area);
        const double elapsed = milliseconds_since(begin);
        x.key(XK_x, false);
        if (!changed) {
            std::fprintf(stderr, "quorvane_window_timing: command %d did not change its window after a key press\n",
                         index);
            return false;
        }
        std::printf("key-to-pixels %d %.3f\n", index, elapsed);
        std::fflush(stdout);
    }
    return launched->running();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (argc < 2) return usage();
    options.mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::atoi(argv[++i]);
        } else if (arg == "--presses" && i + 1 < argc) {
            options.presses = std::atoi(argv[++i]);
        } else if (arg == "--frame-file" && i + 1 < argc) {
            options.frame_file = argv[++i];
        } else if (arg == "--fresh-home") {
            options.fresh_home = true;
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            options.commands.push_back(arg);
        }
    }
    if ((options.mode != "first-frame" && options.mode != "key-to-pixels") || options.commands.empty() ||
        options.runs < 1 || options.presses < 1)
        return usage();
    XSession x;
    if (!x.open()) {
        std::fputs("quorvane_window_timing: no X server with the Damage and XTest extensions on $DISPLAY\n", stderr);
        return 1;
    }
    int status = 0;
    for (int run = 0; run < options.runs; ++run) {
        for (std::size_t index = 0; index < options.commands.size(); ++index) {
            const std::string& command = options.commands[index];
            if (options.mode == "first-frame") {
                if (const std::optional<double> elapsed =
                        first_frame(x, command, options.fresh_home, nullptr, options.frame_file)) {
                    std::printf("first-frame %zu %.3f\n", index, *elapsed);
                    std::fflush(stdout);
                } else {
                    std::fprintf(stderr, "quorvane_window_timing: no frame drawn by: %s\n", command.c_str());
                    status = 1;
                }
            } else if (!key_to_pixels(x, command, static_cast<int>(index), options.presses, options.fresh_home)) {
                std::fprintf(stderr, "quorvane_window_timing: key-to-pixels failed for: %s\n", command.c_str());
                status = 1;
            }
        }
    }
    return status;
}
