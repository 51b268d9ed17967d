#pragma once
// The input demo: two focusable boxes without text that Tab and Shift-Tab move between, a key (Ctrl+B) bound to
// an action only in the first box's key context, a counter of how often it fired, and a virtual list of 100,000
// rows. Its element ids are what the check of the demo drives through the automation socket.

#include <string>

#include "ui_framework/elements/list.hpp"
#include "ui_framework/input/action.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/window/window.hpp"

namespace ui::demo {

UI_ACTION(Bump, "ui_demo::Bump");
UI_ACTION(FocusNext, "ui_demo::FocusNext");
UI_ACTION(FocusPrevious, "ui_demo::FocusPrevious");

inline constexpr std::size_t kListRows = 100'000;
inline constexpr float kRowHeight = 24;
inline constexpr float kListOverdraw = 48;

class InputDemo {
public:
    InputDemo();
    AnyElement render(Window& window, Context<InputDemo>& cx);

private:
    FocusHandle box_a_;
    FocusHandle box_b_;
    ListState rows_;
    int bumps_ = 0;
};

// Tab and Shift-Tab everywhere; Ctrl+B only where the key context "BoxA" holds.
void bind_input_demo_keys(App& app);

}  // namespace ui::demo
