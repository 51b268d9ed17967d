// The sign-up form against the stand-in server: every field's message at the first submit, each field alone
// afterwards, the values sent as typed, one request per submit, and the server's refusal as the form's error.

#include "quorvane/screens/auth/signup.hpp"

#include <gtest/gtest.h>

#include "auth_fixture.hpp"
#include "quorvane/services/session/login_success.hpp"
#include "quorvane_testing/private_ca.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "screens_support.hpp"

namespace quorvane::screens::auth {
namespace {

using namespace auth_screens_testing;
using auth_testing::Json;
using shared::http_client::ServerChoice;
namespace session = quorvane::services::session;

class SignupTest : public auth_testing::AuthFlowFixture {
protected:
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

// The screen around the form: how the chosen server takes new accounts, the invite code it then asks for, and the
// "Server" field under "Advanced" naming the server that is asked and signed up with.
class SignupScreenTest : public SignupTest {
protected:
    void serve_registration(const std::string& mode) {
        hook("POST", "test/faults", {{"path", "server-info"}, {"status", 200}, {"body", {{"registration", mode}}}});
    }
    ui::Entity<SignupForm> form_of(const ui::Entity<SignupScreen>& screen) { return *screen.read(app()).form; }
};

TEST_F(SignupScreenTest, AnInvitationOnlyServerTakesTheInviteCode) {
    serve_registration("invite");
    auto screen = SignupScreen::create(app());
    settle();
    EXPECT_TRUE(screen.read(app()).invite_needed());
    EXPECT_FALSE(screen.read(app()).registration_closed());
    hook("DELETE", "test/faults");
    hook("POST", "test/requests/bodies", {{"capture", true}});
    clear_requests();
    fill(form_of(screen), "hopper", "grace@example.test", "correct-horse", "correct-horse");
    type(app(), form_of(screen), SignupField::InviteCode, " FRIEND-1234 ");
    submit(app(), form_of(screen));
    settle();
    ASSERT_EQ(form_error_of(app(), form_of(screen)), "");
    std::vector<Json> starts;
    for (const auto& request : requests()) {
        if (request["target"] == "/auth/register/start")
            starts.push_back(Json::parse(request["body"].get<std::string>()));
    }
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["invite_code"], "FRIEND-1234");
}

TEST_F(SignupScreenTest, AClosedServerSaysSoAndTheFieldsServerIsAskedAndSignedUpWith) {
    serve_registration("closed");
    auto screen = SignupScreen::create(app());
    settle();
    EXPECT_TRUE(screen.read(app()).registration_closed());
    EXPECT_FALSE(screen.read(app()).invite_needed());
    EXPECT_FALSE(screen.read(app()).advanced_open);
    screen.update(app(), [](SignupScreen& s, ui::Context<SignupScreen>& cx) { s.toggle_advanced(cx); });
    EXPECT_TRUE(screen.read(app()).advanced_open);

    // An address the check refuses asks no server and blocks nothing: the submit is where the field says why.
    clear_requests();
    type(app(), form_of(screen), SignupField::Server, "ftp://sync.example.com");
    settle();
    EXPECT_FALSE(screen.read(app()).registration_closed());
    EXPECT_TRUE(request_lines().empty());

    // The same server under another name is asked again, and now takes anyone.
    hook("DELETE", "test/faults");
    const std::string other_name = "http://localhost:" + std::to_string(server_->port());
    type(app(), form_of(screen), SignupField::Server, other_name);
    settle();
    EXPECT_EQ(screen.read(app()).registration, services::auth::signup::RegistrationMode::Open);
    EXPECT_EQ(request_lines(), (std::vector<std::string>{"GET /server-info"}));

    fill(form_of(screen), "hopper", "grace@example.test", "correct-horse", "correct-horse");
    submit(app(), form_of(screen));
    settle();
    ASSERT_EQ(form_error_of(app(), form_of(screen)), "");
    ASSERT_TRUE(app().has_global<session::AuthState>());
    EXPECT_EQ(recorded_server(), (ServerChoice{other_name, std::nullopt}));
}

TEST_F(SignupScreenTest, TheServerFieldsRefusalIsShownAtSubmit) {
    auto screen = SignupScreen::create(app());
    settle();
    fill(form_of(screen), "hopper", "grace@example.test", "correct-horse", "correct-horse");
    type(app(), form_of(screen), SignupField::Server, "sync.example.com");
    clear_requests();
    submit(app(), form_of(screen));
    settle();
    EXPECT_EQ(error_of(app(), form_of(screen), SignupField::Server),
              "Enter the server's address, starting with https://");
    EXPECT_TRUE(request_lines().empty());
    EXPECT_FALSE(app().has_global<session::AuthState>());
}

// A server whose certificate comes from a private CA: a CA file that is not there is said under its field before
// anything is sent, the server without its CA file is refused with the TLS library's reason (not taken for a server
// that is down), and with it the account is made there and keeps that CA file with its server.
TEST_F(SignupScreenTest, APrivateCasServerIsRefusedWithTheReasonUntilItsCaFileIsGiven) {
    auto dir = quorvane_testing::TempDir::create("quorvane-private-ca-");
    ASSERT_TRUE(dir);
    auto tls = auth_testing::start_private_ca_server(dir->path());
    ASSERT_TRUE(tls) << tls.error().chain_text();
    const std::string& address = tls->address;

    auto screen = SignupScreen::create(app());
    settle();
    const auto attempt = [&](const std::string& ca_file) {
        fill(form_of(screen), "hopper", "grace@example.test", "correct-horse", "correct-horse");
        type(app(), form_of(screen), SignupField::Server, address);
        type(app(), form_of(screen), SignupField::CaFile, ca_file);
        submit(app(), form_of(screen));
        settle();
    };

    attempt((dir->path() / "missing.pem").string());
    EXPECT_EQ(error_of(app(), form_of(screen), SignupField::CaFile), "The CA file does not exist");
    EXPECT_EQ(form_error_of(app(), form_of(screen)), "");
    auto sent = tls->server->test_hook("GET", "test/requests");
    ASSERT_TRUE(sent) << sent.error().chain_text();
    EXPECT_EQ(sent->dump().find("/auth/register/start"), std::string::npos) << sent->dump();

    attempt("");
    const std::string refused = form_error_of(app(), form_of(screen));
    EXPECT_TRUE(refused.starts_with("The server's certificate was refused: SSL certificate problem")) << refused;
    EXPECT_FALSE(app().has_global<session::AuthState>());

    attempt(tls->ca.ca_certificate.string());
    ASSERT_EQ(form_error_of(app(), form_of(screen)), "");
    ASSERT_TRUE(app().has_global<session::AuthState>());
    EXPECT_EQ(recorded_server(), (ServerChoice{address, tls->ca.ca_certificate.string()}));
}

}  // namespace
}  // namespace quorvane::screens::auth
