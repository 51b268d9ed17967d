// The idle lock on the test application's clock: it fires after the shortest idle period of the unlocked accounts
// with idle locking on, not before, and activity moves it on.

#include "quorvane/services/device_privacy/idle_lock.hpp"

#include "privacy_fixture.hpp"

namespace quorvane::local_testing {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

class IdleLockTest : public PrivacyFixture {
protected:
    void SetUp() override {
        PrivacyFixture::SetUp();
        if (HasFatalFailure()) return;
        ada_ = insert_account("ada");
        grace_ = insert_account("grace");
    }

    void idle_lock(const Uuid& id, bool on, std::uint32_t after) {
        privacy::AccountPrivacySettings settings;
        settings.auto_lock_idle = on;
        settings.auto_lock_idle_minutes = after;
        ASSERT_TRUE(privacy::save_account_settings(app(), id, settings));
    }
    bool locked() { return !app().has_global<session::AuthState>(); }
    bool check_pending() { return state().idle_timer.is_valid(); }

    Uuid ada_;
    Uuid grace_;
};

TEST_F(IdleLockTest, FiresAfterTheTimeoutAndActivityMovesItOn) {
    make_live(ada_, "ada");
    idle_lock(ada_, true, 5);
    test_app().advance_clock(minutes(4));
    privacy::note_activity(app());
    // The check due at 5 minutes finds activity 1 minute old and waits for the 4 left.
    test_app().advance_clock(minutes(1));
    EXPECT_FALSE(locked());
    test_app().advance_clock(minutes(4) - seconds(1));
    EXPECT_FALSE(locked());
    test_app().advance_clock(seconds(1));
    EXPECT_TRUE(locked());
}

TEST_F(IdleLockTest, KeyPressesInAWindowCountAsActivity) {
    ui::TestWindow& window = open_window();
    make_live(ada_, "ada");
    idle_lock(ada_, true, 5);
    test_app().advance_clock(minutes(4));
    window.simulate_keystrokes("x ctrl-shift-p");
    test_app().advance_clock(minutes(4));
    EXPECT_FALSE(locked());
    test_app().advance_clock(minutes(1));
    EXPECT_TRUE(locked());
}

TEST_F(IdleLockTest, ShortestPeriodOfTheUnlockedAccountsCounts) {
    ASSERT_TRUE(session::create_device_signer());
    idle_lock(grace_, true, 15);
    make_live(grace_, "grace");
    make_live(ada_, "ada");
    idle_lock(ada_, true, 5);
    EXPECT_EQ(privacy::effective_idle_timeout(app()), seconds(300));
    // Grace's stored settings count although only Ada's are cached; once Ada is locked alone, Grace's 15 minutes do.
    session::lock_account(app(), ada_);
    ASSERT_FALSE(locked());
    EXPECT_EQ(privacy::effective_idle_timeout(app()), seconds(900));
}

TEST_F(IdleLockTest, NoCheckWithoutAnAccountThatLocksWhenIdle) {
    make_live(ada_, "ada");
    idle_lock(ada_, true, 1);
    EXPECT_TRUE(check_pending());
    idle_lock(ada_, false, 1);
    EXPECT_EQ(privacy::effective_idle_timeout(app()), std::nullopt);
    EXPECT_FALSE(check_pending());
    test_app().advance_clock(minutes(60));
    EXPECT_FALSE(locked());
}

TEST_F(IdleLockTest, TimeoutShorterThanTheIdleTimeLocksAtOnce) {
    make_live(ada_, "ada");
    test_app().advance_clock(minutes(10));
    idle_lock(ada_, true, 5);
    test_app().run_until_parked();
    EXPECT_TRUE(locked());
}

}  // namespace
}  // namespace quorvane::local_testing
