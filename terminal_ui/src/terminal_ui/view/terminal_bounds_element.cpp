#include "terminal_ui/view/terminal_bounds_element.hpp"

#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/window/window.hpp"

namespace terminal_ui::view {

namespace {

// A gesture that left the grid: the grid's own listeners do not see it.
bool outside(const std::optional<ui::Bounds>& bounds, ui::Point<float> position) {
    return !bounds || !bounds->contains(position);
}

// A window-wide listener for one frame: while a selection gesture runs, the events of type E beside the grid go to
// the view's own handling (inside the grid the grid's listeners take them).
template <typename E, typename F>
void forward_outside_grid(ui::Window& window, ui::WeakEntity<TerminalView> weak, F handle) {
    window.on_mouse_event<E>(
        [weak = std::move(weak), handle](const E& event, ui::DispatchPhase phase, ui::Window&, ui::App& a) {
            if (phase != ui::DispatchPhase::bubble) return;
            weak.update(a, [&](TerminalView& v, ui::Context<TerminalView>& cx) {
                if (v.selection().selection_in_progress && outside(v.grid_bounds(), event.position))
                    handle(v, event, cx);
            });
        });
}

}  // namespace

ui::LayoutId TerminalBoundsElement::request_layout(ui::Window& window, ui::App&) {
    ui::Style style;
    style.layout.size.width = ui::relative(1);
    style.layout.size.height = ui::relative(1);
    return window.request_layout(style);
}

void TerminalBoundsElement::paint(ui::Bounds bounds, ui::Window& window, ui::App& app) {
    const ui::FocusHandle focus = view_.read(app).focus_handle();
    if (window.is_focused(focus))
        window.handle_input(focus, std::make_shared<ui::ElementInputHandler<TerminalView>>(view_, bounds));

    forward_outside_grid<ui::MouseUpEvent>(
        window, view_.downgrade(),
        [](TerminalView& v, const ui::MouseUpEvent& e, ui::Context<TerminalView>& cx) { v.on_mouse_up(e, cx); });
    forward_outside_grid<ui::MouseMoveEvent>(
        window, view_.downgrade(),
        [](TerminalView& v, const ui::MouseMoveEvent& e, ui::Context<TerminalView>& cx) { v.on_mouse_move(e, cx); });
    window.on_mouse_event<ui::MouseExitEvent>(
        [weak = view_.downgrade()](const ui::MouseExitEvent&, ui::DispatchPhase phase, ui::Window&, ui::App& a) {
            if (phase != ui::DispatchPhase::bubble) return;
            weak.update(a, [&](TerminalView& v, ui::Context<TerminalView>& cx) { v.on_mouse_exit(cx); });
        });

    view_.update(app, [&](TerminalView& v, ui::Context<TerminalView>& cx) { v.set_grid_bounds(bounds, cx); });
}

}  // namespace terminal_ui::view
