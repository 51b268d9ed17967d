#pragma once
// Real keyboard and mouse input for a program on an X server of the check's own: presses and releases sent through
// the XTest extension (by xdotool), so they reach the program as a keyboard and a mouse do, through the X server,
// Qt and the platform layer. The automation socket's input enters below all of that; this driver is for checking
// the way in itself. The socket stays the way to read the element tree and to set a screen up.
//
// Points are in the program window's coordinates, as the element tree gives them. Keys and chords are X key names
// as xdotool takes them ("ctrl+shift+c", "Return", "BackSpace", "comma"); keys go to the window that holds the X
// input focus, which on a bare Xvfb is the program's window once it has shown itself.
//
// Each call returns once the X server has the events; what the program makes of them is for the check to wait for.

#include <optional>
#include <string>
#include <vector>

#include "quorvane_testing/process.hpp"

namespace quorvane_testing::windows {

class XInput {
public:
    // Presses of a double or triple click follow each other this closely: well inside the double-click interval of
    // every desktop (Qt's default is 400 ms, the program's window counts within 500 ms).
    static constexpr int kClickSpacingMs = 60;
    // A pause between a drag's steps, and between a chord's keys, so that the program sees each as its own event.
    static constexpr int kStepMs = 40;

    // The X server at `display` (":N").
    explicit XInput(std::string display);

    // Runs an X client (xdotool, xclip) against the display with `input` on its stdin, bounded in time.
    ProcessResult run(std::vector<std::string> argv, const std::string& input = {}) const;

    // Keys: one chord pressed and released in order ("ctrl+shift+c": Control, Shift and C down, then up in reverse),
    // several chords one after the other ("ctrl+a BackSpace" as {"ctrl+a", "BackSpace"}).
    bool key(const std::string& chord) const;
    bool keys(const std::vector<std::string>& chords) const;
    // Text typed key by key (characters the keyboard map lacks are mapped to a spare key code for the moment).
    bool type(const std::string& text) const;

    // `count` presses and releases of `button` (1 left, 2 middle, 3 right) at a point, `kClickSpacingMs` apart: 2 is a
    // double click, 3 a triple click. With `held` ("shift", "ctrl") that key is down over the clicks.
    bool click(float x, float y, int count = 1, int button = 1, const std::string& held = {}) const;
    // A left click at a point and `text` typed straight after it in the same burst, with no pause between the keys:
    // they reach the program while what the click opened is still on its way to the screen.
    bool click_and_type(float x, float y, const std::string& text) const;
    // A press at `from`, moves with the button held in `steps` (past any drag threshold), and the release at `to`.
    bool drag(float from_x, float from_y, float to_x, float to_y, int button = 1, int steps = 4) const;
    // `notches` clicks of the wheel with the pointer at a point: positive turns it towards the user (content moves
    // up, the view scrolls down: button 5), negative away (back into history: button 4).
    bool wheel(float x, float y, int notches) const;

    // What the X clipboard holds for `target` as another program reads it (xclip), or none when it holds nothing
    // for it. The text by default; "TARGETS" lists the forms it offers.
    std::optional<std::string> clipboard(const std::string& target = "UTF8_STRING") const;
    // Puts `text` on the X clipboard as another program would copy it: an xclip left serving it in the background
    // until another owner takes the clipboard or the X server goes.
    bool set_clipboard(const std::string& text) const;

    // The program's window as xdotool names it (found once: the first visible window with a name), or "".
    const std::string& window() const;

private:
    bool xdotool(std::vector<std::string> arguments) const;
    std::vector<std::string> move_to(float x, float y) const;

    std::string display_;
    mutable std::string window_;
};

}  // namespace quorvane_testing::windows
