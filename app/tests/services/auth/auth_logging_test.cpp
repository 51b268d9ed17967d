// The identifier and the password never reach a log line or the text of an error, however a flow ends.

#include "auth_fixture.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_testing/files.hpp"

namespace quorvane::auth_testing {
namespace {

namespace log = quorvane_core::log;

// Sends the log to a file in the fixture's temporary directory, at the "trace" level, so that the
// most detailed lines are searched too.
class AuthLoggingTest : public AuthFlowFixture {
protected:
    void SetUp() override {
        AuthFlowFixture::SetUp();
        if (HasFatalFailure()) return;
        log_file_ = temp_->path() / "Quorvane.log";
        ASSERT_TRUE(log::configure({"trace", log_file_, false}));
    }
    // Logging is taken off the file before the base, which holds the temporary directory, is torn
    // down.
    void TearDown() override {
        (void)log::configure({});
        AuthFlowFixture::TearDown();
    }

    std::string log_text() {
        // Lines still in a buffer would be missing from the file, and a leak in them would go
        // unnoticed.
        log::flush();
        return quorvane_testing::read_file(log_file_);
    }

    std::filesystem::path log_file_;
};

TEST_F(AuthLoggingTest, NeitherIdentifierNorPasswordIsLoggedOrPutInAnError) {
    const std::string username = "QuokkaZeta";
    const std::string email = "Quokka.Zeta@Example.test";
    const std::string password = "Marsupial-Secret-42";
    // The lower-case forms are listed as well, because sign-in sends the identifier normalised and
    // could leak it in that form.
    const std::vector<std::string> secrets = {username, "quokkazeta", email, "quokka.zeta@example.test", password};

    ASSERT_TRUE(sign_up(username, email, password));
    std::vector<quorvane_core::Error> errors;
    // The error is copied only if there is one; a sign-in that wrongly succeeds shows up again in
    // the count below.
    auto fail_sign_in = [&](const std::string& typed, const std::string& typed_password) {
        auto outcome = sign_in(typed, typed_password);
        EXPECT_FALSE(outcome);
        if (!outcome) errors.push_back(outcome.error());
    };

    fail_sign_in(email, "not the password");
    fail_sign_in(username, "not the password");
    // A failed status whose body says nothing: the error names the request's URL.
    hook("POST", "test/faults", {{"path", "auth/params/"}, {"status", 500}, {"body", ""}, {"always", true}});
    // The password is right this time, so the failure can come only from the injected status.
    fail_sign_in(email, password);
    hook("DELETE", "test/faults");
    // No server at all: the transport's error names the URL too.
    auto nowhere = http_client::NetworkHttpClient::with_user_agent("quorvane/0.1.1", "http://127.0.0.1:1");
    ASSERT_TRUE(nowhere);
    app().set_global(http_client::HttpClientHandle{*nowhere});
    fail_sign_in(email, password);

    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0].chain_text(), "Invalid credentials");
    // Errors 0 and 1 are the wrong passwords; 2 and 3 name the URL, with a placeholder where the
    // identifier stood.
    for (std::size_t i = 2; i < errors.size(); ++i) {
        EXPECT_NE(errors[i].chain_text().find("auth/params/<identifier>"), std::string::npos) << errors[i].chain_text();
    }
    const std::string logged = log_text();
    // Proves that the failures were logged at all; in an empty log the searches below would find
    // nothing and pass.
    EXPECT_NE(logged.find("sign-in failed: "), std::string::npos) << logged;
    for (const auto& secret : secrets) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
        for (const auto& error : errors) EXPECT_EQ(error.chain_text().find(secret), std::string::npos);
    }
}

}  // namespace
}  // namespace quorvane::auth_testing
