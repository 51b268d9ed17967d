// One event-stream connection against a scripted peer at the API origin: how it ends for each way the server can
// answer, and that CRLF-framed events are applied while reading.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "quorvane/services/events/events.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/http_client/network_http_client.hpp"
#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "scripted_peer.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::http_testing {
namespace {

namespace events = quorvane::services::events;
namespace http_client = quorvane::shared::http_client;
namespace session = quorvane::services::session;
using quorvane_core::Result;

class EventStreamRunTest : public ::testing::Test {
protected:
    // Runs one connection to `peer` to its end. The stream's reads are not waited for by the test loop (an idle
    // stream may stay silent), so the loop is turned until the task has finished.
    Result<void> run_against(ScriptedPeer& peer) {
        auto client = http_client::NetworkHttpClient::with_user_agent("quorvane/0.1.1", peer.url(""));
        test_.app().set_global(http_client::HttpClientHandle{*client});
        auto task = test_.app().spawn(events::run(test_.app()));
        const bool ended = quorvane_testing::poll_until(
            [&] {
                test_.run_until_parked();
                return task.is_ready();
            },
            std::chrono::seconds(15), std::chrono::milliseconds(2));
        if (!ended) return quorvane_core::fail("the stream did not end");
        return std::move(*task.result());
    }
    ui::TestApp test_;
};

TEST_F(EventStreamRunTest, EndingsOfOneConnection) {
    struct Case {
        std::string reply;
        std::optional<std::string> error;  // none: the subscription was rejected
    };
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
    const std::vector<Case> cases = {
        {plain_reply(401, "Unauthorized", ""), std::nullopt},
        {plain_reply(403, "Forbidden", ""), std::nullopt},
        {plain_reply(500, "Internal Server Error", ""), "SSE request returned 500 Internal Server Error"},
        {head + ": hello\n\n", "SSE stream ended"},
        {head + "event: x\ndata: \xff\xfe\n\n", "SSE stream error: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer([&](const PeerRequest&) { return PeerAction{c.reply, {}}; });
        auto ended = run_against(peer);
        if (c.error) {
            ASSERT_FALSE(ended) << c.reply;
            EXPECT_EQ(ended.error().message(), *c.error);
        } else {
            EXPECT_TRUE(ended) << c.reply;
        }
        ASSERT_EQ(peer.requests().size(), 1u);
        EXPECT_TRUE(peer.requests()[0].head.starts_with("GET /events/stream "));
        EXPECT_TRUE(peer.requests()[0].headers("Last-Event-ID").empty());
    }
}

// A hostile server that streams without end: one line without a line feed, or one event without its blank line. The
// client must end the stream at the cap and close the connection, so the peer's sending stops long before its own
// limit (a client that kept everything would read it all and report the stream's end instead).
TEST_F(EventStreamRunTest, EndlessLineOrEventEndsTheStreamAtTheCap) {
    struct Case {
        std::string piece;
        std::string error;
    };
    const std::vector<Case> cases = {
        {std::string(64 * 1024, 'a'), "SSE stream error: line is longer than 1048576 bytes"},
        {"data: " + std::string(1000, 'b') + "\n", "SSE stream error: event is larger than 1048576 bytes"},
    };
    constexpr std::size_t kPeerLimit = 256u << 20;
    for (const auto& c : cases) {
        std::atomic<std::size_t> sent{0};
        ScriptedPeer peer([&](const PeerRequest&) {
            return PeerAction{"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n",
                              [&](int fd) {
                                  while (sent < kPeerLimit) {
                                      ssize_t n = ::send(fd, c.piece.data(), c.piece.size(), MSG_NOSIGNAL);
                                      if (n <= 0) return;
                                      sent += static_cast<std::size_t>(n);
                                  }
                              }};
        });
        auto ended = run_against(peer);
        ASSERT_FALSE(ended);
        EXPECT_EQ(ended.error().message(), c.error);
        // What the peer got out is the cap plus what the transport and the socket buffers hold, far below the limit.
        EXPECT_LT(sent.load(), kPeerLimit / 8) << c.error;
    }
}

TEST_F(EventStreamRunTest, RefusedConnectionIsAConnectFailure) {
    auto client = http_client::NetworkHttpClient::with_user_agent("quorvane/0.1.1", "http://127.0.0.1:1");
    test_.app().set_global(http_client::HttpClientHandle{*client});
    auto ended = test_.block_on(events::run(test_.app()));
    ASSERT_FALSE(ended);
    EXPECT_TRUE(ended.error().message().starts_with("failed to connect to SSE stream: ")) << ended.error().message();
}

TEST_F(EventStreamRunTest, EventsAreAppliedWhileReading) {
    auto dir = quorvane_testing::TempDir::create("quorvane-events-");
    ASSERT_TRUE(dir);
    ASSERT_TRUE(quorvane::shared::db::initialize_app_database(test_.app(), dir->path()));
    session::Account account{
        quorvane_core::Uuid::new_v7(), "ann", "blue", std::nullopt, {}, session::RememberedAccessState::Unlockable};
    ASSERT_TRUE(quorvane::shared::db::db_conn(test_.app())
                    ->execute("INSERT INTO accounts (id, username, avatar_color, created_at, kdf_salt, kdf_memory, "
                              "kdf_iterations, kdf_parallelism, verification_blob, remembered_access_state, "
                              "last_used_at) VALUES (?1, 'ann', 'blue', 0, x'00', 8, 1, 1, x'00', 'unlockable', 0)",
                              account.id));
    test_.app().set_global(session::AuthState{account});
    // CRLF line ends; an event that fails to apply is logged and reading goes on.
    ScriptedPeer peer([](const PeerRequest&) {
        return PeerAction{
            "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nevent: vault_changed\r\ndata: {}\r\n\r\n"
            "event: profile\r\ndata: {\"username\":\"bea\",\"avatar_color\":\"red\"}\r\n\r\n"
            "event: profile\r\ndata: {\"username\":\"never\",\"avatar_color\":\"red\"}\r\n",
            {}};
    });
    auto ended = run_against(peer);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message(), "SSE stream ended");
    EXPECT_EQ(session::account(test_.app()).username, "bea");
    EXPECT_EQ(session::account(test_.app()).avatar_color, "red");
}

}  // namespace
}  // namespace quorvane::http_testing
