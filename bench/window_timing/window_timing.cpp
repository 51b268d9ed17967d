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

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x_session.hpp"

namespace {

using window_timing::Clock;
using window_timing::milliseconds_since;
using window_timing::XSession;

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
        const std::optional<double> elapsed = x.time_key_to_pixels(XK_x);
        if (!elapsed) {
            std::fprintf(stderr, "quorvane_window_timing: command %d did not change its window after a key press\n",
                         index);
            return false;
        }
        std::printf("key-to-pixels %d %.3f\n", index, *elapsed);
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
