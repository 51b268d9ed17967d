#pragma once
// An invisible element over the terminal's content area. When painted it records where the content lay (the view's
// grid bounds), makes the view the window's text-input client while the view holds the focus, and registers the
// frame's window-wide pointer listeners: a drag that leaves the grid keeps extending the selection, a release
// outside the grid ends it, and leaving the window forgets the hovered link. UI thread.

#include "ui_framework/elements/element.hpp"
#include "ui_framework/entity.hpp"

namespace terminal_ui::view {

class TerminalView;

class TerminalBoundsElement final : public ui::Element {
public:
    explicit TerminalBoundsElement(ui::Entity<TerminalView> view) : view_(std::move(view)) {}

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds, ui::Window&, ui::App&) override {}
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

private:
    ui::Entity<TerminalView> view_;
};

}  // namespace terminal_ui::view
