#pragma once
// Automation for end-to-end runs: a driver process (a screen journey under Xvfb) reads the element tree of the
// real program's windows and injects input, without guessing coordinates. The program listens on a local socket
// whose path the environment variable QUORVANE_AUTOMATION_SOCKET names; only development and test builds contain
// this (QUORVANE_AUTOMATION, set by the build from its development switch; on unless NDEBUG when compiled without
// it): a release build ignores the variable.
//
// The protocol is one JSON object per line in each direction. Requests carry "cmd"; replies are {"ok": true, ...}
// or {"ok": false, "error": "..."}:
//   {"cmd": "tree"}                          -> "windows": [{"title", "frame", "width", "height", "elements":
//                                               [{"id", "bounds": [x, y, w, h], "visible": [x, y, w, h], "text",
//                                               "disabled", "focused"}]}]; "bounds" is where the element is laid
//                                               out, "visible" the part of it its clipping ancestors (a scrolled
//                                               list, the window's edge) let show: zero-sized when it is clipped out
//   {"cmd": "keys", "keys": "tab ctrl-shift-p"}  keystrokes in the text form of keystroke.hpp
//   {"cmd": "type", "text": "hello"}
//   {"cmd": "click", "id": "row/7"}           or "x", "y"; optional "button": "left" | "right" | "middle",
//                                               "count": 2 (a double click)
//   {"cmd": "move", "x": 10, "y": 20}         or "id"; optional "held": "left" | ... (a drag's move)
//   {"cmd": "press", "id": "thumb"}           a button goes down (and stays down: a drag), "button" as for click
//   {"cmd": "release", "x": 10, "y": 300}     the button comes up there, after a move to it with the button held
//   {"cmd": "wheel", "id": "list", "dx": 0, "dy": -48, "lines": false}   or "x", "y"
//   {"cmd": "screenshot", "path": "a.png"}    the last frame as a PNG, one pixel per logical pixel, over white
//   {"cmd": "sync"}                          draws every window that needs a frame
//   {"cmd": "idle"}                          draws every window that needs a frame, then answers "idle": true when
//                                               nothing is under way (no animation runs, no frame is pending, no
//                                               work is queued on the UI executor, no short timer is armed; see
//                                               ui::busy_with), else false with "busy" saying what is
//   {"cmd": "resize", "width": 800, "height": 600}   asks the window manager for that content size
//   {"cmd": "steady-cursor", "on": true}     holds the blinking cursors (a terminal's, a text field's caret) in
//                                               their visible phase until "on": false, so a picture shows them
//                                               wherever the blink stands
//   {"cmd": "screenshot", "path": "/tmp/a.png"}      the last frame as a PNG (one pixel per logical pixel), cut to
//                                               an element with "id"; answers "width" and "height"
//   {"cmd": "input-method", "preedit": "にほ", "cursor": 2}   a real QInputMethodEvent sent to the active window's
//                                               focus object: the composition underlined with the caret at
//                                               "cursor" (UTF-16 units, default its end); "commit": "日本" commits,
//                                               replacing "replace_length" units from "replace_start"; answers
//                                               "accepted"
//   {"cmd": "input-method-query"}            a QInputMethodQueryEvent on that focus object; answers "enabled",
//                                               "hints" (Qt::InputMethodHints as a number), "surrounding_text",
//                                               "cursor_position", "anchor_position" (the selection's other end),
//                                               "current_selection" (its text) and "cursor_rectangle"
//                                               ([x, y, w, h]), each null where no answer came (the Qt platform
//                                               only)
// "tree" first draws the windows that need a frame, and names each window's frame number. A pointer command given
// "frame" (the active window's number from the tree its coordinates came from) is refused with "stale": true when
// a newer frame has been drawn since, so a driver reads the tree again instead of clicking where things were.
// Input goes to the active window. Every command ends by drawing the windows that need a frame, so the next "tree"
// sees its effect. An "id" names an element by its own id ("row/7") or its whole global id ("list / row/7"); the
// last drawn match (the topmost) is used. A pointer command aims at the centre of its visible part, and is refused
// for an element clipped out of view.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"

#ifndef QUORVANE_AUTOMATION
#ifdef NDEBUG
#define QUORVANE_AUTOMATION 0
#else
#define QUORVANE_AUTOMATION 1
#endif
#endif

namespace ui {

class App;

inline constexpr const char* kAutomationSocketVariable = "QUORVANE_AUTOMATION_SOCKET";

// Answers one request line (the socket's work, callable directly in tests). Needs the Windows global.
std::string handle_automation_request(App& app, std::string_view request);

// Listens on the socket the environment names, when automation is compiled in and the variable is set; the
// listener lives as long as the application. Needs a running Qt event loop. An error when the socket cannot be
// made; nothing happens (success) when automation is off.
quorvane_core::Result<void> start_automation_if_requested(App& app);

// True while a driver can connect (the socket listens): elements whose text is not drawn as text elements (the
// terminal grid) add it to the tree only then.
bool automation_running(App& app);

// True while a driver holds the blinking cursors in their visible phase ("steady-cursor"); false in a release build.
bool cursor_held_visible(App& app);

// The driver's side: one connection, one request at a time.
class AutomationClient {
public:
    // Connects, retrying until `timeout_ms` passes (the program may still be starting).
    static quorvane_core::Result<AutomationClient> connect(const std::string& socket_path, int timeout_ms);
    AutomationClient(AutomationClient&& other) noexcept;
    AutomationClient& operator=(AutomationClient&& other) noexcept;
    AutomationClient(const AutomationClient&) = delete;
    AutomationClient& operator=(const AutomationClient&) = delete;
    ~AutomationClient();

    // Sends one request line and returns the reply line (a JSON object), or an error when the program does not
    // answer within `timeout_ms` or the connection closes.
    quorvane_core::Result<std::string> request(std::string_view json_line, int timeout_ms = 10000);

    // Asks "idle" every 20 ms (a frame or so) until the program answers that it is, up to `timeout`: the one wait
    // before a picture is taken, which is then compared once. The error says what kept the program busy, or why it
    // did not answer.
    quorvane_core::Result<void> wait_idle(std::chrono::milliseconds timeout);

private:
    explicit AutomationClient(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace ui
