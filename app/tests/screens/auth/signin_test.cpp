// The sign-in screen's forms against the stand-in account server: validation after the first submit, the one-time
// prefill, the second-factor step with its compact request, the mapping of failures and what reaches the log.

#include "quorvane/screens/auth/signin.hpp"

#include <gtest/gtest.h>

#include "auth_fixture.hpp"
#include "quorvane/services/http/api_client.hpp"
#include "quorvane/services/session/login_success.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/private_ca.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "screens_support.hpp"

namespace quorvane::screens::auth {
namespace {

using namespace auth_screens_testing;
using quorvane_core::Error;
using shared::http_client::ServerChoice;
namespace session = quorvane::services::session;
namespace log = quorvane_core::log;

// Masking applies only to an absolute URL whose path starts with /auth/params/, and it drops the
// query and fragment along with the identifier: ".../ada?x=1#y" ends as ".../<identifier>". A
// prefix such as /v1, another endpoint or a text without a host comes back unchanged.
TEST(SigninErrors, RequestUrlsNamingTheIdentifierAreMasked) {
    const struct {
        std::string url;
        std::string expected;
    } cases[] = {
        {"http://127.0.0.1:8787/auth/params/ada%40example.test", "http://127.0.0.1:8787/auth/params/<identifier>"},
        {"https://api.example.com/auth/params/ada", "https://api.example.com/auth/params/<identifier>"},
        {"https://api.example.com/auth/params/ada?x=1#y", "https://api.example.com/auth/params/<identifier>"},
        {"https://api.example.com/auth/login/start", "https://api.example.com/auth/login/start"},
        {"https://api.example.com/v1/auth/params/ada", "https://api.example.com/v1/auth/params/ada"},
        {"not a url at all", "not a url at all"},
        {"/auth/params/ada", "/auth/params/ada"},  // no host
    };
    for (const auto& c : cases) EXPECT_EQ(mask_request_url(c.url), c.expected) << c.url;
}

// Sends the log to a file in a fresh directory, so a test can check both what
// map_signin_submit_error returns and what it writes. The two differ on purpose: the returned
// error is for the form, the logged text is masked.
class SigninErrorLog : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-signin-log-");
        ASSERT_TRUE(dir);
        temp_.emplace(std::move(*dir));
        ASSERT_TRUE(log::configure({"error", temp_->path() / "log.txt", false}));
    }
    // Runs before temp_ is destroyed, so the logger has left the file by the time its directory
    // goes.
    void TearDown() override { (void)log::configure({}); }
    std::string log_text() {
        // Lines still buffered would be missing from the text, and the checks that an identifier
        // is absent would then pass for nothing.
        log::flush();
        return quorvane_testing::read_file(temp_->path() / "log.txt");
    }
    std::optional<quorvane_testing::TempDir> temp_;
};

TEST_F(SigninErrorLog, UnreachableServerBecomesTheOfflineMessage) {
    // The request error is wrapped once more below, as a caller adding context would do; the
    // mapping has to recognise it beneath that outer layer.
    const Error sent = services::http::http_request_error(services::http::HttpRequestMethod::Get,
                                                          "http://127.0.0.1:9/auth/params/ada%40example.test",
                                                          Error("Connection refused").context("connect"));
    const Error mapped = map_signin_submit_error(sent.context("fetch login parameters"));
    EXPECT_EQ(mapped.message(), kOfflineSigninMessage);
    // The offline error carries no cause, so the URL with the identifier cannot be reached through
    // it by whoever shows or logs it later.
    EXPECT_EQ(mapped.cause(), nullptr);
    const std::string text = log_text();
    EXPECT_NE(text.find("Sign in request failed: GET http://127.0.0.1:9/auth/params/<identifier> failed: Connection "
                        "refused"),
              std::string::npos)
        << text;
    // The bare name is searched for because the URL holds the address in its encoded form,
    // "ada%40example.test", which a search for the plain address would miss.
    EXPECT_EQ(text.find("ada"), std::string::npos) << text;
}

TEST_F(SigninErrorLog, OtherErrorsPassUnchangedAndAreLoggedWhole) {
    // An error that is not a failed request: the context becomes the outer message, so the chain
    // is logged as "Server exploded: HTTP 500 for ...".
    const Error rejected = Error("HTTP 500 for http://h/auth/params/ada").context("Server exploded");
    const Error mapped = map_signin_submit_error(rejected);
    // The masking touches only the logged text; the returned error still equals the original, its
    // URL included.
    EXPECT_EQ(mapped, rejected);
    const std::string text = log_text();
    EXPECT_NE(text.find("Sign in failed: Server exploded: HTTP 500 for http://h/auth/params/<identifier>"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("ada"), std::string::npos) << text;
}

// The helpers fetch the form handles from the screen on each call. Both dereference an optional,
// so they need a screen whose forms have been created.
class SigninScreenTest : public auth_testing::AuthFlowFixture {
protected:
    ui::Entity<SigninForm> credentials(const ui::Entity<SigninScreen>& screen) {
        return *screen.read(app()).signin_form;
    }
    ui::Entity<TotpForm> code_form(const ui::Entity<SigninScreen>& screen) { return *screen.read(app()).totp_form; }
    // Counts exact "METHOD /path" lines among the requests recorded since the last
    // clear_requests().
    int count_lines(const std::string& line) {
        const auto lines = request_lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

TEST_F(SigninScreenTest, PendingIdentifierIsPrefilledOnce) {
    app().set_global(session::PendingSigninIdentifier{"ada@example.test"});
    auto first = SigninScreen::create(app());
    EXPECT_EQ(credentials(first).read(app()).values.identifier, "ada@example.test");
    EXPECT_TRUE(credentials(first).read(app()).values.password.empty());
    // Creating the screen takes the global away, which is why the second screen below starts blank
    // although the first one still exists.
    EXPECT_FALSE(app().has_global<session::PendingSigninIdentifier>());
    auto second = SigninScreen::create(app());
    EXPECT_EQ(credentials(second).read(app()).values.identifier, "");
}

TEST_F(SigninScreenTest, CredentialsAreValidatedFromTheFirstSubmitOn) {
    auto screen = SigninScreen::create(app());
    auto form = credentials(screen);
    // Five characters are below the minimum of eight, yet a form that was never submitted shows no
    // error for them.
    type(app(), form, SigninField::Password, "short");
    EXPECT_EQ(error_of(app(), form, SigninField::Password), "");  // nothing before the first submit
    // Cleared right before the submit, so the empty list further down speaks for this submit
    // alone.
    clear_requests();
    submit(app(), form);
    settle();
    EXPECT_EQ(error_of(app(), form, SigninField::Identifier), "Email or username is required");
    EXPECT_EQ(error_of(app(), form, SigninField::Password), "Password must be at least 8 characters");
    EXPECT_TRUE(request_lines().empty());
    // After the first submit each edit checks its own field again at once. 257 characters are one
    // too many and 256 just fit, which fixes the upper limit as inclusive.
    type(app(), form, SigninField::Password, std::string(257, 'x'));
    EXPECT_EQ(error_of(app(), form, SigninField::Password), "Password must be 256 characters or fewer");
    type(app(), form, SigninField::Password, std::string(256, 'x'));
    EXPECT_EQ(error_of(app(), form, SigninField::Password), "");
    EXPECT_EQ(error_of(app(), form, SigninField::Identifier), "Email or username is required");  // not re-checked
}

TEST_F(SigninScreenTest, WrongPasswordShowsInvalidCredentialsOnceAndKeepsTheIdentifier) {
    // The account has to exist, so that the refusal comes from the password.
    ASSERT_TRUE(sign_up("babbage", "babbage@example.test", "difference-engine"));
    auto screen = SigninScreen::create(app());
    auto form = credentials(screen);
    type(app(), form, SigninField::Identifier, "babbage");
    type(app(), form, SigninField::Password, "analytical-engine");
    clear_requests();
    submit(app(), form);
    // No settle() stands between the two submits, so the first is still running when the second
    // arrives.
    submit(app(), form);  // ignored while the first runs
    settle();
    EXPECT_EQ(count_lines("POST /auth/login/start"), 1);
    EXPECT_EQ(form_error_of(app(), form), "Invalid credentials");
    // The flag has to drop after a failure as well, or the guard against double submits would
    // block the next attempt.
    EXPECT_FALSE(form.read(app()).submitting);
    EXPECT_EQ(form.read(app()).values.identifier, "babbage");
    // The submission took the masked field's text: no plain copy of a password outlives it.
    EXPECT_EQ(form.read(app()).values.password.view(), "");
    // An edit clears the form's error without a new submit, so the old refusal does not stand
    // beside a changed password.
    type(app(), form, SigninField::Password, "analytical-engine2");
    EXPECT_EQ(form_error_of(app(), form), "");
    EXPECT_FALSE(screen.read(app()).awaiting_totp);
}

TEST_F(SigninScreenTest, SecondFactorStepSendsTheTrimmedCodeWithTheSameState) {
    auto signed_up = sign_up("hopper", "hopper@example.test", "compiler-a0");
    ASSERT_TRUE(signed_up);
    const std::string account = signed_up->response.user_id.to_string();
    hook("POST", "test/accounts/" + account + "/totp");

    auto screen = SigninScreen::create(app());
    type(app(), credentials(screen), SigninField::Identifier, "hopper");
    type(app(), credentials(screen), SigninField::Password, "compiler-a0");
    submit(app(), credentials(screen));
    settle();
    ASSERT_TRUE(screen.read(app()).awaiting_totp);
    const std::string state = screen.read(app()).pending_mfa_state_id.value_or("");
    // An empty id would make the later search for it in the request body succeed at position 0 and
    // prove nothing.
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(credentials(screen).read(app()).values.identifier, "hopper");  // kept for the code step

    auto codes = code_form(screen);
    hook("POST", "test/requests/bodies", {{"capture", true}});
    clear_requests();
    // Emptiness is judged on the trimmed text but length on the text as typed: six spaces count as
    // no code, while "123456 " fails for its seven characters although six would remain after
    // trimming.
    const struct {
        std::string code;
        std::string error;
    } invalid[] = {{"", "Code is required"},
                   {"      ", "Code is required"},
                   {"12345", "Enter a 6-digit code"},
                   {"123456 ", "Enter a 6-digit code"},
                   {"1234567", "Enter a 6-digit code"}};
    for (const auto& c : invalid) {
        type(app(), codes, TotpField::Code, c.code);
        submit(app(), codes);
        settle();
        EXPECT_EQ(error_of(app(), codes, TotpField::Code), c.error) << "'" << c.code << "'";
    }
    EXPECT_TRUE(request_lines().empty());

    // Six characters pass whatever they are; the request carries the code trimmed, in a compact body.
    const std::string current = hook("GET", "test/accounts/" + account + "/totp-code")["code"];
    // Changes the first digit of the current code, with 9 wrapping to 0, so the result differs
    // from the real code. For a code starting with 4 the field gets " 51234": six characters as
    // typed, sent as "51234".
    const std::string wrong = std::string(1, current[0] == '9' ? '0' : static_cast<char>(current[0] + 1));
    type(app(), codes, TotpField::Code, " " + wrong + "1234");
    submit(app(), codes);
    settle();
    EXPECT_EQ(error_of(app(), codes, TotpField::Code), "");
    EXPECT_EQ(form_error_of(app(), codes), "Invalid verification code");
    // A refused code keeps the user on the code step, with the pending state still usable for the
    // next try.
    EXPECT_TRUE(screen.read(app()).awaiting_totp);
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["target"], "/auth/login/totp");
    // Compared as text and not as parsed JSON, so key order and the absence of spaces are part of
    // the check.
    EXPECT_EQ(sent[0]["body"], R"({"mfa_state_id":")" + state + R"(","code":")" + wrong + R"(1234"})");

    // The code is fetched again right before use, because a time-based code may have changed since
    // the first one was read.
    type(app(), codes, TotpField::Code,
         hook("GET", "test/accounts/" + account + "/totp-code")["code"].get<std::string>());
    clear_requests();
    submit(app(), codes);
    settle();
    sent = requests();
    // Only the first request is examined: a successful sign-in may send more after it, so the
    // count is left open here.
    ASSERT_FALSE(sent.empty());
    // The state id from the password step is used a second time, so the wrong code did not replace
    // it.
    EXPECT_NE(sent[0]["body"].get<std::string>().find(state), std::string::npos);
    EXPECT_EQ(form_error_of(app(), codes), "");
    ASSERT_TRUE(app().has_global<session::AuthState>());
    EXPECT_EQ(session::account(app()).id, signed_up->response.user_id);
    // The list is read again after the answer.
    ASSERT_EQ(screen.read(app()).remembered_accounts.size(), 1u);
}

// Goes as far as the code step and leaves an error there, so that starting over has something to
// clear in both forms and in the screen itself.
TEST_F(SigninScreenTest, UseADifferentAccountStartsOver) {
    auto signed_up = sign_up("liskov", "liskov@example.test", "substitution");
    ASSERT_TRUE(signed_up);
    hook("POST", "test/accounts/" + signed_up->response.user_id.to_string() + "/totp");
    auto screen = SigninScreen::create(app());
    type(app(), credentials(screen), SigninField::Identifier, "liskov");
    type(app(), credentials(screen), SigninField::Password, "substitution");
    submit(app(), credentials(screen));
    settle();
    ASSERT_TRUE(screen.read(app()).awaiting_totp);
    // Submitting the empty code creates the error whose removal is checked at the end.
    submit(app(), code_form(screen));
    settle();
    ASSERT_EQ(error_of(app(), code_form(screen), TotpField::Code), "Code is required");

    screen.update(app(), [](SigninScreen& s, ui::Context<SigninScreen>& cx) { s.use_different_account(cx); });
    EXPECT_FALSE(screen.read(app()).awaiting_totp);
    // With the id gone, a code typed later cannot be sent for the account that was left.
    EXPECT_EQ(screen.read(app()).pending_mfa_state_id, std::nullopt);
    EXPECT_EQ(credentials(screen).read(app()).values.identifier, "");
    EXPECT_TRUE(credentials(screen).read(app()).values.password.empty());
    EXPECT_EQ(error_of(app(), code_form(screen), TotpField::Code), "");
}

TEST_F(SigninScreenTest, CodeWithoutAPendingStepIsAnExpiredSession) {
    auto screen = SigninScreen::create(app());
    auto codes = code_form(screen);
    // The code is well formed, so the field check passes and the failure can only come from the
    // missing pending state. It is therefore a form error, and no request goes out.
    type(app(), codes, TotpField::Code, "123456");
    clear_requests();
    submit(app(), codes);
    settle();
    EXPECT_EQ(form_error_of(app(), codes), "MFA session expired");
    EXPECT_TRUE(request_lines().empty());
}

TEST_F(SigninScreenTest, NoServerGivesTheOfflineTextAndLogsNoIdentifier) {
    const auto log_file = temp_->path() / "offline.log";
    // Set before the screen is created, so whatever the sign-in logs at error level lands in this
    // file.
    ASSERT_TRUE(log::configure({"error", log_file, false}));
    // Nothing listens on the server's port any more, so the first request of the sign-in, the one
    // for the login parameters, already fails.
    ASSERT_TRUE(server_->stop());
    auto screen = SigninScreen::create(app());
    auto form = credentials(screen);
    type(app(), form, SigninField::Identifier, "Grace.Hopper@example.test");
    type(app(), form, SigninField::Password, "a-long-password");
    submit(app(), form);
    settle();
    EXPECT_EQ(form_error_of(app(), form), kOfflineSigninMessage);
    log::flush();
    // Read before the logger is configured anew; the checks then work on this copy of the text.
    const std::string text = quorvane_testing::read_file(log_file);
    (void)log::configure({});
    EXPECT_NE(text.find("Sign in request failed: GET "), std::string::npos) << text;
    EXPECT_NE(text.find("/auth/params/<identifier> failed: "), std::string::npos) << text;
    EXPECT_EQ(text.find("hopper"), std::string::npos) << text;
    EXPECT_EQ(text.find("a-long-password"), std::string::npos) << text;
}

// The "Server" field under "Advanced": its address check, the server it names taking the sign-in's requests, the
// server recorded for the account, and the next sign-in of that account prefilled with it.
class SigninServerTest : public auth_testing::AuthFlowFixture {
protected:
    // Types the identifier, the password and the server, but leaves the CA file as it is. The
    // password is typed each time because a submission empties its field.
    void fill(const ui::Entity<SigninScreen>& screen, const std::string& identifier, const std::string& server) {
        const auto form = *screen.read(app()).signin_form;
        type(app(), form, SigninField::Identifier, identifier);
        type(app(), form, SigninField::Password, "correct-horse");
        type(app(), form, SigninField::Server, server);
    }
    ui::Entity<SigninForm> form_of(const ui::Entity<SigninScreen>& screen) { return *screen.read(app()).signin_form; }
};

// One screen goes through a refused address, a silent server and a working one, so each step also
// shows that the previous error does not linger. Two more screens then show what was remembered,
// and for whom.
TEST_F(SigninServerTest, TheFieldsServerTakesTheRequestsAndIsRememberedForTheAccount) {
    ASSERT_TRUE(sign_up("lovelace", "ada@example.test", "correct-horse"));
    auto screen = SigninScreen::create(app());
    EXPECT_FALSE(screen.read(app()).advanced_open);
    screen.update(app(), [](SigninScreen& s, ui::Context<SigninScreen>& cx) { s.toggle_advanced(cx); });
    EXPECT_TRUE(screen.read(app()).advanced_open);

    // A plain-http address of another computer is refused under the field; nothing is sent.
    fill(screen, "lovelace", "http://sync.example.com");
    clear_requests();
    submit(app(), form_of(screen));
    settle();
    EXPECT_EQ(error_of(app(), form_of(screen), SigninField::Server),
              "Use https:// (plain http:// is only for a server on this computer)");
    EXPECT_TRUE(request_lines().empty());

    // A server that does not answer: the default one is not asked instead.
    type(app(), form_of(screen), SigninField::Server, "http://127.0.0.1:9");
    type(app(), form_of(screen), SigninField::Password, "correct-horse");
    // Editing the server field removes its error before any submit, as the new address passes the
    // check.
    EXPECT_EQ(error_of(app(), form_of(screen), SigninField::Server), "");
    submit(app(), form_of(screen));
    settle();
    EXPECT_EQ(form_error_of(app(), form_of(screen)), kOfflineSigninMessage);
    EXPECT_TRUE(request_lines().empty());

    // The stand-in server under another name of this computer: the sign-in goes there and the account keeps it.
    const std::string other_name = "http://localhost:" + std::to_string(server_->port());
    // Typed with a trailing slash but expected without it in the recorded server and in the next
    // prefill, so both hold the normalised address.
    type(app(), form_of(screen), SigninField::Server, other_name + "/");
    // A submission takes the password out of its field.
    type(app(), form_of(screen), SigninField::Password, "correct-horse");
    submit(app(), form_of(screen));
    settle();
    ASSERT_EQ(form_error_of(app(), form_of(screen)), "");
    ASSERT_TRUE(app().has_global<session::AuthState>());
    const auto lines = request_lines();
    EXPECT_NE(std::ranges::find(lines, "POST /auth/login/start"), lines.end());
    // The second member is the CA file, absent because none was named.
    EXPECT_EQ(recorded_server(), (ServerChoice{other_name, std::nullopt}));

    // Signing in to that account again starts from its server, shown.
    app().set_global(session::PendingSigninIdentifier{std::string("lovelace")});
    auto again = SigninScreen::create(app());
    // The section opens by itself when the account has its own server, so the user sees where the
    // password will go.
    EXPECT_TRUE(again.read(app()).advanced_open);
    EXPECT_EQ(form_of(again).read(app()).values.server, other_name);
    // Another identifier starts from the default, closed.
    app().set_global(session::PendingSigninIdentifier{std::string("hopper")});
    auto other = SigninScreen::create(app());
    EXPECT_FALSE(other.read(app()).advanced_open);
    EXPECT_EQ(form_of(other).read(app()).values.server, "");
}

// The "CA file" beside the "Server": a private CA's server refused with the reason (the offline text would send the
// user looking at their network), trusted with its CA file, which the account keeps and its next sign-in shows.
TEST_F(SigninServerTest, APrivateCasServerIsTrustedThroughTheCaFileTheAccountKeeps) {
    // Declared before the server that uses its files, so it is destroyed after it.
    auto dir = quorvane_testing::TempDir::create("quorvane-private-ca-");
    ASSERT_TRUE(dir);
    auto tls = auth_testing::start_private_ca_server(dir->path());
    ASSERT_TRUE(tls) << tls.error().chain_text();
    // A reference into tls, valid for as long as tls lives.
    const std::string& address = tls->address;
    // Serves twice: it gives the sign-up a client that trusts this CA, and it is the choice
    // expected to be recorded after the sign-in.
    const ServerChoice server{address, tls->ca.ca_certificate.string()};
    // The account is made through the service and not through the screen, because it must exist on
    // this server before the screen has been given the CA file.
    auto made = run(services::auth::signup::signup({"lovelace",
                                                    "ada@example.test",
                                                    auth_testing::secret("correct-horse"),
                                                    auth_testing::secret("correct-horse"),
                                                    {}},
                                                   services::http::client_for_server(app(), server),
                                                   app().background_executor()));
    ASSERT_TRUE(made) << made.error().chain_text();

    auto screen = SigninScreen::create(app());
    screen.update(app(), [](SigninScreen& s, ui::Context<SigninScreen>& cx) { s.toggle_advanced(cx); });
    // No CA file is named yet, so the certificate check has to fail although the address is right.
    fill(screen, "lovelace", address);
    submit(app(), form_of(screen));
    settle();
    const std::string refused = form_error_of(app(), form_of(screen));
    // Only the start is compared; the detail that follows comes from the TLS library and may be
    // worded differently.
    EXPECT_TRUE(refused.starts_with("The server's certificate was refused: SSL certificate problem")) << refused;
    EXPECT_FALSE(app().has_global<session::AuthState>());

    // A CA file named while the server field is empty is the wrong way round: said under it.
    type(app(), form_of(screen), SigninField::Server, "");
    type(app(), form_of(screen), SigninField::CaFile, tls->ca.ca_certificate.string());
    // The error appears without another submit, because the form was submitted once already and
    // edits are checked from then on.
    EXPECT_EQ(error_of(app(), form_of(screen), SigninField::CaFile), "Enter the server's address this CA file is for");

    // Puts back the address and the password. The CA file typed above is still in its field, and
    // that alone makes this attempt differ from the refused one.
    fill(screen, "lovelace", address);
    submit(app(), form_of(screen));
    settle();
    ASSERT_EQ(form_error_of(app(), form_of(screen)), "");
    ASSERT_TRUE(app().has_global<session::AuthState>());
    // Compares the address and the CA path together, as the next sign-in needs both to reach this
    // server.
    EXPECT_EQ(recorded_server(), server);

    app().set_global(session::PendingSigninIdentifier{std::string("lovelace")});
    auto again = SigninScreen::create(app());
    EXPECT_TRUE(again.read(app()).advanced_open);
    EXPECT_EQ(form_of(again).read(app()).values.server, address);
    // The path is shown again as it was typed, so a new sign-in works without choosing the file a
    // second time.
    EXPECT_EQ(form_of(again).read(app()).values.ca_file, tls->ca.ca_certificate.string());
}

}  // namespace
}  // namespace quorvane::screens::auth
