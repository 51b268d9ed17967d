/*
 * Holds the parts of a popover that do not depend on the content's type: the wrapper that reports
 * a trigger's bounds, the box around open content, and the mouse handlers that ask the content to
 * close. Both handlers are registered during paint and act in different phases: the box's in
 * capture, the trigger's in bubble. A press on a trigger outside the box therefore meets the box's
 * handler first.
 */
#include "ui_primitives/popover/popover.hpp"

#include "ui_framework/elements/div.hpp"

namespace ui_primitives::popover {

ui::LayoutId BoundsTracker::request_layout(ui::Window& window, ui::App& app) {
    // The child can be laid out only once per tracker; a second call ends here.
    if (!child_) {
        ui::detail::fatal("BoundsTracker child already taken");
    }
    laid_out_ = std::move(child_);
    // Resets the moved-from child explicitly, since the check above relies on it being empty.
    child_ = ui::AnyElement();
    return laid_out_.request_layout(window, app);
}

// The rectangle is written before the child's prepaint, so code running in that prepaint already
// reads the new value. Anything that read the cell earlier in the frame saw the previous one.
void BoundsTracker::prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) {
    *bounds_ = bounds;
    laid_out_.prepaint(window, app);
}

void BoundsTracker::paint(ui::Bounds, ui::Window& window, ui::App& app) { laid_out_.paint(window, app); }

namespace detail {

namespace {

class ContentWrapper final : public ui::Element {
public:
    ContentWrapper(ui::AnyElement box, std::function<void(ui::App&)> on_outside_press)
        : box_(std::move(box)), on_outside_press_(std::move(on_outside_press)) {}

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override { return box_.request_layout(window, app); }
    void prepaint(ui::Bounds, ui::Window& window, ui::App& app) override { box_.prepaint(window, app); }
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override {
        // Copies the bounds and the callback, so the handler does not depend on this element
        // staying alive.
        window.on_mouse_event<ui::MouseDownEvent>([bounds, close = on_outside_press_](const ui::MouseDownEvent& event,
                                                                                      ui::DispatchPhase phase,
                                                                                      ui::Window&, ui::App& a) {
            // Propagation is not stopped, so an outside press still goes on to whatever lies under
            // it.
            if (phase == ui::DispatchPhase::capture && !bounds.contains(event.position)) {
                close(a);
            }
        });
        box_.paint(window, app);
    }

private:
    ui::AnyElement box_;
    std::function<void(ui::App&)> on_outside_press_;
};

}  // namespace

ui::AnyElement content_wrapper(ui::AnyElement content, std::optional<float> min_width,
                               std::function<void(ui::App&)> on_outside_press) {
    // A column, so that the content stretches to the minimum width.
    ui::Div box = ui::div().flex_col().child(std::move(content));
    if (min_width) {
        box.min_w(ui::px(*min_width));
    }
    return ui::AnyElement(ContentWrapper(ui::AnyElement(std::move(box)), std::move(on_outside_press)));
}

void consume_trigger_press(ui::Window& window, ui::HitboxId trigger, std::function<bool(ui::App&)> close_open) {
    window.on_mouse_event<ui::MouseDownEvent>([trigger, close = std::move(close_open)](const ui::MouseDownEvent&,
                                                                                       ui::DispatchPhase phase,
                                                                                       ui::Window& w, ui::App& a) {
        // Uses the hitbox's hover state and not the event position, so the window decides whether
        // the trigger is the one being pressed.
        if (phase != ui::DispatchPhase::bubble || !w.is_hovered(trigger)) {
            return;
        }
        if (close(a)) {
            w.stop_propagation();
        }
    });
}

}  // namespace detail

}  // namespace ui_primitives::popover
