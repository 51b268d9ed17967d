#pragma once
// The completion list beside a terminal's cursor: a panel with one 24 px row per suggestion (icon, name, argument
// labels), a thin scrollbar with edge fades, and a one-line footer describing the selected suggestion. It only draws:
// which suggestions exist, whether they show and which is selected are the completion cycle's. The panel sits below
// the cursor's row when there is room for it, else above when there is more room there, and is kept inside the grid.
//
// `overlay_layout` computes everything that does not draw (selection, rows, footer, placement), so it is tested as
// a table; `fig_autocomplete_overlay` is the terminal view's overlay renderer.

#include <cstddef>
#include <optional>
#include <string>

#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/elements/element.hpp"

namespace ui {
class App;
class Window;
}  // namespace ui

namespace quorvane::components::terminal {

inline constexpr float kOverlayRowHeight = 24;
inline constexpr float kOverlayMaxWidth = 320;
inline constexpr float kOverlayFooterHeight = 28;

struct OverlayLayout {
    std::size_t count = 0;
    std::size_t selected = 0;           // clamped into the list (0 when it is empty)
    std::size_t visible_rows = 1;       // the most rows shown before the list scrolls
    std::optional<std::string> footer;  // the selected suggestion's description, else its labels
    float x = 0;
    float y = 0;
    float width = 0;
    float list_reserve = 0;  // visible rows times the row height, plus 8
    float list_height = 0;   // what the list is given, at most its reserve
    float footer_height = 0;
    bool above = false;  // the panel is above the cursor's row
    friend bool operator==(const OverlayLayout&, const OverlayLayout&) = default;
};

OverlayLayout overlay_layout(const terminal_ui::view::TerminalAutocompleteOverlayState& state);

// The selection last scrolled into view: the list is scrolled again only when one of the three changes, so the
// user's own wheel scrolling stays until then.
struct RevealKey {
    std::size_t selected = 0;
    std::size_t count = 0;
    std::string name;
    friend bool operator==(const RevealKey&, const RevealKey&) = default;
};

// The terminal view's overlay renderer. Call it while the view draws: its scroll position and reveal key are kept
// under the view between frames, and dropped when a frame does not draw it.
::ui::AnyElement fig_autocomplete_overlay(terminal_ui::view::TerminalAutocompleteOverlayState state,
                                          ::ui::Window& window, ::ui::App& app);

}  // namespace quorvane::components::terminal
