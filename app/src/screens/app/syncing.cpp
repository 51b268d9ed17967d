/*
 * Shows a waiting screen until the vault's sync has settled, then replaces it with the main shell.
 * Creation and every later status change lead to `check_and_transition`, which leaves at once or
 * starts a timer for the rest of the minimum display time. `transitioned_` is shared by both ways
 * out and lets only the first of them navigate.
 */
#include "quorvane/screens/app/syncing.hpp"

#include <variant>

#include "quorvane/screens/app/app_route.hpp"
#include "quorvane/services/vault/state.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/animation.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/animation/rotate_animation.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::app {
namespace {

using services::vault::SyncStatus;

// Syncing means wait. Synced, conflicts, an error and an unreachable server have settled: an offline unlock must
// still reach the main shell.
bool settled(const SyncStatus& status) { return !std::holds_alternative<SyncStatus::Syncing>(status.state); }

// Replaces the current route instead of adding one, so going back doesn't return to the waiting
// screen.
void replace_with_main_shell(ui::App& app) {
    ui_primitives::router::RouterExt::router<AppRoute>(app).navigate_with_transition(
        AppRoute::MainShell, ui_primitives::router::NavigationKind::Replace,
        ui_primitives::router::RouteTransition::by_default(), app);
}

}  // namespace

// Takes the start time before anything can check it. The observation catches later changes only,
// so the deferred check is needed for a status that had already settled when the screen was made.
SyncingScreen SyncingScreen::create(ui::Context<SyncingScreen>& cx) {
    SyncingScreen screen;
    screen.shown_at_ = cx.now();
    screen.sync_status_subscription_ = cx.observe_global<SyncStatus>(
        [](SyncingScreen& s, ui::Context<SyncingScreen>& c) { s.check_and_transition(c); });
    // The first check runs once the screen exists as an entity (it may start a timer that needs the entity).
    cx.defer([self = cx.weak_entity()](ui::App& app) {
        self.update(app, [](SyncingScreen& s, ui::Context<SyncingScreen>& c) { s.check_and_transition(c); });
    });
    return screen;
}

// May run many times, once for each status change. A missing status counts as still syncing, so
// the screen stays and waits for the next change.
void SyncingScreen::check_and_transition(ui::Context<SyncingScreen>& cx) {
    if (transitioned_) return;
    const SyncStatus* status = cx.try_global<SyncStatus>();
    if (!status || !settled(*status)) return;
    const ui::Instant now = cx.now();
    // If the clock reads earlier than the start, elapsed time is taken as zero, so the wait below
    // can't exceed the minimum.
    const ui::Duration elapsed = now < shown_at_ ? ui::Duration::zero() : now - shown_at_;
    if (elapsed >= kSyncingMinimumDisplay) {
        // The flag is set before the navigation is deferred, so another status change in between
        // can't queue a second one. Deferring lets this update finish before the route is
        // replaced.
        transitioned_ = true;
        cx.defer([](ui::App& app) { replace_with_main_shell(app); });
        return;
    }
    // Only the remainder is waited for: with a minimum of 1000 ms and 300 ms already shown, the
    // timer runs for 700 ms.
    const ui::Duration wait = std::chrono::duration_cast<ui::Duration>(kSyncingMinimumDisplay) - elapsed;
    // The task is detached and holds the screen weakly, so it neither blocks the caller nor keeps
    // a closed screen alive. Several status changes during the wait can each start a timer; the
    // first to finish sets the flag and the others return without navigating.
    cx.spawn([wait](ui::WeakEntity<SyncingScreen> self, ui::App& app) -> ui::Task<void> {
          co_await app.background_executor().timer(wait);
          const bool alive = self.update(app, [](SyncingScreen& s, ui::Context<SyncingScreen>& c) {
              if (s.transitioned_) return;
              s.transitioned_ = true;
              c.defer([](ui::App& a) { replace_with_main_shell(a); });
          });
          // The update reports false when the screen was released during the wait; nothing is
          // navigated then, and the event is only logged.
          if (!alive) {
              QLOG_ERROR("quorvane::screens::app::syncing", "failed to transition from syncing screen: {}",
                         "entity released");
          }
      }).detach();
}

ui::AnyElement SyncingScreen::render(ui::Window&, ui::Context<SyncingScreen>& cx) {
    const theme::Theme& theme = theme::app_theme(cx.app());
    // The string key identifies the animation from one render to the next, so a redraw needn't
    // restart the turn, which takes one second and repeats.
    auto spinner = ui_primitives::animation::CommonAnimationExt::with_keyed_rotate_animation(
        std::move(ui_primitives::icon::Icon::named("loading-spinner").size(ui::rems(2))), "syncing-spinner",
        ui::Animation{std::chrono::seconds(1)}.repeat());
    return ui::AnyElement(
        ui::div()
            .size_full()
            .flex()
            .flex_col()
            .items_center()
            .justify_center()
            .gap(ui::rems(1))
            .bg(theme.palette.background.to_hsla())
            .child(ui::AnyElement(std::move(spinner)))
            .child(ui::AnyElement(ui::div()
                                      .flex()
                                      .flex_col()
                                      .items_center()
                                      .gap(ui::rems(0.5f))
                                      .child(ui::AnyElement(ui::div()
                                                                .text_size(ui::rems(1.125f))
                                                                .font_weight(ui::FontWeight::medium())
                                                                .line_height(ui::LineHeight::times(1.25f))
                                                                .child(ui::text("Setting up your vault…"))))
                                      .child(ui::AnyElement(ui::div()
                                                                .text_color(theme.text_muted.to_hsla())
                                                                .line_height(ui::LineHeight::times(1.25f))
                                                                .child(ui::text("This may take a moment")))))));
}

}  // namespace quorvane::screens::app
