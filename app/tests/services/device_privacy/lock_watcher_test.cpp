// The lock watcher: the desktop's screen lock (on a private bus started for the test) and minimising the window lock
// every unlocked account when their device setting is on, and nothing otherwise.

#include "quorvane/services/device_privacy/lock_watcher.hpp"

#include <chrono>

#include "desktop_bus.hpp"
#include "privacy_fixture.hpp"
#include "quorvane_testing/poll.hpp"

namespace quorvane::local_testing {
namespace {

using privacy_testing::DesktopBus;

class LockWatcherTest : public PrivacyFixture {
protected:
    void SetUp() override {
        PrivacyFixture::SetUp();
        if (HasFatalFailure()) return;
        desktop_ = DesktopBus::start();
        ASSERT_TRUE(desktop_);
        privacy::start_privacy_lock_watcher(
            app(), {desktop_->address(), desktop_->address(), std::string(privacy_testing::kSessionPath)});
        ASSERT_TRUE(app().global<privacy::PrivacyLockWatcher>().system_signals);
        ada_ = insert_account("ada");
        make_live(ada_, "ada");
    }

    void set_device(bool lock_on_system_lock, bool lock_when_minimized) {
        privacy::DevicePrivacySettings settings;
        settings.lock_on_system_lock = lock_on_system_lock;
        settings.lock_when_minimized = lock_when_minimized;
        ASSERT_TRUE(privacy::save_device_settings(app(), settings));
    }

    // Runs the application until the watcher has taken `count` events: they arrive from other threads, which the
    // test loop does not wait for.
    void wait_for_events(std::uint64_t count) {
        const bool taken = quorvane_testing::poll_until(
            [&] {
                test_app().run_until_parked();
                return app().global<privacy::PrivacyLockWatcher>().events_received >= count;
            },
            std::chrono::seconds(15), std::chrono::milliseconds(2));
        ASSERT_TRUE(taken) << desktop_->bus().log();
    }

    bool locked() { return !app().has_global<session::AuthState>() && session::DEVICE_TOKEN().load() == nullptr; }

    std::unique_ptr<DesktopBus> desktop_;
    Uuid ada_;
};

TEST_F(LockWatcherTest, ScreenLockLocksEverythingWhenTheSettingIsOn) {
    const Uuid grace = insert_account("grace");
    make_live(grace, "grace");
    desktop_->screen_saver(true);
    wait_for_events(1);
    EXPECT_TRUE(locked());
    EXPECT_FALSE(session::is_account_unlocked(app(), ada_));
    EXPECT_FALSE(session::is_account_unlocked(app(), grace));
    EXPECT_EQ(routes_.back(), session::SessionRoute::AuthenticationShell);

    // The system going to sleep, likewise.
    make_live(ada_, "ada");
    desktop_->prepare_for_sleep(true);
    wait_for_events(2);
    EXPECT_TRUE(locked());
}

TEST_F(LockWatcherTest, ScreenLockDoesNothingWhenTheSettingIsOff) {
    set_device(false, false);
    desktop_->session_lock();
    wait_for_events(1);
    EXPECT_FALSE(locked());
    EXPECT_TRUE(session::is_account_unlocked(app(), ada_));
}

TEST_F(LockWatcherTest, MinimisingLocksOnlyWhenItsSettingIsOn) {
    privacy::handle_miniaturize();
    wait_for_events(1);
    EXPECT_FALSE(locked());

    set_device(false, true);
    privacy::handle_miniaturize();
    wait_for_events(2);
    EXPECT_TRUE(locked());

    // Nothing unlocked: nothing to do, and nothing goes wrong.
    privacy::handle_miniaturize();
    wait_for_events(3);
    EXPECT_TRUE(locked());
}

TEST_F(LockWatcherTest, AWindowGoingToTheTaskBarIsReported) {
    set_device(true, true);
    ui::TestWindow& window = open_window();
    const ui::Subscription reporting = privacy::report_minimising(*window_);
    window.set_minimized(true);
    wait_for_events(1);
    EXPECT_TRUE(locked());

    // Coming back is not minimising.
    make_live(ada_, "ada");
    window.set_minimized(false);
    test_app().run_until_parked();
    EXPECT_EQ(app().global<privacy::PrivacyLockWatcher>().events_received, 1u);
    EXPECT_FALSE(locked());
}

TEST_F(LockWatcherTest, StartingAgainKeepsTheOneWatcher) {
    const auto* first = app().global<privacy::PrivacyLockWatcher>().system_signals.get();
    privacy::start_privacy_lock_watcher(app());
    EXPECT_EQ(app().global<privacy::PrivacyLockWatcher>().system_signals.get(), first);
    privacy::handle_lock();
    wait_for_events(1);
    EXPECT_TRUE(locked());
    EXPECT_EQ(app().global<privacy::PrivacyLockWatcher>().events_received, 1u);
}

}  // namespace
}  // namespace quorvane::local_testing
