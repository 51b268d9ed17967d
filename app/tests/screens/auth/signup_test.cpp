// The sign-up form against the stand-in server: every field's message at the first submit, each field alone
// afterwards, the values sent as typed, one request per submit, and the server's refusal as the form's error.

#include "quorvane/screens/auth/signup.hpp"

#include <gtest/gtest.h>

#include "auth_fixture.hpp"
#include "screens_support.hpp"

namespace quorvane::screens::auth {
namespace {

using auth_screens_testing::error_of;
using auth_screens_testing::form_error_of;
using auth_screens_testing::submit;
using auth_screens_testing::type;
namespace session = quorvane::services::session;

class SignupTest : public auth_testing::AuthFlowFixture {
protected:
    void settle() { test_app_->run_until_parked(); }
    void fill(const ui::Entity<SignupForm>& form, const std::string& username, const std::string& email,
              const std::string& password, const std::string& confirmation) {
        type(app(), form, SignupField::Username, username);
        type(app(), form, SignupField::Email, email);
        type(app(), form, SignupField::Password, password);
        type(app(), form, SignupField::ConfirmPassword, confirmation);
    }
    std::vector<std::string> errors(const ui::Entity<SignupForm>& form) {
        return {error_of(app(), form, SignupField::Username), error_of(app(), form, SignupField::Email),
                error_of(app(), form, SignupField::Password), error_of(app(), form, SignupField::ConfirmPassword)};
    }
};

TEST_F(SignupTest, EveryFieldAtTheFirstSubmitThenEachAlone) {
    auto form = build_signup_form(app());
    type(app(), form, SignupField::Username, "ab");
    EXPECT_EQ(errors(form), (std::vector<std::string>{"", "", "", ""}));
    type(app(), form, SignupField::Username, "");
    clear_requests();
    submit(app(), form);
    settle();
    EXPECT_EQ(errors(form), (std::vector<std::string>{"Username is required", "Email is required",
                                                      "Password is required", "Confirm your password"}));
    type(app(), form, SignupField::Username, "ab");
    EXPECT_EQ(error_of(app(), form, SignupField::Username), "Username must be at least 3 characters");
    type(app(), form, SignupField::Password, "correct-horse");
    type(app(), form, SignupField::ConfirmPassword, "correct-horse ");
    EXPECT_EQ(error_of(app(), form, SignupField::ConfirmPassword), "Passwords do not match");
    // Changing the password does not re-check the confirmation.
    type(app(), form, SignupField::Password, "correct-horse ");
    EXPECT_EQ(error_of(app(), form, SignupField::ConfirmPassword), "Passwords do not match");
    EXPECT_EQ(error_of(app(), form, SignupField::Email), "Email is required");
    EXPECT_TRUE(request_lines().empty());
}

TEST_F(SignupTest, ValidValuesCreateTheAccountAndMakeItLive) {
    auto form = build_signup_form(app());
    fill(form, "lovelace", "  Ada@Example.test ",
         "\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511"
         "\U0001F511\U0001F511",
         "\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511");
    clear_requests();
    submit(app(), form);
    submit(app(), form);  // Enter again while the first runs
    settle();
    EXPECT_EQ(form_error_of(app(), form), "");
    EXPECT_FALSE(form.read(app()).submitting);
    const auto lines = request_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /auth/register/start"), 1);
    ASSERT_TRUE(app().has_global<session::AuthState>());
    EXPECT_EQ(session::account(app()).username, "lovelace");

    // The same name again is the server's to refuse; its message is the form's error and the values stay.
    auto again = build_signup_form(app());
    fill(again, "lovelace", "other@example.test", "another-password", "another-password");
    submit(app(), again);
    settle();
    EXPECT_EQ(form_error_of(app(), again), "this username is already taken");
    EXPECT_EQ(again.read(app()).values.username, "lovelace");
    type(app(), again, SignupField::Username, "lovelace2");
    EXPECT_EQ(form_error_of(app(), again), "");
}

}  // namespace
}  // namespace quorvane::screens::auth
