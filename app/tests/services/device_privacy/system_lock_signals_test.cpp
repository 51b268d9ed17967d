// The desktop's lock and sleep signals on a private bus: which ones mean a lock, and that only the services that own
// those names, and only this login session, are listened to.

#include "quorvane/services/device_privacy/platform/system_lock_signals.hpp"

#include <chrono>

#include "desktop_bus.hpp"
#include "quorvane_testing/poll.hpp"

namespace quorvane::privacy_testing {
namespace {

namespace platform = quorvane::services::device_privacy::platform;

class SystemLockSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_ = DesktopBus::start();
        ASSERT_TRUE(desktop_);
        auto started = platform::SystemLockSignals::start({desktop_->address(), desktop_->address(), kSessionPath},
                                                          [this] { ++locks_; });
        ASSERT_TRUE(started) << started.error().chain_text();
        signals_ = std::move(*started);
    }

    // Waits until `count` signals have arrived; they arrive on the listener's thread.
    void wait_for_received(std::uint64_t count) {
        (void)quorvane_testing::poll_until([&] { return signals_->received() >= count; }, std::chrono::seconds(15),
                                           std::chrono::milliseconds(2));
        ASSERT_GE(signals_->received(), count) << desktop_->bus().log();
    }

    std::unique_ptr<DesktopBus> desktop_;
    std::unique_ptr<platform::SystemLockSignals> signals_;
    std::atomic<int> locks_{0};
};

TEST_F(SystemLockSignalsTest, ScreenLockSleepAndSessionLockMeanALock) {
    // The screen saver going off and the system waking are no locks.
    desktop_->screen_saver(false);
    desktop_->prepare_for_sleep(false);
    wait_for_received(2);
    EXPECT_EQ(locks_.load(), 0);

    desktop_->screen_saver(true);
    desktop_->prepare_for_sleep(true);
    desktop_->session_lock();
    wait_for_received(5);
    EXPECT_EQ(locks_.load(), 3);
    EXPECT_EQ(signals_->received(), 5u);
}

TEST_F(SystemLockSignalsTest, OnlyTheServicesAndThisSessionAreHeard) {
    // Another client of the bus announcing a lock under the services' interfaces, and the lock of another login
    // session, are not delivered at all. The desktop's harmless signal after them marks where they would have been.
    ASSERT_TRUE(desktop_->bus().emit_signal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver.ActiveChanged",
                                            {"boolean:true"}));
    ASSERT_TRUE(desktop_->bus().emit_signal(kSessionPath, "org.freedesktop.login1.Session.Lock"));
    desktop_->session_lock("/org/freedesktop/login1/session/_99");
    desktop_->screen_saver(false);
    wait_for_received(1);
    EXPECT_EQ(signals_->received(), 1u);
    EXPECT_EQ(locks_.load(), 0);
}

TEST(SystemLockSignalsStartTest, NoBusToListenToIsAnError) {
    ensure_qt_application();
    auto started = platform::SystemLockSignals::start(
        {"unix:path=/nonexistent/quorvane-bus", "unix:path=/nonexistent/b", std::nullopt}, [] {});
    EXPECT_FALSE(started);
}

}  // namespace
}  // namespace quorvane::privacy_testing
