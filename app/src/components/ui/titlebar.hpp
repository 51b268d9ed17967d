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

namespace quorvane::components::ui {

// The room, in px, that a title bar leaves free at its left end: the root view draws the window's minimise,
// maximise and close buttons there, all three inside it, so whatever a bar lays out after the gap stays clear.
inline constexpr float kWindowButtonsWidth = 85;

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
