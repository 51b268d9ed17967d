// Accounts on servers of their own: the live account's requests, pushes and pulls go to the server it signed in to,
// recorded per account, while the client's default stays the build's; two accounts on two real servers in one
// client each sync with their own.

#include "quorvane/services/http/api_client.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "sync_fixture.hpp"

namespace quorvane::sync_testing {
namespace {

namespace kv = quorvane::shared::kv;

class AccountServerTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        if (HasFatalFailure()) return;
        auto started = quorvane_testing::AccountServer::start();
        ASSERT_TRUE(started) << started.error().chain_text();
        default_server_ = std::move(*started);
        // The client's own server (the build's default) is another one than the account's.
        auto client = http_client::NetworkHttpClient::with_user_agent("quorvane/0.1.1", default_server_->base_url());
        ASSERT_TRUE(client);
        app().set_global(http_client::HttpClientHandle{*client});
    }
    void TearDown() override {
        SyncFixture::TearDown();
        default_server_.reset();
    }

    void record_server(const Uuid& account, const std::string& base_url) {
        ASSERT_TRUE(kv::write_with_conn_scoped(*db::db_conn(app()), kv::kAccountServerKey, account,
                                               http_client::ServerChoice{base_url, std::nullopt}));
    }
    // The API requests `server` saw (its fixture's own health check left out).
    static std::size_t request_count(quorvane_testing::AccountServer& server) {
        auto reply = server.test_hook("GET", "test/requests");
        EXPECT_TRUE(reply);
        std::size_t count = 0;
        if (reply) {
            for (const auto& request : (*reply)["requests"]) count += request["target"] == "/health" ? 0 : 1;
        }
        return count;
    }
    std::string base_url() { return app().global<http_client::HttpClientHandle>().client->api_base_url() + "/"; }
    std::int64_t open_event_streams() {
        auto reply = server_->test_hook("GET", "test/accounts/" + account_.user_id);
        return reply ? (*reply)["event_streams"].get<std::int64_t>() : -1;
    }

    std::unique_ptr<quorvane_testing::AccountServer> default_server_;
};

TEST_F(AccountServerTest, TheLiveAccountSyncsWithTheServerItSignedInTo) {
    record_server(account_id_, server_->base_url());
    bind(/*with_events=*/true);
    ASSERT_TRUE(run_until([&] { return open_event_streams() == 1; }));
    const Uuid id = add_snippet("on my server", "kept there");
    settle();
    EXPECT_EQ(outbox_count(), 0);
    EXPECT_TRUE(server_item(id));
    EXPECT_EQ(base_url(), server_->base_url());
    EXPECT_EQ(request_count(*default_server_), 0u) << "nothing went to the build's server";

    // Meanwhile the sign-in screen's requests go to the server it names: the build's, by default.
    auto signin_client = services::http::client_for_server(app());
    ASSERT_TRUE(signin_client);
    EXPECT_EQ(signin_client->api_base_url() + "/", default_server_->base_url());
    auto asked = test_app_->block_on(services::http::get_server_json(signin_client, "auth/params"));
    ASSERT_TRUE(asked) << asked.error().chain_text();
    EXPECT_EQ(asked->status(), 200);
    EXPECT_EQ(request_count(*default_server_), 1u);
    EXPECT_EQ(base_url(), server_->base_url()) << "the live account keeps its own";
}

TEST_F(AccountServerTest, TwoAccountsOnTwoServersEachSyncWithTheirOwn) {
    record_server(account_id_, server_->base_url());
    // A second account, on the client's default server, recorded before servers could be chosen (no record).
    auto created = default_server_->create_account();
    ASSERT_TRUE(created) << created.error().chain_text();
    const quorvane_testing::TestAccount other = *created;
    const Uuid other_id = *Uuid::parse(other.user_id);
    const Uuid other_vault = *Uuid::parse(other.vault_id);
    store_account_rows(app(), other_id, other.username, other_vault);
    auto other_signer = session::P256DeviceSigner::from_pkcs8(other.private_key_pkcs8);
    ASSERT_TRUE(other_signer);
    session::DeviceToken other_token{};
    std::copy(other.device_token.begin(), other.device_token.end(), other_token.begin());
    const auto bind_other = [&] {
        bind_account(app(), other_id, other.username, other_vault, other_token, *other_signer, false);
    };

    bind();
    settle();
    const Uuid mine = add_snippet("first account", "on the chosen server");
    settle();
    EXPECT_TRUE(server_item(mine));

    bind_other();
    settle();
    EXPECT_EQ(base_url(), default_server_->base_url()) << "an account without a record uses the build's server";
    const Uuid theirs = add_snippet("second account", "on the default server");
    settle();
    auto vault = default_server_->test_hook("GET", "test/vaults/" + other.vault_id);
    ASSERT_TRUE(vault);
    bool found = false;
    for (const auto& item : (*vault)["items"]) found = found || item["id"] == theirs.to_string();
    EXPECT_TRUE(found) << vault->dump();
    EXPECT_FALSE(server_item(theirs)) << "the second account's item did not go to the first one's server";

    // Back to the first: its server again.
    bind();
    settle();
    EXPECT_EQ(base_url(), server_->base_url());
    const Uuid again = add_snippet("first again", "still on its server");
    settle();
    EXPECT_TRUE(server_item(again));
}

}  // namespace
}  // namespace quorvane::sync_testing
