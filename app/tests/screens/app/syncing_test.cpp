/*
 * Checks when the syncing screen gives way to the main shell. Two conditions must both hold: the
 * status has settled, which includes conflicts, errors and an unreachable server, and 1500 ms have
 * passed since the screen was made. The fixture puts a status and a router in the app's globals,
 * then each test creates the screen, changes the status or the clock in small steps and reads the
 * route. The status has to be set before the screen is created, because one test relies on it
 * being settled already at that point.
 */
#include "quorvane/screens/app/syncing.hpp"

#include <gtest/gtest.h>

#include "quorvane/screens/app/app_route.hpp"
#include "quorvane/services/vault/state.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::screens::app {
namespace {

using services::vault::SyncStatus;
using namespace std::chrono_literals;
namespace router = ui_primitives::router;

// The screen made as the router makes it, under a router that came to it from the sign-in screen; the clock is the
// test application's manual one.
class SyncingScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        app().set_global(SyncStatus{SyncStatus::Syncing{}});
        // The router starts on the sign-in shell and must be installed globally before the push
        // below, which finds it through the app. That push leaves AuthShell in the back stack,
        // which the first test reads.
        router_ = app().make_entity<router::Router<AppRoute>>(
            [](auto&) { return router::Router<AppRoute>(AppRoute::AuthShell); });
        router::install_global_router(*router_, app());
        router::RouterExt::router<AppRoute>(app()).navigate_with_transition(
            AppRoute::SyncingScreen, router::NavigationKind::Push, router::RouteTransition::none(), app());
    }

    ui::App& app() { return test_.app(); }
    void create_screen() {
        // Nothing is drawn here: the entity alone observes the status and runs the timer.
        screen_ =
            app().make_entity<SyncingScreen>([](ui::Context<SyncingScreen>& cx) { return SyncingScreen::create(cx); });
        test_.run_until_parked();
    }
    void set(SyncStatus status) {
        // Running until parked lets the work set off by the change finish, so a test may read the
        // route straight after this call.
        app().update_global<SyncStatus>([&](SyncStatus& current) { current = std::move(status); });
        test_.run_until_parked();
    }
    AppRoute route() { return router_->read(app()).current_route(); }

    ui::TestApp test_;
    std::optional<ui::Entity<router::Router<AppRoute>>> router_;
    std::optional<ui::Entity<SyncingScreen>> screen_;
};

TEST_F(SyncingScreenTest, ASettledStatusAtCreationMovesOnAfterTheMinimumTime) {
    set({SyncStatus::Synced{}});
    create_screen();
    test_.advance_clock(1499ms);
    EXPECT_EQ(route(), AppRoute::SyncingScreen);
    test_.advance_clock(1ms);
    EXPECT_EQ(route(), AppRoute::MainShell);
    // Replaced: the syncing screen is not in the back history.
    EXPECT_EQ(router_->read(app()).back_stack(), std::vector<AppRoute>{AppRoute::AuthShell});
}

// With the minimum long past, settling navigates without any further move of the clock.
TEST_F(SyncingScreenTest, SettlingAfterTheMinimumTimeMovesOnAtOnce) {
    create_screen();
    test_.advance_clock(2s);
    EXPECT_EQ(route(), AppRoute::SyncingScreen);
    set({SyncStatus::Synced{}});
    EXPECT_EQ(route(), AppRoute::MainShell);
}

TEST_F(SyncingScreenTest, TwoEarlySettlementsMoveOnOnceAtTheMinimumTime) {
    create_screen();
    test_.advance_clock(400ms);
    set({SyncStatus::Conflicts{2}});
    test_.advance_clock(500ms);
    set({SyncStatus::Synced{}});
    // 400 + 500 + 599 = 1499 ms, one short of the minimum, so neither settlement restarted the
    // wait.
    test_.advance_clock(599ms);
    EXPECT_EQ(route(), AppRoute::SyncingScreen);
    test_.advance_clock(1ms);
    EXPECT_EQ(route(), AppRoute::MainShell);
    EXPECT_TRUE(screen_->read(app()).transitioned());
    // Leaving again and coming back shows that no late timer navigates a second time.
    router::RouterExt::router<AppRoute>(app()).navigate_with_transition(
        AppRoute::AuthShell, router::NavigationKind::Push, router::RouteTransition::none(), app());
    test_.advance_clock(5s);
    EXPECT_EQ(route(), AppRoute::AuthShell);
}

TEST_F(SyncingScreenTest, AnUnreachableServerCountsAsSettled) {
    create_screen();
    test_.advance_clock(200ms);
    set({SyncStatus::Unreachable{}});
    // 200 + 1300 ms reach exactly 1500 ms since creation.
    test_.advance_clock(1300ms);
    EXPECT_EQ(route(), AppRoute::MainShell);
}

TEST_F(SyncingScreenTest, AnErrorCountsAsSettledAndSyncingWaitsForEver) {
    create_screen();
    test_.advance_clock(std::chrono::hours(1));
    EXPECT_EQ(route(), AppRoute::SyncingScreen);
    set({SyncStatus::Error{"boom"}});
    EXPECT_EQ(route(), AppRoute::MainShell);
}

// Settled at 500 ms, syncing again at 1000 ms, and still gone at 1500 ms: the first settlement
// decides, and a later relapse does not call the move off.
TEST_F(SyncingScreenTest, TheTimerDoesNotLookAtTheStatusAgain) {
    create_screen();
    test_.advance_clock(500ms);
    set({SyncStatus::Synced{}});
    test_.advance_clock(500ms);
    set({SyncStatus::Syncing{}});
    test_.advance_clock(500ms);
    EXPECT_EQ(route(), AppRoute::MainShell);
}

TEST_F(SyncingScreenTest, ATimerOutlivingTheScreenLogsTheLostScreen) {
    quorvane_testing::LogCapture log("quorvane=info");
    create_screen();
    set({SyncStatus::Synced{}});
    // Drops the fixture's handle while the timer is pending, so the timer finds the entity
    // released, logs an error and leaves the route alone.
    screen_.reset();
    test_.advance_clock(1500ms);
    EXPECT_EQ(route(), AppRoute::SyncingScreen);
    EXPECT_TRUE(log.contains(
        "ERROR quorvane::screens::app::syncing] failed to transition from syncing screen: entity released"))
        << log.text();
}

}  // namespace
}  // namespace quorvane::screens::app
