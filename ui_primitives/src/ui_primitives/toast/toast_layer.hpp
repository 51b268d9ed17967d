#pragma once
// The application's toast layer: the queue of shown toasts, their auto-dismiss timers and their exits, and the
// view that draws them (toast_view.cpp).
//
// A push removes a shown toast of the same id at once (no exit) and appends the new one; beyond `max_visible`
// live toasts (0 counts as 1) the oldest are dismissed. A toast's timer runs only while it is neither hovered nor
// focused: pausing keeps the time still to run, resuming arms a fresh timer for exactly that. A dismissed toast
// stays 180 ms, exiting, before it is removed; the others start moving to their new places at the dismissal.
//
// Drawing: the live toasts stand in a column at `corner` (priority 2); a toast that leaves after it was laid out
// fades out as a copy at its last place, and toasts that move slide there as copies (priority 3).
//
//     init_toasts(app);                                                    // at start-up
//     ui::div().child(ToastContainer()).child(...)                         // in the root view
//     WindowToastExt::push_toast(window, Toast::create(render), app);      // anywhere

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "ui_framework/context.hpp"
#include "ui_framework/task.hpp"
#include "ui_primitives/toast/toast.hpp"

namespace ui_primitives::toast {

class ToastLayer {
public:
    std::vector<ToastEntry> entries;  // oldest first
    std::optional<float> width = 420;
    std::size_t max_visible = 3;
    float edge_offset = 16;
    float gap = 12;
    ToastCorner corner = ToastCorner::BottomRight;
    // A live entry's auto-dismiss timer, or an exiting entry's removal; by instance id.
    std::map<std::uint64_t, ui::Task<void>> timers;
    // The task that ends an entry's reflow animation.
    std::map<std::uint64_t, ui::Task<void>> reflow_tasks;

    // Queues `toast`: replaces a shown one of its id, appends it, starts its timer, prunes beyond the limit.
    void push(Toast toast, ui::Window& window, ui::Context<ToastLayer>& cx);
    // Re-evaluates the timer of the entry at `index` after its hovered or focused flag changed.
    void sync_timer(std::size_t index, ui::Window& window, ui::Context<ToastLayer>& cx);
    // Starts the exit of one instance (nothing when it is gone or already exiting).
    void dismiss_instance(const ToastId& id, std::uint64_t instance_id, ui::Window& window,
                          ui::Context<ToastLayer>& cx);
    // Removes one instance for good.
    void remove_instance(const ToastId& id, std::uint64_t instance_id, ui::Context<ToastLayer>& cx);
    // Removes every entry of `id` at once, without reflow or notification; true when one was removed.
    bool remove_by_id_inner(const ToastId& id);
    // The bounds of the live entries that were laid out, by instance id.
    std::map<std::uint64_t, ui::Bounds> capture_reflow_bounds() const;
    // Sends the live entries with captured bounds (but `skip`) into a reflow from those bounds.
    void schedule_reflow(std::map<std::uint64_t, ui::Bounds> captured, std::optional<std::uint64_t> skip);
    // Dismisses the oldest live entries beyond the limit.
    void prune_visible_overflow(ui::Window& window, ui::Context<ToastLayer>& cx);

    ui::AnyElement render(ui::Window& window, ui::Context<ToastLayer>& cx);
};

// Global: the application's toast layer.
struct ToastLayerHandle {
    ui::Entity<ToastLayer> layer;
};

// Creates the layer and installs it as the `ToastLayerHandle` global (replacing an earlier one).
ui::Entity<ToastLayer> init_toasts(ui::App& app);

struct WindowToastExt {
    // Shows a toast (a `Toast`, or anything `into_toast` converts); nothing without a layer.
    template <typename T>
    static void push_toast(ui::Window& window, T value, ui::App& app) {
        const ToastLayerHandle* handle = app.try_global<ToastLayerHandle>();
        if (handle == nullptr) {
            return;
        }
        ui::Entity<ToastLayer> layer = handle->layer;
        layer.update(
            app, [&](ToastLayer& l, ui::Context<ToastLayer>& cx) { l.push(into_toast(std::move(value)), window, cx); });
    }
    // Dismisses the first shown toast of `id`, if any.
    static void dismiss_toast(ui::Window& window, ToastId id, ui::App& app);
};

// Draws the layer found through the global (nothing without one). Its element id is "toast-container".
class ToastContainer : public ui::Element {
public:
    std::optional<ui::ElementId> element_id() const override { return ui::ElementId("toast-container"); }
    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

private:
    ui::AnyElement child_;
};

}  // namespace ui_primitives::toast
