#pragma once
// Frames asked for by animations that repeat until their element goes (a spinner, pulsing dots). Such an animation
// never ends, so a driver waiting for the window to settle would wait forever: a window whose pending frame only
// such animations asked for counts as idle (see `busy_with`); one that anything else also asked for does not.

namespace ui {

class Window;

// Asks for the next frame on behalf of a repeating animation. UI thread only.
void request_repeating_frame(Window& window);
// True when the window's pending frame was asked for by repeating animations alone.
bool only_repeating_frames_pending(const Window& window);

}  // namespace ui
