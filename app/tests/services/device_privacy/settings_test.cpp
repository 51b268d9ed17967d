// The privacy settings as stored on this device: the stored form, how rows read back (a damaged row reads as the
// defaults), and what saving changes besides the row.

#include "quorvane/services/device_privacy/settings.hpp"

#include "privacy_fixture.hpp"
#include "quorvane/shared/kv/kv_store.hpp"

namespace quorvane::local_testing {
namespace {

namespace kv = quorvane::shared::kv;
using privacy::AccountPrivacySettings;
using privacy::DevicePrivacySettings;

// Reads the rows as raw text beside the service's own loading, so a test can tell what is stored
// from how it is interpreted.
class PrivacySettingsTest : public PrivacyFixture {
protected:
    void SetUp() override {
        PrivacyFixture::SetUp();
        if (HasFatalFailure()) return;
        ada_ = insert_account("ada");
    }
    // The dereference unwraps the result of the read; what remains is empty when the account has
    // no row.
    std::optional<std::string> account_row(const Uuid& id) {
        return *kv::detail::read_text_scoped(*db::db_conn(app()), kv::kAccountPrivacySettingsKey, id);
    }
    // Device settings have a single row, so no account id is involved.
    std::optional<std::string> device_row() {
        return *kv::detail::read_text(*db::db_conn(app()), kv::kDevicePrivacySettingsKey);
    }

    Uuid ada_;
};

// Account settings at their defaults except for idle locking, switched on with the given minutes.
// The value is not checked here, so tests can pass one that saving must correct.
AccountPrivacySettings idle(std::uint32_t minutes) {
    AccountPrivacySettings settings;
    settings.auto_lock_idle = true;
    settings.auto_lock_idle_minutes = minutes;
    return settings;
}

TEST_F(PrivacySettingsTest, StoredRowsReadBackOrAsTheDefaults) {
    // The fields are in the order of the keys in the first case below: idle lock, minutes,
    // biometric unlock, conceal secrets.
    AccountPrivacySettings everything{true, 5, true, false};
    struct Case {
        std::string stored;
        AccountPrivacySettings expected;
    };
    // Two kinds of bad input differ here. An unknown key leaves the rest of the row in force,
    // whereas a duplicate key, a wrong type or broken JSON discards the whole row, valid keys
    // included.
    const std::vector<Case> cases = {
        {R"({"autoLockIdle":true,"autoLockIdleMinutes":5,"biometricUnlock":true,"concealSecrets":false})", everything},
        {R"({"autoLockIdleMinutes":45})", {}},                     // not a choice: the default 15
        {R"({"autoLockIdle":true,"extra":1})", idle(15)},          // unknown keys ignored
        {R"({"autoLockIdle":true,"autoLockIdle":false})", {}},     // a key twice: all defaults
        {R"({"autoLockIdle":"yes","concealSecrets":false})", {}},  // a wrong type: all defaults
        {R"([true,5,true,false])", {}},                            // not an object
        {R"({"autoLockIdle":tru)", {}},
    };
    // Each case overwrites the same row of the same account, so nothing carries over from the case
    // before.
    for (const auto& c : cases) {
        ASSERT_TRUE(kv::detail::write_text_scoped(*db::db_conn(app()), kv::kAccountPrivacySettingsKey, ada_, c.stored));
        EXPECT_EQ(privacy::load_account_privacy(app(), ada_), c.expected) << c.stored;
    }
    // A fresh id has no row at all, which reads like a damaged one: as the defaults.
    EXPECT_EQ(privacy::load_account_privacy(app(), Uuid::new_v7()), AccountPrivacySettings{});

    ASSERT_TRUE(kv::detail::write_text(*db::db_conn(app()), kv::kDevicePrivacySettingsKey,
                                       R"({"lockOnSystemLock":false,"clipboardClearSeconds":45})"));
    // The stored 45 is not a choice and reads as the default 30, yet the lock setting beside it
    // survives. Only that one field therefore differs from the defaults.
    DevicePrivacySettings device;
    device.lock_on_system_lock = false;
    EXPECT_EQ(privacy::load_device_privacy(app()), device);
    ASSERT_TRUE(kv::detail::write_text(*db::db_conn(app()), kv::kDevicePrivacySettingsKey,
                                       R"({"clipboardClearSeconds":null})"));
    // Null is a value of its own, meaning that clearing is off; a missing key would give the
    // default of 30 seconds.
    EXPECT_EQ(privacy::load_device_privacy(app()).clipboard_clear_seconds, std::nullopt);
}

TEST_F(PrivacySettingsTest, StoredFormHoldsOnlyWhatDiffersFromTheDefaults) {
    DevicePrivacySettings device;
    device.lock_when_minimized = true;
    device.clipboard_clear_seconds = std::nullopt;
    // Turning clearing off differs from the default, so it has to be written as an explicit null;
    // leaving the key out would read back as 30.
    EXPECT_EQ(privacy::stored_form(device), R"({"lockWhenMinimized":true,"clipboardClearSeconds":null})");
    EXPECT_EQ(privacy::stored_form(idle(5)), R"({"autoLockIdle":true,"autoLockIdleMinutes":5})");
    // With nothing to store there is no text at all rather than an empty object, matching the
    // missing row that saving defaults leaves behind.
    EXPECT_EQ(privacy::stored_form(AccountPrivacySettings{}), std::nullopt);
    EXPECT_EQ(privacy::stored_form(DevicePrivacySettings{}), std::nullopt);
}

TEST_F(PrivacySettingsTest, SavingAccountSettingsNormalisesAndFollowsTheCachedAccount) {
    make_live(ada_, "ada");
    // The checks on the cached settings below only mean something while ada is the account the
    // state holds.
    ASSERT_EQ(state().account_id, ada_);

    // 7 is no choice: stored as the default, so no minutes key.
    ASSERT_TRUE(privacy::save_account_settings(app(), ada_, idle(7)));
    EXPECT_EQ(account_row(ada_), R"({"autoLockIdle":true})");
    // The cache receives the corrected value, 15 and not the 7 passed in, so it agrees with what a
    // later load would give.
    EXPECT_EQ(state().account, idle(15));

    // Back to the defaults: the row goes.
    ASSERT_TRUE(privacy::save_account_settings(app(), ada_, AccountPrivacySettings{}));
    EXPECT_EQ(account_row(ada_), std::nullopt);
    EXPECT_EQ(privacy::load_account_privacy(app(), ada_), AccountPrivacySettings{});

    // Another account's settings are stored but not cached.
    const Uuid grace = insert_account("grace");
    ASSERT_TRUE(privacy::save_account_settings(app(), grace, idle(60)));
    EXPECT_EQ(account_row(grace), R"({"autoLockIdle":true,"autoLockIdleMinutes":60})");
    // Still ada's defaults from the save before; grace's 60 minutes must not replace them.
    EXPECT_EQ(state().account, AccountPrivacySettings{});
    EXPECT_EQ(state().account_id, ada_);
}

TEST_F(PrivacySettingsTest, SavingDeviceSettingsNormalisesAndUpdatesTheState) {
    DevicePrivacySettings settings;
    settings.clipboard_clear_seconds = 45;
    ASSERT_TRUE(privacy::save_device_settings(app(), settings));
    EXPECT_EQ(device_row(), std::nullopt);  // 45 becomes 30, the default
    // The state is corrected along with the row, so code reading it never sees the 45.
    EXPECT_EQ(state().device.clipboard_clear_seconds, 30u);

    settings.clipboard_clear_seconds = std::nullopt;
    ASSERT_TRUE(privacy::save_device_settings(app(), settings));
    // Unlike the 45, this is a real departure from the default, so a row appears where there was
    // none.
    EXPECT_EQ(device_row(), R"({"clipboardClearSeconds":null})");
    EXPECT_EQ(state().device.clipboard_clear_seconds, std::nullopt);

    // Kept and saved, but not in effect: no window system here can keep windows out of screen capture.
    settings.block_screen_capture = true;
    ASSERT_TRUE(privacy::save_device_settings(app(), settings));
    EXPECT_TRUE(state().device.block_screen_capture);
    EXPECT_TRUE(privacy::load_device_privacy(app()).block_screen_capture);
    // Support is asked separately from the setting: the flag stays true in the state and in the
    // row although it cannot be applied.
    EXPECT_FALSE(privacy::screen_capture_blocking_supported(app()));
}

}  // namespace
}  // namespace quorvane::local_testing
