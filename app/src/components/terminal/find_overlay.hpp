#pragma once
// The find bar of a terminal: a small panel over the terminal's top-right corner with the search input, the case
// and whole-word toggles, the match counter, previous and next, and close. It keeps no search state: the terminal
// view owns the query, the options and the matches and hands them over on every frame its find is open; the bar
// routes edits and clicks back through the state's callbacks and the view's find actions. UI thread only.

#include <string>

#include "terminal_ui/view/terminal_view.hpp"

namespace quorvane::components::terminal {

inline constexpr const char* kFindInputId = "terminal-find-input";
inline constexpr const char* kFindInputRevisionId = "terminal-find-input-focus-revision";
inline constexpr const char* kFindCaseSensitiveId = "terminal-find-case-sensitive";
inline constexpr const char* kFindWholeWordId = "terminal-find-whole-word";
inline constexpr const char* kFindPreviousId = "terminal-find-previous";
inline constexpr const char* kFindNextId = "terminal-find-next";
inline constexpr const char* kFindCloseId = "terminal-find-close";
inline constexpr const char* kFindCounterId = "terminal-find-counter";
inline constexpr const char* kFindPlaceholder = "Find…";

// "current/count": "0/0" without matches, "0/17" with matches but none current, "3/17" on the third.
std::string find_counter_text(const terminal_ui::view::TerminalFindOverlayState& state);

// The bar for one frame. Its input and the focus-revision cell live in keyed element state under the terminal
// view, so they last exactly as long as the bar is drawn frame after frame.
::ui::AnyElement terminal_find_overlay(const terminal_ui::view::TerminalFindOverlayState& state, ::ui::Window& window,
                                       ::ui::App& app);

}  // namespace quorvane::components::terminal
