#pragma once
// The strip the application draws as its window's title bar (the window is decorated by the application itself):
// the caller's content in one row, and the behaviour of a system title bar. A left press on the strip starts
// moving the window; the second press of a double click toggles maximising instead, because after a move the window
// manager may keep the release, so a click would never arrive. Content that occludes the mouse or stops the press
// keeps it from the strip; plain text and empty space act as title bar.
//
//     Titlebar().h(px(40)).padding_x(rems(0.75)).bg(surface).child(tabs).child(account_menu)
//
// No state and no colours of its own: every look is the caller's. Built anew at every render and consumed by it.

#include <source_location>
#include <utility>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/element_id.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/layout/length.hpp"

namespace quorvane::components::ui {

// The room, in px, that a title bar leaves free at its left end: the root view draws the window's minimise,
// maximise and close buttons there, all three inside it, so whatever a bar lays out after the gap stays clear.
inline constexpr float kWindowButtonsWidth = 85;

// Where the root view draws the window buttons: a row of three equal buttons starting `left` px from the window's
// left edge, centred vertically in a band of height `band` at the window's top.
struct WindowButtonsPlacement {
    float left = 0;
    ::ui::Length band;
    float button_width = 0;
    float button_height = 0;
    friend bool operator==(const WindowButtonsPlacement&, const WindowButtonsPlacement&) = default;
};

// The platform's place: the top left corner, the buttons filling the gap and as tall as the compact title bar of
// the sign-in screens. Where they are until a screen moves them.
WindowButtonsPlacement default_window_buttons();
// The main shell's: smaller buttons centred on its 2.5 rem bar and set in from the window's edge, so that they
// end well before the gap does and the first tab keeps its distance.
WindowButtonsPlacement main_shell_window_buttons();

// Moves the window buttons (a screen does this on its first render); the root view draws them there from its next
// layout on, which in the frame of the call is the same frame, because it lays them out after the screens.
void place_window_buttons(::ui::App& app, const WindowButtonsPlacement& placement);
// Where they are now: the last placement set, else the default.
WindowButtonsPlacement window_buttons_placement(const ::ui::App& app);

class Titlebar : public ::ui::Element, public ::ui::Styled<Titlebar> {
public:
    // The strip's element id is the creating call site, so each place that makes a title bar keeps its own.
    explicit Titlebar(std::source_location where = std::source_location::current())
        : id_(::ui::ElementId::call_site(where)) {}

    Titlebar&& child(::ui::AnyElement element) {
        children_.push_back(std::move(element));
        return std::move(*this);
    }
    Titlebar&& children(std::vector<::ui::AnyElement> elements) {
        for (::ui::AnyElement& e : elements) children_.push_back(std::move(e));
        return std::move(*this);
    }
    // Refines the inner content row (applied over its own layout).
    Titlebar&& content_style(const ::ui::StyleRefinement& style) {
        content_style_.refine(style);
        return std::move(*this);
    }

    // The bar style, applied over the strip's own layout.
    ::ui::StyleRefinement& style() { return style_; }
    const ::ui::ElementId& id() const { return id_; }

    ::ui::LayoutId request_layout(::ui::Window& window, ::ui::App& app) override;
    void prepaint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;
    void paint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;

private:
    ::ui::ElementId id_;
    ::ui::StyleRefinement style_;
    ::ui::StyleRefinement content_style_;
    std::vector<::ui::AnyElement> children_;
    ::ui::AnyElement built_;
};

}  // namespace quorvane::components::ui
