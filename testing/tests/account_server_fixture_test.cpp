/*
 * Runs the account server fixture against real server processes, from start through health reply,
 * stop and restart to cleanup, and checks how a failed start is reported. start() gives an owned
 * server or an error, so the tests check has_value() with ASSERT before they dereference the
 * result. plain_http_request() needs just a port and so can also probe a server that is gone,
 * while request() and test_hook() go through the server object. TempDir, which one test uses for a
 * data directory of its own, is checked last.
 */
#include "quorvane_testing/account_server_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "quorvane_testing/loopback_ports.hpp"

namespace quorvane_testing {
namespace {

TEST(AccountServerTest, StartsOnLoopbackAnswersHealthAndReleasesThePortWhenStopped) {
    auto started = AccountServer::start();
    ASSERT_TRUE(started.has_value()) << fmt::format("{:#}", started.error());
    AccountServer& server = **started;

    const std::uint16_t port = server.port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(server.base_url(), fmt::format("http://127.0.0.1:{}/", port));

    auto reply = plain_http_request(port, "GET", "/health");
    ASSERT_TRUE(reply.has_value()) << fmt::format("{:#}", reply.error());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, R"({"status":"ok"})");
    EXPECT_EQ(reply->header("content-type"), "application/json");

    // Copied out because the path is needed after the server object is gone, to see that its
    // directory went with it.
    const auto data_dir = server.data_dir();
    EXPECT_TRUE(std::filesystem::is_directory(data_dir));

    auto stopped = server.stop();
    EXPECT_TRUE(stopped.has_value()) << fmt::format("{:#}", stopped.error());
    EXPECT_FALSE(server.running());
    EXPECT_FALSE(accepts_connections(port));
    EXPECT_TRUE(port_free(port));

    // Destroys the server, so the reference `server` must not be used from here on.
    started->reset();
    EXPECT_FALSE(std::filesystem::exists(data_dir)) << "the temporary data directory is removed with the server";
}

TEST(AccountServerTest, DestructorStopsTheServer) {
    std::uint16_t port = 0;
    {
        auto started = AccountServer::start();
        ASSERT_TRUE(started.has_value()) << fmt::format("{:#}", started.error());
        port = (*started)->port();
        ASSERT_TRUE(accepts_connections(port));
    }
    EXPECT_FALSE(accepts_connections(port));
}

TEST(AccountServerTest, TwoServersGetDifferentPorts) {
    // Both servers are alive at once: if the first were gone before the second started, the same
    // port could rightly come up again.
    auto a = AccountServer::start();
    auto b = AccountServer::start();
    ASSERT_TRUE(a.has_value()) << fmt::format("{:#}", a.error());
    ASSERT_TRUE(b.has_value()) << fmt::format("{:#}", b.error());
    EXPECT_NE((*a)->port(), (*b)->port());
    EXPECT_NE((*a)->data_dir(), (*b)->data_dir());
}

TEST(AccountServerTest, RestartKeepsPortAndDataDirectory) {
    auto started = AccountServer::start();
    ASSERT_TRUE(started.has_value()) << fmt::format("{:#}", started.error());
    AccountServer& server = **started;
    // `const auto` makes copies, so the checks below compare with the values from before the
    // restart even if the accessors return references.
    const auto port = server.port();
    const auto dir = server.data_dir();

    auto restarted = server.restart();
    ASSERT_TRUE(restarted.has_value()) << fmt::format("{:#}", restarted.error());
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(server.data_dir(), dir);
    auto reply = server.request("GET", "health");
    ASSERT_TRUE(reply.has_value()) << fmt::format("{:#}", reply.error());
    EXPECT_EQ(reply->status, 200);
}

TEST(AccountServerTest, AServerThatCannotStartFailsWithItsExitStatus) {
    // The test owns this directory and passes it in as data_dir, so the broken account_server.json
    // is in place before the server starts.
    auto dir = TempDir::create();
    ASSERT_TRUE(dir.has_value());
    { std::ofstream(dir->path() / "account_server.json") << "not json"; }
    AccountServerOptions options;
    options.data_dir = dir->path();
    auto started = AccountServer::start(options);
    ASSERT_FALSE(started.has_value());
    // The whole chain is compared: the step that failed, a colon, then its cause.
    EXPECT_EQ(started.error().chain_text(),
              "cannot start the account server: the account server exited with status 1 before listening (its "
              "stderr says why)");
}

TEST(AccountServerTest, PlainRequestToAClosedPortFails) {
    auto started = AccountServer::start();
    ASSERT_TRUE(started.has_value()) << fmt::format("{:#}", started.error());
    // The port is read while the server runs. After stop() nothing listens there, so the
    // connection is refused.
    const auto port = (*started)->port();
    ASSERT_TRUE((*started)->stop().has_value());
    auto reply = plain_http_request(port, "GET", "/health");
    ASSERT_FALSE(reply.has_value());
    EXPECT_NE(reply.error().message().find("Connection refused"), std::string::npos) << reply.error().message();
}

TEST(AccountServerTest, TestHooksAnswerOnlyInTestMode) {
    struct Case {
        bool test_mode;
        int expected_status;
    };
    // Each case gets a server of its own, because the mode is passed in when the server starts.
    // The same POST gives 200 with test_mode true and 404 with false.
    for (const Case& c : {Case{true, 200}, Case{false, 404}}) {
        AccountServerOptions options;
        options.test_mode = c.test_mode;
        auto started = AccountServer::start(options);
        ASSERT_TRUE(started.has_value()) << fmt::format("{:#}", started.error());
        auto reply = (*started)->request("POST", "test/accounts", "{}");
        ASSERT_TRUE(reply.has_value()) << fmt::format("{:#}", reply.error());
        EXPECT_EQ(reply->status, c.expected_status) << "test_mode=" << c.test_mode << ": " << reply->body;
    }
}

TEST(AccountServerTest, StateSurvivesARestart) {
    auto started = AccountServer::start();
    ASSERT_TRUE(started.has_value()) << fmt::format("{:#}", started.error());
    AccountServer& server = **started;
    // start() without options has to leave test mode on, or this hook would answer 404 as in the
    // test above.
    auto created = server.request("POST", "test/accounts", R"({"username":"restart-user"})");
    ASSERT_TRUE(created.has_value()) << fmt::format("{:#}", created.error());
    ASSERT_EQ(created->status, 200) << created->body;

    ASSERT_TRUE(server.restart().has_value());
    // The username is taken: the account came back from the server's state.
    auto again = server.request("POST", "test/accounts", R"({"username":"restart-user"})");
    ASSERT_TRUE(again.has_value()) << fmt::format("{:#}", again.error());
    EXPECT_EQ(again->status, 409) << again->body;
}

// Adds nothing to the fixture: TEST_F takes the suite's name from the class, so deriving gives
// these tests their own.
class AccountServerFixtureTest : public AccountServerFixture {};

TEST_F(AccountServerFixtureTest, CreatesAnAccountWhoseTokenTheServerKnows) {
    auto account = account_server().create_account({{"username", "fixture-user"}});
    ASSERT_TRUE(account.has_value()) << fmt::format("{:#}", account.error());
    EXPECT_EQ(account->username, "fixture-user");
    // 36 characters is a UUID as text: 8+4+4+4+12 = 32 hex digits and 4 hyphens.
    EXPECT_EQ(account->user_id.size(), 36u);
    EXPECT_EQ(account->device_token.size(), 32u);
    EXPECT_FALSE(account->private_key_pkcs8.empty());
    EXPECT_EQ(account->login_success.at("user_id"), account->user_id);
    EXPECT_EQ(account->login_success.at("vault").at("id"), account->vault_id);

    auto state = account_server().test_hook("GET", "test/accounts/" + account->user_id);
    ASSERT_TRUE(state.has_value()) << fmt::format("{:#}", state.error());
    EXPECT_EQ(state->at("devices").size(), 1u);
    EXPECT_EQ(state->at("devices")[0].at("id"), account->device_id);
}

TEST_F(AccountServerFixtureTest, AFailedHookNamesTheStatus) {
    // A well-formed id that no account has. test_hook() turns the 404 into an error, whereas
    // request() hands a 404 back as an ordinary reply.
    auto missing = account_server().test_hook("GET", "test/accounts/00000000-0000-7000-8000-000000000000");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message().find("status 404"), std::string::npos) << missing.error().message();
}

TEST_F(AccountServerFixtureTest, ProvidesARunningServer) {
    auto reply = account_server().request("GET", "/health");
    ASSERT_TRUE(reply.has_value()) << fmt::format("{:#}", reply.error());
    EXPECT_EQ(reply->status, 200);
    EXPECT_TRUE(base_url().starts_with("http://127.0.0.1:"));
}

TEST(TempDirTest, CreatesAPrivateDirectoryAndRemovesItRecursively) {
    std::filesystem::path path;
    {
        auto dir = TempDir::create("quorvane-tempdir-test-");
        ASSERT_TRUE(dir.has_value()) << fmt::format("{:#}", dir.error());
        path = dir->path();
        ASSERT_TRUE(std::filesystem::is_directory(path));
        EXPECT_TRUE(path.filename().string().starts_with("quorvane-tempdir-test-"));
        auto perms = std::filesystem::status(path).permissions();
        // The mask keeps the nine permission bits, so a set-group-ID bit does not upset the
        // comparison: 02700 passes, 0755 fails.
        EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);

        std::filesystem::create_directories(*dir / "a" / "b");
        std::ofstream(*dir / "a" / "b" / "file") << "x";

        // The directory must have one owner. After the move `dir` holds an empty path, and
        // `moved`, declared later, is destroyed first and removes the tree.
        TempDir moved = std::move(*dir);
        EXPECT_EQ(moved.path(), path);
        EXPECT_TRUE(dir->path().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace quorvane_testing
