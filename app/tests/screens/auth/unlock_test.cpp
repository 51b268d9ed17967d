// Unlocking a remembered account offline, as the unlock screen and the unlock-account dialog do it: the password
// form's outcomes against a real account (signed up on the stand-in server, then locked), and the biometric attempt
// with a stand-in for the platform's owner check.

#include "quorvane/screens/auth/unlock.hpp"

#include <gtest/gtest.h>

#include "auth_fixture.hpp"
#include "quorvane/services/device_privacy/biometrics.hpp"
#include "quorvane/services/device_privacy/settings.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "screens_support.hpp"

namespace quorvane::screens::auth {
namespace {

using namespace auth_screens_testing;
namespace session = quorvane::services::session;
namespace privacy = quorvane::services::device_privacy;
namespace kv = quorvane::shared::kv;
namespace db = quorvane::shared::db;

// The account's password starts with a space: the check uses the text exactly as typed.
constexpr std::string_view kPassword = " analytical";

class UnlockTest : public auth_testing::AuthFlowFixture {
protected:
    void SetUp() override {
        AuthFlowFixture::SetUp();
        if (HasFatalFailure()) return;
        auto signed_up = sign_up("ada", "ada@example.test", std::string(kPassword));
        ASSERT_TRUE(signed_up) << signed_up.error().chain_text();
        account_ = signed_up->response.user_id;
        store_login(std::move(*signed_up));
        session::lock_all(app());
        settle();
        ASSERT_FALSE(app().has_global<session::AuthState>());
    }
    void TearDown() override {
        privacy::install_biometric_authenticator(nullptr);
        AuthFlowFixture::TearDown();
    }
    bool unlocked() { return app().has_global<session::AuthState>() && session::account(app()).id == account_; }

    ui::Entity<UnlockForm> form() {
        return build_unlock_password_form(app(), account_, [this](ui::App&) { ++unlocked_calls_; });
    }

    Uuid account_;
    int unlocked_calls_ = 0;
};

TEST_F(UnlockTest, RulesRunBeforeAnyCheck) {
    auto f = form();
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"seven77", "Password must be at least 8 characters"},
        {"        ", "Password is required"},
        {std::string(257, 'p'), "Password must be 256 characters or fewer"},
    };
    for (const auto& c : cases) {
        type(app(), f, UnlockField::Password, c.text);
        submit(app(), f);
        EXPECT_FALSE(f.read(app()).submitting) << "a check started for '" << c.text << "'";
        settle();
        EXPECT_EQ(error_of(app(), f, UnlockField::Password), c.error);
    }
    EXPECT_FALSE(unlocked());
    EXPECT_EQ(unlocked_calls_, 0);
}

TEST_F(UnlockTest, WrongPasswordStaysUnderTheFieldUntilTheTextChanges) {
    auto f = form();
    type(app(), f, UnlockField::Password, "analytical");  // the right one without its leading space
    submit(app(), f);
    EXPECT_TRUE(f.read(app()).submitting);
    settle();
    EXPECT_EQ(error_of(app(), f, UnlockField::Password), kIncorrectPassword);
    EXPECT_EQ(form_error_of(app(), f), "");
    // The submission took the masked field's text: no plain copy of a password outlives it.
    EXPECT_EQ(f.read(app()).values.password.view(), "");
    EXPECT_FALSE(unlocked());
    type(app(), f, UnlockField::Password, "analytical!");
    EXPECT_EQ(error_of(app(), f, UnlockField::Password), "");
    type(app(), f, UnlockField::Password, "short");
    EXPECT_EQ(error_of(app(), f, UnlockField::Password), "Password must be at least 8 characters");
}

TEST_F(UnlockTest, RightPasswordUnlocksOnceEvenWhenSubmittedTwice) {
    auto f = form();
    type(app(), f, UnlockField::Password, kPassword);
    submit(app(), f);
    submit(app(), f);  // Enter pressed again while the check runs
    settle();
    EXPECT_TRUE(unlocked());
    EXPECT_EQ(unlocked_calls_, 1);
    EXPECT_FALSE(f.read(app()).submitting);
    EXPECT_EQ(form_error_of(app(), f), "");
}

TEST_F(UnlockTest, StoredStateProblemsAreFormErrors) {
    // A salt of the wrong size: whatever the password.
    std::vector<std::uint8_t> salt;
    {
        auto connection = db::db_conn(app());
        salt = *connection->query_row(
            "SELECT kdf_salt FROM accounts WHERE id = ?1", [](const db::Statement& s) { return s.column_blob(0); },
            account_);
        ASSERT_TRUE(connection->execute("UPDATE accounts SET kdf_salt = ?1 WHERE id = ?2",
                                        std::vector<std::uint8_t>(16, 7), account_));
    }
    auto f = form();
    type(app(), f, UnlockField::Password, kPassword);
    submit(app(), f);
    settle();
    EXPECT_EQ(form_error_of(app(), f), "Invalid KDF salt");
    EXPECT_EQ(error_of(app(), f, UnlockField::Password), "");
    ASSERT_TRUE(db::db_conn(app())->execute("UPDATE accounts SET kdf_salt = ?1 WHERE id = ?2", salt, account_));

    // The right password (typed again: the submission took the field's text) with the device token gone from the
    // key chain.
    ASSERT_TRUE(kv::delete_secure(kv::device_token_entry(account_)));
    type(app(), f, UnlockField::Password, kPassword);
    submit(app(), f);
    settle();
    EXPECT_EQ(form_error_of(app(), f), "No device token found");
    EXPECT_FALSE(unlocked());
    EXPECT_EQ(unlocked_calls_, 0);
}

// A stand-in for the platform's owner check: its answer is what the platform's error code means.
struct FakeBiometrics final : privacy::BiometricAuthenticator {
    std::optional<long> code;  // none: the owner is confirmed
    std::string reason;
    bool can_evaluate() override { return true; }
    privacy::BiometryType biometry_type() override { return privacy::BiometryType::TouchId; }
    quorvane_core::Result<bool> evaluate(std::string_view asked) override {
        reason = asked;
        if (!code) return true;
        return privacy::biometric_result_for_code(*code);
    }
};

TEST_F(UnlockTest, NoBiometricsOnThisSystemOrWhenTheAccountHasThemOff) {
    EXPECT_EQ(biometric_offer(app(), account_), std::nullopt);
    auto state = OfflineUnlock::create(app(), account_, nullptr);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->read(app()).biometric_label, std::nullopt);
    privacy::install_biometric_authenticator(std::make_shared<FakeBiometrics>());
    EXPECT_EQ(biometric_offer(app(), account_), std::nullopt);  // the account's setting is off
}

TEST_F(UnlockTest, BiometricOutcomes) {
    auto fake = std::make_shared<FakeBiometrics>();
    privacy::install_biometric_authenticator(fake);
    privacy::AccountPrivacySettings settings;
    settings.biometric_unlock = true;
    ASSERT_TRUE(privacy::save_account_settings(app(), account_, settings));
    auto state = OfflineUnlock::create(app(), account_, [this](ui::App&) { ++unlocked_calls_; });
    ASSERT_TRUE(state);
    ASSERT_EQ(state->read(app()).biometric_label, std::optional<std::string>("Touch ID"));

    const struct {
        long code;
        std::string error;
    } refusals[] = {{-2, ""},
                    {-3, ""},
                    {-4, ""},
                    {-9, ""},
                    {-1, "Biometric authentication failed (code -1)"},
                    {-8, "Biometric authentication failed (code -8)"}};
    for (const auto& r : refusals) {
        fake->code = r.code;
        state->update(app(), [](OfflineUnlock& s, ui::Context<OfflineUnlock>& cx) { s.start_biometric_unlock(cx); });
        EXPECT_TRUE(state->read(app()).busy(app()));
        settle();
        EXPECT_FALSE(state->read(app()).biometric_running) << r.code;
        EXPECT_EQ(state->read(app()).own_error.value_or(""), r.error) << r.code;
        EXPECT_FALSE(unlocked()) << r.code;
    }
    EXPECT_EQ(fake->reason, "Unlock Quorvane with Touch ID");

    // A new attempt clears the error of the last one; a confirmed owner unlocks.
    fake->code.reset();
    state->update(app(), [](OfflineUnlock& s, ui::Context<OfflineUnlock>& cx) { s.start_biometric_unlock(cx); });
    EXPECT_EQ(state->read(app()).own_error, std::nullopt);
    settle();
    EXPECT_TRUE(unlocked());
    EXPECT_EQ(unlocked_calls_, 1);
}

// The unlock-account dialog closed ("Cancel") while its check runs: a check that then succeeds still unlocks.
TEST_F(UnlockTest, CheckOutlivesItsClosedDialog) {
    bool closed_late = false;
    {
        auto state = OfflineUnlock::create(app(), account_, [&](ui::App&) { closed_late = true; });
        ASSERT_TRUE(state);
        auto f = *state->read(app()).form;
        type(app(), f, UnlockField::Password, kPassword);
        submit(app(), f);
        EXPECT_TRUE(state->read(app()).busy(app()));
    }
    settle();
    EXPECT_TRUE(unlocked());
    EXPECT_TRUE(closed_late);
}

TEST_F(UnlockTest, UnreadableAccountGivesNoStateAndDifferentAccountForgetsTheEntry) {
    {
        auto connection = db::db_conn(app());
        auto active = kv::read_with_conn<Uuid>(*connection, kv::kActiveAccountKey);
        ASSERT_TRUE(active && *active == account_);
    }
    EXPECT_EQ(use_different_account(app()), AuthRoute::signin());
    {
        auto connection = db::db_conn(app());
        auto active = kv::read_with_conn<Uuid>(*connection, kv::kActiveAccountKey);
        ASSERT_TRUE(active);
        EXPECT_EQ(*active, std::nullopt);
    }
    EXPECT_FALSE(OfflineUnlock::create(app(), Uuid::new_v7(), nullptr));
}

}  // namespace
}  // namespace quorvane::screens::auth
