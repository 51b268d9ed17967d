/*
 * Produces keyboard, pointer and clipboard activity by running xdotool and xclip as child
 * processes. A gesture is put together as one list of xdotool commands, which a single process
 * carries out in order, so no process start falls between a press, its moves and its release.
 * `run` bounds the time and supplies the display, and `xdotool` turns a non-zero status into a
 * failed `check` and false. Pointer gestures first need the window id, which `window` looks up
 * once and keeps.
 */
#include "quorvane_testing/windows/x_input.hpp"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "quorvane_testing/windows/automated_program.hpp"

namespace quorvane_testing::windows {

namespace {

// Rounds to the nearest whole pixel, halves away from zero: 10.5 becomes "11".
std::string whole(float v) { return std::to_string(std::lround(v)); }

// xdotool's sleep takes seconds: 40 ms becomes "0.040000".
std::string seconds(int ms) { return std::to_string(ms / 1000.0); }

std::string joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
    return text;
}

}  // namespace

XInput::XInput(std::string display) : display_(std::move(display)) {}

ProcessResult XInput::run(std::vector<std::string> argv, const std::string& input) const {
    // `timeout` ends a client that hangs after 20 seconds and exits with status 124, so callers
    // see it as an ordinary failure.
    argv.insert(argv.begin(), {"timeout", "20"});
    const char* path = std::getenv("PATH");
    return run_process(argv, input,
                       std::vector<std::string>{"DISPLAY=" + display_, "PATH=" + std::string(path ? path : "")});
}

const std::string& XInput::window() const {
    if (window_.empty()) {
        const ProcessResult listed = run({"xdotool", "search", "--onlyvisible", "--name", ".*"});
        // Keeps the first line of the output, so "123\n456\n" gives "123". After a failed search
        // the id stays empty and the next call searches again; once found, it is not looked up
        // anew, even if that window closes.
        if (listed.status == 0) window_ = listed.out.substr(0, listed.out.find('\n'));
        check(!window_.empty(), "xdotool finds the program's window: " + listed.out + listed.err);
    }
    return window_;
}

bool XInput::xdotool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "xdotool");
    const ProcessResult done = run(arguments);
    check(done.status == 0, joined(arguments) + ": " + done.err);
    return done.status == 0;
}

// Only returns the arguments for a move; the caller puts them into its own command list.
std::vector<std::string> XInput::move_to(float x, float y) const {
    return {"mousemove", "--window", window(), whole(x), whole(y)};
}

bool XInput::key(const std::string& chord) const { return keys({chord}); }

bool XInput::keys(const std::vector<std::string>& chords) const {
    // Without --window: xdotool then sends through XTest to the focused window. With it, it would send synthetic
    // events, which toolkits may treat differently from a keyboard's.
    std::vector<std::string> arguments{"key", "--delay", std::to_string(kStepMs)};
    arguments.insert(arguments.end(), chords.begin(), chords.end());
    return xdotool(arguments);
}

bool XInput::type(const std::string& text) const {
    // The "--" ends the options, so text that starts with a dash is typed as text.
    return xdotool({"type", "--delay", std::to_string(kStepMs / 2), "--", text});
}

bool XInput::click(float x, float y, int count, int button, const std::string& held) const {
    std::vector<std::string> arguments = move_to(x, y);
    // The pointer comes to rest before the press, as a hand's does.
    arguments.insert(arguments.end(), {"sleep", seconds(kStepMs)});
    // The key goes down after the move and comes up after the last click, all in one command list,
    // so it is not held while the pointer travels.
    if (!held.empty()) arguments.insert(arguments.end(), {"keydown", held});
    arguments.insert(arguments.end(), {"click", "--repeat", std::to_string(count), "--delay",
                                       std::to_string(kClickSpacingMs), std::to_string(button)});
    if (!held.empty()) arguments.insert(arguments.end(), {"keyup", held});
    return xdotool(arguments);
}

bool XInput::click_and_type(float x, float y, const std::string& text) const {
    std::vector<std::string> arguments = move_to(x, y);
    // `type` has to come last, because xdotool takes all arguments after it as text to type.
    arguments.insert(arguments.end(), {"sleep", seconds(kStepMs), "click", "1", "type", "--delay", "0", "--", text});
    return xdotool(arguments);
}

bool XInput::drag(float from_x, float from_y, float to_x, float to_y, int button, int steps) const {
    std::vector<std::string> arguments = move_to(from_x, from_y);
    arguments.insert(arguments.end(), {"sleep", seconds(kStepMs), "mousedown", std::to_string(button)});
    for (int i = 1; i <= steps; ++i) {
        // Runs from 1/steps to exactly 1, so the last move lands on the target: from 0 to 100 in 4
        // steps the pointer stops at 25, 50, 75 and 100.
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const std::vector<std::string> step = move_to(from_x + (to_x - from_x) * t, from_y + (to_y - from_y) * t);
        arguments.insert(arguments.end(), {"sleep", seconds(kStepMs)});
        arguments.insert(arguments.end(), step.begin(), step.end());
    }
    arguments.insert(arguments.end(), {"sleep", seconds(kStepMs), "mouseup", std::to_string(button)});
    return xdotool(arguments);
}

bool XInput::wheel(float x, float y, int notches) const {
    // Nothing to turn counts as success, without running xdotool.
    if (notches == 0) return true;
    std::vector<std::string> arguments = move_to(x, y);
    arguments.insert(arguments.end(),
                     {"sleep", seconds(kStepMs), "click", "--repeat", std::to_string(std::abs(notches)), "--delay",
                      std::to_string(kStepMs), notches > 0 ? "5" : "4"});
    return xdotool(arguments);
}

std::optional<std::string> XInput::clipboard(const std::string& target) const {
    const ProcessResult read = run({"xclip", "-o", "-selection", "clipboard", "-t", target});
    // Not passed to `check`, since a clipboard without this target is a normal answer.
    if (read.status != 0) return std::nullopt;
    return read.out;
}

bool XInput::set_clipboard(const std::string& text) const {
    // xclip stays behind to serve the selection; its output goes nowhere, so nothing waits for it to end.
    const ProcessResult done = run({"sh", "-c", "exec xclip -i -selection clipboard >/dev/null 2>&1"}, text);
    check(done.status == 0, "xclip takes the clipboard: " + done.err);
    return done.status == 0;
}

}  // namespace quorvane_testing::windows
