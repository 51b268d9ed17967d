/*
 * Runs each toast through its life: an entry is appended, its timer task dismisses it, and a
 * second task erases it once the exit has played. Both tasks are held in the timers map under the
 * instance id, so replacing or erasing the map element cancels the wait. Changes that move other
 * toasts first capture the old bounds, then mark the survivors for a reflow that the view measures
 * at its next prepaint. The free-standing entry points and the container element reach the layer
 * through the application global.
 */
#include "ui_primitives/toast/toast_layer.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "ui_framework/elements/view.hpp"
#include "ui_framework/timer.hpp"
#include "ui_framework/window/window.hpp"

namespace ui_primitives::toast {

namespace {

using namespace std::chrono_literals;
using LayerContext = ui::Context<ToastLayer>;

// The view's exit animation lasts equally long (kLeave in toast_view.cpp); a shorter wait here
// would cut the fade off.
constexpr ui::Duration kExit = 180ms;  // from a dismissal to the removal

std::atomic<std::uint64_t> next_toast_id{1};
std::atomic<std::uint64_t> next_instance_id{1};

bool is_unmeasured(const ui::Bounds& b) {
    // A NaN is not zero, so it counts as measured.
    return b.origin.x == 0 && b.origin.y == 0 && b.size.width == 0 && b.size.height == 0;
}

// The handles and the id are taken by value, so they live in the coroutine's frame during the
// wait. The window is entered again because the dismissal needs it to schedule the removal.
ui::Task<void> dismiss_after(ui::WeakEntity<ToastLayer> weak, ui::WindowHandle window, ToastId id,
                             std::uint64_t instance_id, ui::Duration remaining, ui::App& app) {
    co_await ui::Timer::after(remaining);
    window.update(app, [&](ui::Window& w, ui::App& a) {
        weak.update(a, [&](ToastLayer& layer, LayerContext& cx) { layer.dismiss_instance(id, instance_id, w, cx); });
    });
}

ui::Task<void> remove_after_exit(ui::WeakEntity<ToastLayer> weak, ui::WindowHandle window, ToastId id,
                                 std::uint64_t instance_id, ui::App& app) {
    co_await ui::Timer::after(kExit);
    window.update(app, [&](ui::Window&, ui::App& a) {
        weak.update(a, [&](ToastLayer& layer, LayerContext& cx) { layer.remove_instance(id, instance_id, cx); });
    });
}

}  // namespace

// fetch_add returns the value before the increment, so the first caller gets 1.
std::uint64_t take_next_toast_id() { return next_toast_id.fetch_add(1); }
std::uint64_t take_next_instance_id() { return next_instance_id.fetch_add(1); }

Toast Toast::create(ToastRender render) {
    return Toast{std::chrono::seconds(5), ToastId::automatic(take_next_toast_id()),
                 std::make_shared<const ToastRender>(std::move(render)), true};
}

ToastEntry::ToastEntry(Toast t, std::uint64_t instance) : toast(std::move(t)), instance_id(instance) {
    // Reads the member, since the parameter has been moved from.
    remaining = toast.duration;
}

void ToastDismissHandle::dismiss(ui::Window& window, ui::App& app) const {
    layer.update(app, [&](ToastLayer& l, LayerContext& cx) { l.dismiss_instance(id, instance_id, window, cx); });
}

void ToastLayer::push(Toast toast, ui::Window& window, LayerContext& cx) {
    // Captured before the removal, while every live entry still has its old place. Bounds of a
    // replaced toast match no entry later and are ignored.
    std::map<std::uint64_t, ui::Bounds> captured = capture_reflow_bounds();
    (void)remove_by_id_inner(toast.id);
    const std::uint64_t instance_id = take_next_instance_id();
    entries.emplace_back(std::move(toast), instance_id);
    schedule_reflow(std::move(captured), instance_id);
    sync_timer(entries.size() - 1, window, cx);
    // Runs after the append so that the new toast counts: with a limit of 3, a fourth live toast
    // sends the oldest one out. The limit is at least 1, so the newest is never the one chosen.
    prune_visible_overflow(window, cx);
    cx.notify();
}

void ToastLayer::sync_timer(std::size_t index, ui::Window& window, LayerContext& cx) {
    if (index >= entries.size()) {
        return;
    }
    ToastEntry& entry = entries[index];
    if (entry.exiting) {
        return;  // its removal stays scheduled
    }
    // Drops any running timer first, so an entry never has two. The exiting check above must
    // precede this, because an exiting entry's removal task sits under the same key.
    timers.erase(entry.instance_id);
    if (!entry.toast.auto_dismiss) {
        entry.timer_started_at.reset();
        return;
    }
    if (entry.hovered || entry.focused) {
        // Paused: keep what is left to run.
        std::optional<ui::Instant> started = std::exchange(entry.timer_started_at, std::nullopt);
        // Already paused, for example focused while hovered: the elapsed time was subtracted at
        // the first pause and must not be taken off twice.
        if (!started) {
            return;
        }
        const ui::Instant now = cx.now();
        const ui::Duration elapsed = now > *started ? now - *started : ui::Duration::zero();
        // With 5 s left and a pause after 2 s, 3 s remain, and the next resume arms a timer for
        // those 3 s. The result stops at zero.
        entry.remaining = entry.remaining > elapsed ? entry.remaining - elapsed : ui::Duration::zero();
        return;
    }
    // Reached by a toast created with no duration, or one paused just as its time ran out.
    if (entry.remaining <= ui::Duration::zero()) {
        const ToastId id = entry.toast.id;
        dismiss_instance(id, entry.instance_id, window, cx);
        return;
    }
    entry.timer_started_at = cx.now();
    timers.insert_or_assign(entry.instance_id,
                            cx.app().spawn(dismiss_after(cx.weak_entity(), window.handle(), entry.toast.id,
                                                         entry.instance_id, entry.remaining, cx.app())));
}

// Only marks the entry and leaves the vector's size alone, so callers that walk entries by index,
// as the view does, can go on after it.
void ToastLayer::dismiss_instance(const ToastId& id, std::uint64_t instance_id, ui::Window& window, LayerContext& cx) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const ToastEntry& e) { return e.instance_id == instance_id && e.toast.id == id; });
    // The exiting test makes a second dismissal harmless; without it the exit animation and the
    // removal wait would start over.
    if (it == entries.end() || it->exiting) {
        return;
    }
    std::map<std::uint64_t, ui::Bounds> captured = capture_reflow_bounds();
    it->exiting = true;
    it->hovered = false;
    it->timer_started_at.reset();
    it->motion = ToastMotion::Exit;
    // The generation is part of the view's animation key, so the exit plays from its start.
    ++it->animation_generation;
    // The caller may be this instance's own timer task: dropping it here ends it when its step returns.
    timers.erase(instance_id);
    reflow_tasks.erase(instance_id);
    schedule_reflow(std::move(captured), instance_id);
    cx.notify();
    // Stored after the erase above, under the same key: from here on the map holds the removal
    // instead of the auto-dismiss timer.
    timers.insert_or_assign(
        instance_id, cx.app().spawn(remove_after_exit(cx.weak_entity(), window.handle(), id, instance_id, cx.app())));
}

void ToastLayer::remove_instance(const ToastId& id, std::uint64_t instance_id, LayerContext& cx) {
    std::map<std::uint64_t, ui::Bounds> captured = capture_reflow_bounds();
    auto matches = [&](const ToastEntry& e) { return e.instance_id == instance_id && e.toast.id == id; };
    auto first = std::find_if(entries.begin(), entries.end(), matches);
    // Read before the erase, which invalidates the iterator.
    const bool was_exiting = first != entries.end() && first->exiting;
    timers.erase(instance_id);
    reflow_tasks.erase(instance_id);
    if (std::erase_if(entries, matches) == 0) {
        return;
    }
    if (!was_exiting) {
        schedule_reflow(std::move(captured), std::nullopt);  // an exiting entry's reflow began at its dismissal
    }
    cx.notify();
}

bool ToastLayer::remove_by_id_inner(const ToastId& id) {
    bool removed = false;
    // Covers exiting entries too, so the pending removal of a replaced toast is cancelled with it.
    for (const ToastEntry& e : entries) {
        if (e.toast.id == id) {
            timers.erase(e.instance_id);
            reflow_tasks.erase(e.instance_id);
            removed = true;
        }
    }
    std::erase_if(entries, [&](const ToastEntry& e) { return e.toast.id == id; });
    return removed;
}

std::map<std::uint64_t, ui::Bounds> ToastLayer::capture_reflow_bounds() const {
    std::map<std::uint64_t, ui::Bounds> captured;
    for (const ToastEntry& e : entries) {
        // An entry not yet laid out has all-zero bounds; capturing them would make it slide in
        // from the window's top-left corner.
        if (!e.exiting && !is_unmeasured(*e.measured_bounds)) {
            captured.emplace(e.instance_id, *e.measured_bounds);
        }
    }
    return captured;
}

void ToastLayer::schedule_reflow(std::map<std::uint64_t, ui::Bounds> captured, std::optional<std::uint64_t> skip) {
    for (ToastEntry& e : entries) {
        // An empty skip equals no instance id, so nullopt excludes nobody.
        if (e.exiting || e.instance_id == skip) {
            continue;
        }
        auto found = captured.find(e.instance_id);
        if (found == captured.end()) {
            continue;
        }
        // The task of an earlier slide would otherwise set the phase back to Idle in the middle of
        // the new one.
        reflow_tasks.erase(e.instance_id);
        e.motion = ToastMotion::Reflow;
        ++e.animation_generation;
        *e.reflow_offset = {0, 0};
        *e.reflow_from = found->second;
        *e.reflow_phase = ReflowPhase::Pending;
    }
}

void ToastLayer::prune_visible_overflow(ui::Window& window, LayerContext& cx) {
    const std::size_t limit = std::max<std::size_t>(max_visible, 1);
    const auto live = static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [](const ToastEntry& e) { return !e.exiting; }));
    if (live <= limit) {
        return;
    }
    // Copies the ids first, then dismisses. With 5 live toasts and a limit of 3, the first 2 live
    // entries are taken, as entries run from oldest to newest; exiting ones are passed over.
    std::vector<std::pair<ToastId, std::uint64_t>> oldest;
    for (const ToastEntry& e : entries) {
        if (oldest.size() == live - limit) {
            break;
        }
        if (!e.exiting) {
            oldest.emplace_back(e.toast.id, e.instance_id);
        }
    }
    for (const auto& [id, instance_id] : oldest) {
        dismiss_instance(id, instance_id, window, cx);
    }
}

ui::Entity<ToastLayer> init_toasts(ui::App& app) {
    ui::Entity<ToastLayer> layer = app.make_entity<ToastLayer>(ToastLayer{});
    // Pushes, dismissals by id and the container look the layer up here, so they do nothing until
    // this has run.
    app.set_global(ToastLayerHandle{layer});
    return layer;
}

void WindowToastExt::dismiss_toast(ui::Window& window, ToastId id, ui::App& app) {
    const ToastLayerHandle* handle = app.try_global<ToastLayerHandle>();
    if (handle == nullptr) {
        return;
    }
    // Holds its own entity, so the update does not depend on the pointer into the application's
    // globals.
    ui::Entity<ToastLayer> layer = handle->layer;
    layer.update(app, [&](ToastLayer& l, LayerContext& cx) {
        auto it =
            std::find_if(l.entries.begin(), l.entries.end(), [&](const ToastEntry& e) { return e.toast.id == id; });
        if (it != l.entries.end()) {
            const std::uint64_t instance_id = it->instance_id;
            l.dismiss_instance(id, instance_id, window, cx);
        }
    });
}

ui::LayoutId ToastContainer::request_layout(ui::Window& window, ui::App& app) {
    // Rebuilt at each layout; prepaint and paint rely on it, and an empty child makes both do
    // nothing.
    child_ = {};
    if (const auto* handle = app.try_global<ToastLayerHandle>()) {
        child_ = ui::AnyElement(ui::view(handle->layer));
    }
    ui::Style style;
    if (!child_) {
        return window.request_layout(style);
    }
    ui::LayoutId child = child_.request_layout(window, app);
    return window.request_layout(style, std::span<const ui::LayoutId>(&child, 1));
}

void ToastContainer::prepaint(ui::Bounds, ui::Window& window, ui::App& app) {
    if (child_) {
        child_.prepaint(window, app);
    }
}

void ToastContainer::paint(ui::Bounds, ui::Window& window, ui::App& app) {
    if (child_) {
        child_.paint(window, app);
    }
}

}  // namespace ui_primitives::toast
