#pragma once
// The loop behind a blinking caret, one for every widget that blinks (the text fields and the terminal view).
//
// The loop runs on the UI executor and holds its view weakly: `next_wait` reads the view and gives how long to
// wait (none ends the loop); after the wait `after_wait` reads it again and says whether to go on. The loop ends by
// itself when the view is released.
//
// Widgets whose caret blinks while they hold focus keep the five fields of `BlinkState` (the editing core has
// them) and use `ensure_cursor_blink_task`: the caret shows for one interval after the last edit, move or focus
// gain, then hides and shows every interval; without focus it stays shown and no task runs.

#include <concepts>
#include <functional>
#include <optional>

#include "ui_framework/context.hpp"
#include "ui_framework/task.hpp"
#include "ui_framework/timer.hpp"

namespace ui_primitives::cursor_blink {

template <typename V>
void spawn_cursor_blink_task(ui::Context<V>& cx,
                             std::function<std::optional<ui::Duration>(V&, ui::Context<V>&)> next_wait,
                             std::function<bool(V&, ui::Context<V>&)> after_wait) {
    cx.spawn([next_wait = std::move(next_wait), after_wait = std::move(after_wait)](ui::WeakEntity<V> view,
                                                                                    ui::App& app) -> ui::Task<void> {
          for (;;) {
              std::optional<std::optional<ui::Duration>> wait = view.update(app, next_wait);
              if (!wait || !*wait) co_return;
              co_await ui::Timer::pacing(**wait);
              std::optional<bool> go_on = view.update(app, after_wait);
              if (!go_on || !*go_on) co_return;
          }
      }).detach();
}

// What a focus-blinking widget keeps.
template <typename B>
concept BlinkState = requires(B& b) {
    { b.focused } -> std::convertible_to<bool>;
    { b.blink_deadline } -> std::convertible_to<ui::Instant>;
    { b.blink_interval } -> std::convertible_to<ui::Duration>;
    { b.cursor_visible } -> std::convertible_to<bool>;
    { b.blink_task_running } -> std::convertible_to<bool>;
};

// Starts the loop for the view whose blink state `state(view)` returns, unless it is unfocused or a loop already
// runs. Called on every render and on focus gain, so a focused widget always has one loop.
template <typename V, typename Get>
void ensure_cursor_blink_task(V& view, ui::Context<V>& cx, Get state) {
    auto& s = state(view);
    static_assert(BlinkState<std::remove_cvref_t<decltype(s)>>);
    if (s.blink_task_running || !s.focused) return;
    s.blink_task_running = true;
    spawn_cursor_blink_task<V>(
        cx,
        [state](V& v, ui::Context<V>& c) -> std::optional<ui::Duration> {
            auto& b = state(v);
            if (!b.focused) {
                b.cursor_visible = true;
                b.blink_task_running = false;
                return std::nullopt;
            }
            return b.blink_deadline - c.now();
        },
        [state](V& v, ui::Context<V>& c) {
            auto& b = state(v);
            if (!b.focused) {
                if (!b.cursor_visible) c.notify();
                b.cursor_visible = true;
                b.blink_task_running = false;
                return false;
            }
            // An edit or a move during the wait pushed the deadline: wait again for the rest.
            if (c.now() >= b.blink_deadline) {
                b.cursor_visible = !b.cursor_visible;
                b.blink_deadline = c.now() + b.blink_interval;
                c.notify();
            }
            return true;
        });
}

}  // namespace ui_primitives::cursor_blink
