// Connection attempts that a loopback peer never lets finish: one that talks without end before any version line (as
// some broken or hostile servers do), one that says nothing, one that hangs up. The attempt ends at its deadline with
// a time-out text, with its reason when the peer hangs up, or at once when the client closes or drops its handles;
// its thread does not outlive the handles.

#include <string_view>

#include "quorvane_testing/loopback_peer.hpp"
#include "quorvane_testing/poll.hpp"
#include "ssh_test_support.hpp"

namespace quorvane_core::ssh::testing {
namespace {

using Behaviour = quorvane_testing::LoopbackPeer::Behaviour;

SessionConfig peer_config(const quorvane_testing::LoopbackPeer& peer) {
    static int counter = 0;
    SessionConfig config;
    config.session_key = "loopback-peer-" + std::to_string(++counter);
    config.host = "127.0.0.1";
    config.port = peer.port();
    config.term = "xterm-256color";
    config.credentials = Credentials{Credentials::Password{"nobody", "nothing"}};
    return config;
}

struct EndingCase {
    const char* name;
    Behaviour peer;
    bool close;              // the client sends Close (else the attempt ends by itself)
    std::string_view error;  // how the error text starts, "{port}" standing for the peer's port; empty: no error
};

TEST(ConnectAttemptTest, AnAttemptThatCannotFinishEndsWithItsReasonOrWhenTheClientCloses) {
    const EndingCase cases[] = {
        {"endless talker, deadline", Behaviour::Talk, false, "Timed out connecting to 127.0.0.1:{port}"},
        {"silent peer, deadline", Behaviour::Silent, false, "Timed out connecting to 127.0.0.1:{port}"},
        {"endless talker, close", Behaviour::Talk, true, ""},
        {"silent peer, close", Behaviour::Silent, true, ""},
        // A server that hangs up before the handshake is a failed connection, not a session the server ended.
        {"hang-up", Behaviour::HangUp, false,
         "127.0.0.1:{port} closed the connection before the SSH handshake finished"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorvane_testing::LoopbackPeer peer({c.peer});
        SessionConfig config = peer_config(peer);
        // Long enough that a close always comes first, short enough for the deadline cases.
        config.connect_timeout = c.close ? std::chrono::milliseconds(std::chrono::minutes(5)) : 300ms;
        Session session = Session::connect_with_hook(std::move(config), nullptr);
        EventReader reader(session);
        ASSERT_TRUE(quorvane_testing::poll_until([&] { return peer.accepted() == 1; }, kEventWait));
        if (c.close) session.send(Command{Command::Close{}});
        auto reason = reader.until_closed();
        ASSERT_TRUE(reason) << "the attempt did not end";
        if (c.error.empty()) {
            EXPECT_EQ(*reason, DisconnectReason::closed_by_client());
            EXPECT_TRUE(reader.errors().empty()) << ::testing::PrintToString(reader.errors());
        } else {
            std::string prefix(c.error);
            prefix.replace(prefix.find("{port}"), 6, std::to_string(peer.port()));
            EXPECT_EQ(reason->kind, DisconnectReason::Kind::Error);
            EXPECT_TRUE(reason->error.starts_with(prefix)) << reason->error;
            EXPECT_EQ(reader.errors(), std::vector<std::string>{reason->error});
        }
        if (c.peer != Behaviour::HangUp) {
            EXPECT_TRUE(quorvane_testing::poll_until([&] { return peer.gone() == 1; }, kEventWait))
                << "the client still holds the connection";
        }
    }
}

TEST(ConnectAttemptTest, TheLastHandleToGoWaitsForTheAttemptToEnd) {
    quorvane_testing::LoopbackPeer peer({Behaviour::Talk});
    SessionConfig config = peer_config(peer);
    config.connect_timeout = std::nullopt;  // nothing but the end of the handles stops it
    QueueReceiver<TaggedSessionEvent> events;
    {
        Session session = Session::connect_with_hook(std::move(config), nullptr);
        events = session.events;
        ASSERT_TRUE(quorvane_testing::poll_until([&] { return peer.accepted() == 1; }, kEventWait));
        Session copy = session;
    }
    // The session thread has ended: its final event is there and it holds no event sender any more.
    std::optional<DisconnectReason> reason;
    while (auto tagged = events.try_recv()) {
        if (auto* closed = std::get_if<SessionEvent::Closed>(&tagged->event.value)) reason = closed->reason;
    }
    EXPECT_EQ(reason, DisconnectReason::closed_by_client());
    EXPECT_TRUE(events.closed()) << "the session thread still runs";
    EXPECT_TRUE(quorvane_testing::poll_until([&] { return peer.gone() == 1; }, kEventWait));
}

}  // namespace
}  // namespace quorvane_core::ssh::testing
