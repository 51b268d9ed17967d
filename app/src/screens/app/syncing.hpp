#pragma once
// The screen shown while the first sync after a sign-in or an unlock runs: a spinner and a short message. Once the
// sync status has settled (synced, conflicts, an error, or the server found unreachable, so that an offline unlock
// does not wait for ever) and the screen has been shown for at least 1.5 s, it hands the window to the main shell,
// replacing itself so that it stays out of the back history. UI thread only.

#include <chrono>

#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_framework/window/window.hpp"

namespace quorvane::screens::app {

inline constexpr std::chrono::milliseconds kSyncingMinimumDisplay{1500};

class SyncingScreen {
public:
    // Records the creation time, observes the sync status and checks it once right away.
    static SyncingScreen create(ui::Context<SyncingScreen>& cx);

    // Moves on to the main shell when the status has settled and the minimum time has passed; when only the time is
    // missing, a timer moves on once it has (without looking at the status again). Never moves on twice.
    void check_and_transition(ui::Context<SyncingScreen>& cx);

    ui::AnyElement render(ui::Window& window, ui::Context<SyncingScreen>& cx);

    bool transitioned() const { return transitioned_; }

private:
    ui::Instant shown_at_{};
    ui::Subscription sync_status_subscription_;
    bool transitioned_ = false;
};

}  // namespace quorvane::screens::app
