#pragma once
// The loop behind a blinking cursor, for any view: `next_wait` reads the view and gives how long to wait (none ends
// the loop); after the wait `after_wait` reads it again and says whether to go on. The loop runs on the UI
// executor, holds the view weakly and ends when the view is released.
//
// The text widgets get the same loop in the component library; until it lands there the terminal view keeps this
// one, behind this one function, so that moving it is a change of include.

#include <functional>
#include <optional>

#include "ui_framework/context.hpp"
#include "ui_framework/task.hpp"
#include "ui_framework/timer.hpp"

namespace terminal_ui::view {

template <typename V>
void spawn_cursor_blink_task(ui::Context<V>& cx,
                             std::function<std::optional<ui::Duration>(V&, ui::Context<V>&)> next_wait,
                             std::function<bool(V&, ui::Context<V>&)> after_wait) {
    cx.spawn([next_wait = std::move(next_wait), after_wait = std::move(after_wait)](ui::WeakEntity<V> view,
                                                                                    ui::App& app) -> ui::Task<void> {
          for (;;) {
              std::optional<std::optional<ui::Duration>> wait = view.update(app, next_wait);
              if (!wait || !*wait) co_return;
              co_await ui::Timer::after(**wait);
              std::optional<bool> go_on = view.update(app, after_wait);
              if (!go_on || !*go_on) co_return;
          }
      }).detach();
}

}  // namespace terminal_ui::view
