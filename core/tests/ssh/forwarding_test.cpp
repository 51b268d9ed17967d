// Agent logins, agent forwarding, jump hosts and port forwarding against real OpenSSH servers on loopback: the suite's
// sshd is the server, more sshds are the jump hosts, a real ssh-agent holds the keys and a small HTTP responder stands
// behind the server.

#include "quorvane_core/ssh/forwarding.hpp"

#include <sys/socket.h>

#include "quorvane_core/ssh/agent.hpp"
#include "quorvane_testing/http_responder.hpp"
#include "quorvane_testing/loopback_ports.hpp"
#include "quorvane_testing/ssh_agent_fixture.hpp"
#include "ssh_test_support.hpp"

namespace quorvane_core::ssh::testing {
namespace {

// Lets forwarding and agent forwarding through whatever the defaults of the installed sshd say.
constexpr const char* kForwardingConfig = "AllowTcpForwarding yes\nAllowAgentForwarding yes\n";

// One sshd serves every test of this class. It keeps its logs and counts from test to test, so a
// test that counts logins has to compare with the number it found at its start.
class ForwardingTest : public SshdSuite {
protected:
    static void SetUpTestSuite() { start_sshd(kForwardingConfig); }

    // Makes a new key on the given server and a login that uses it. ASSERT cannot be used in a
    // function that returns a value, so after a failure the login goes on with an empty key and
    // the test fails there as well.
    static Credentials key_login(quorvane_testing::SshdFixture& server) {
        auto key = server.make_client_key("ed25519", "");
        EXPECT_TRUE(key) << key.error().message();
        return Credentials{Credentials::Key{server.user(), key ? *key : "", std::nullopt, std::nullopt}};
    }

    // Takes the record from the running server itself, so a session that holds it connects to that
    // server without a prompt.
    static KnownHost known(const quorvane_testing::SshdFixture& server) {
        return KnownHost{server.host(), server.host_key_type(), server.host_key_fingerprint(), server.port()};
    }

    // Starts a session and waits for its shell.
    static std::pair<Session, std::unique_ptr<EventReader>> ready_session(SessionConfig config) {
        // The session is moved out to the caller, and the reader lives on the heap so that it
        // keeps its address. A shell that never starts is reported here, but the pair is still
        // returned.
        Session session = Session::connect_with_hook(std::move(config), nullptr);
        auto reader = std::make_unique<EventReader>(session);
        EXPECT_TRUE(reader->until_status(5)) << ::testing::PrintToString(reader->errors());
        return {std::move(session), std::move(reader)};
    }
};

TEST_F(ForwardingTest, AgentLoginUsesTheAgentsKeysAndSaysWhenThereAreNone) {
    auto started = quorvane_testing::SshAgentFixture::start();
    ASSERT_TRUE(started) << started.error().message();
    const auto& agent = *started;
    const Credentials agent_login{Credentials::Agent{sshd().user(), agent->socket()}};
    {
        // Must come first, because the last block adds keys to this same agent. The login has to
        // say that the agent is empty instead of reporting a plain refusal.
        SCOPED_TRACE("empty agent");
        Session session = Session::connect_with_hook(trusted_config(agent_login), nullptr);
        EventReader reader(session);
        auto closed = reader.until_closed();
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->error, kAgentHoldsNoKeys);
    }
    {
        SCOPED_TRACE("no agent");
        // An empty socket path stands for no agent at all and gets a text of its own.
        Session session =
            Session::connect_with_hook(trusted_config(Credentials{Credentials::Agent{sshd().user(), {}}}), nullptr);
        EventReader reader(session);
        auto closed = reader.until_closed();
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->error, kAgentNotRunning);
    }
    {
        SCOPED_TRACE("a key the server does not know, then one it does");
        // The last argument keeps this key from being accepted by the server. It goes into the
        // agent before the good one, so the login has to carry on after a refused key.
        auto stranger = sshd().make_client_key("ed25519", "", false);
        ASSERT_TRUE(stranger);
        ASSERT_TRUE(agent->add(*stranger));
        auto known_key = sshd().make_client_key("ecdsa", "");
        ASSERT_TRUE(known_key);
        ASSERT_TRUE(agent->add(*known_key));
        auto [session, reader] = ready_session(trusted_config(agent_login));
        // The terminal echoes the typed line, which holds $((40+2)) and not 42. Finding
        // agent_login_42 therefore shows that the shell ran the command; the other tests use the
        // same trick.
        session.send(data_command("echo agent_login_$((40+2))\n"));
        EXPECT_TRUE(reader->until_output("agent_login_42"));
        session.send(Command{Command::Close{}});
        EXPECT_EQ(reader->until_closed(), DisconnectReason::closed_by_client());
    }
}

TEST_F(ForwardingTest, AgentIsForwardedOnlyToAVerifiedServer) {
    auto started = quorvane_testing::SshAgentFixture::start();
    ASSERT_TRUE(started) << started.error().message();
    const auto& agent = *started;
    auto key = sshd().make_client_key("ed25519", "");
    ASSERT_TRUE(key);
    ASSERT_TRUE(agent->add(*key));
    const std::string fingerprint = agent->list();
    // Checked before the cut below, since substr would throw if the mark were not found.
    ASSERT_NE(fingerprint.find("SHA256:"), std::string::npos);
    // The prefix has 7 characters and a SHA-256 digest in unpadded base64 has 43, which makes 50.
    const std::string listed = fingerprint.substr(fingerprint.find("SHA256:"), 50);

    struct Case {
        const char* name;
        bool known;
        std::uint8_t decision;
        bool forwarded;
    };
    // Each row asks for forwarding, so the outcome depends on how the host key came to be
    // accepted. A key accepted for one time lets the login through but not the agent. The decision
    // in the first row is never sent, because a known key raises no prompt.
    const Case cases[] = {
        {"key in the known hosts", true, kHostKeyAcceptOnce, true},
        {"key accepted and saved at the prompt", false, kHostKeyAcceptAndSave, true},
        {"key accepted once only", false, kHostKeyAcceptOnce, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionConfig config = config_with(Credentials{Credentials::Agent{sshd().user(), agent->socket()}},
                                           c.known ? std::vector<KnownHost>{trusted_host()} : std::vector<KnownHost>{});
        config.forward_agent = true;
        config.agent_socket = agent->socket();
        Session session = Session::connect_with_hook(std::move(config), nullptr);
        EventReader reader(session);
        if (!c.known) {
            // next() hands out one event at a time, and remember() files it where prompts() can
            // find it. Without that call this loop would not see the prompt.
            while (reader.prompts().empty()) {
                auto event = reader.next();
                ASSERT_TRUE(event);
                reader.remember(*event);
            }
            session.send(Command{Command::HostKeyDecision{c.decision}});
        }
        ASSERT_TRUE(reader.until_status(5)) << ::testing::PrintToString(reader.errors());
        // On the server ssh-add can list the key only through the forwarded agent. The semicolon
        // lets the echo run even when ssh-add fails, so listed_2 marks the end of the listing in
        // either case.
        session.send(data_command("ssh-add -l; echo listed_$((1+1))\n"));
        ASSERT_TRUE(reader.until_output("listed_2"));
        // Looked at only after the marker, because a missing fingerprint means nothing while the
        // listing may still be on its way.
        EXPECT_EQ(reader.output().find(listed) != std::string::npos, c.forwarded) << reader.output();
        session.send(Command{Command::Close{}});
        EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
    }
}

TEST_F(ForwardingTest, LoginThroughAChainOfTwoJumpHosts) {
    // The jump hosts log at debug level, where sshd names the target of each forwarded connection.
    auto first = quorvane_testing::SshdFixture::start("ed25519", std::string(kForwardingConfig) + "LogLevel DEBUG1\n");
    ASSERT_TRUE(first) << first.error().message();
    auto second = quorvane_testing::SshdFixture::start("ed25519", std::string(kForwardingConfig) + "LogLevel DEBUG1\n");
    ASSERT_TRUE(second) << second.error().message();

    SessionConfig config = trusted_config(key_login(sshd()));
    // The second jump host's key is not known yet: it is asked for like the server's own.
    config.known_hosts.push_back(known(**first));
    // The order is the path: the client connects to the first, goes through it to the second, and
    // from there to the server. Each hop logs in with a key made on that hop.
    config.jump_hosts = {JumpHost{(*first)->host(), (*first)->port(), key_login(**first)},
                         JumpHost{(*second)->host(), (*second)->port(), key_login(**second)}};
    // The server is shared with the other tests, so only the difference counts.
    const std::size_t logins_before = sshd().accepted_logins();
    Session session = Session::connect_with_hook(std::move(config), nullptr);
    EventReader reader(session);
    // The first jump host and the server are in the known hosts already, so the first prompt has
    // to come from the second jump host.
    while (reader.prompts().empty()) {
        auto event = reader.next();
        ASSERT_TRUE(event) << ::testing::PrintToString(reader.errors());
        reader.remember(*event);
    }
    // All the servers share one address; the port and the fingerprint tell which of them is
    // asking.
    EXPECT_EQ(reader.prompts().front().port, (*second)->port());
    EXPECT_EQ(reader.prompts().front().fingerprint, (*second)->host_key_fingerprint());
    session.send(Command{Command::HostKeyDecision{kHostKeyAcceptOnce}});
    ASSERT_TRUE(reader.until_status(5)) << ::testing::PrintToString(reader.errors());
    session.send(data_command("echo through_$((2*21)) $SSH_CONNECTION\n"));
    ASSERT_TRUE(reader.until_output("through_42"));

    // Each hop went through every step, in order.
    std::vector<std::pair<std::size_t, int>> steps;
    for (const auto& hop : reader.hops()) steps.emplace_back(hop.hop, hop.stage);
    // Pairs of hop and stage: hop 0 runs through its stages 0 to 3 before hop 1 begins, since the
    // second hop needs the connection through the first.
    EXPECT_EQ(steps, (std::vector<std::pair<std::size_t, int>>{
                         {0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    // The server saw a login, and the way to it: the first jump host forwarded to the second, the second to the server.
    EXPECT_EQ(sshd().accepted_logins(), logins_before + 1);
    EXPECT_NE((*first)->log().find("target 127.0.0.1 port " + std::to_string((*second)->port())), std::string::npos)
        << (*first)->log();
    EXPECT_NE((*second)->log().find("target 127.0.0.1 port " + std::to_string(sshd().port())), std::string::npos)
        << (*second)->log();
    session.send(Command{Command::Close{}});
    EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
}

TEST_F(ForwardingTest, AJumpHostThatRefusesTheLoginIsNamed) {
    auto jump = quorvane_testing::SshdFixture::start("ed25519", kForwardingConfig);
    ASSERT_TRUE(jump);
    SessionConfig config = trusted_config(key_login(sshd()));
    // With the jump host known, no prompt can get in the way and the login is what fails.
    config.known_hosts.push_back(known(**jump));
    // A key this jump host does not accept; the login for the server behind it is a good one.
    auto stranger = (*jump)->make_client_key("ed25519", "", false);
    ASSERT_TRUE(stranger);
    config.jump_hosts = {
        JumpHost{(*jump)->host(), (*jump)->port(),
                 Credentials{Credentials::Key{(*jump)->user(), *stranger, std::nullopt, std::nullopt}}}};
    Session session = Session::connect_with_hook(std::move(config), nullptr);
    EventReader reader(session);
    auto closed = reader.until_closed();
    ASSERT_TRUE(closed);
    // The prefix with the port tells the jump host from the server, which has the same address.
    // Without it the failure would read like one of the server itself.
    EXPECT_EQ(closed->error, fmt::format("jump host 127.0.0.1:{}: authentication failed for {}@127.0.0.1",
                                         (*jump)->port(), (*jump)->user()));
}

TEST_F(ForwardingTest, LocalRemoteAndDynamicForwardsCarryHttp) {
    quorvane_testing::HttpResponder behind("hello from behind the server");
    SessionConfig config = trusted_config(key_login(sshd()));
    // Port 0 lets the system choose a free port, and the event that reports the forward as active
    // carries the real one in bound_port. The dynamic rule has no target, because its clients name
    // one for each connection.
    config.forwards = {
        ForwardRule{"local", ForwardRule::Kind::Local, "127.0.0.1", 0, "127.0.0.1", behind.port()},
        ForwardRule{"socks", ForwardRule::Kind::Dynamic, "127.0.0.1", 0, "", 0},
    };
    auto [session, reader] = ready_session(std::move(config));

    auto local = reader->until_forward("local", ForwardState::Active);
    ASSERT_TRUE(local);
    auto socks = reader->until_forward("socks", ForwardState::Active);
    ASSERT_TRUE(socks);
    {
        SCOPED_TRACE("local");
        // A negative result means that the connection failed; the check after StopForward below
        // relies on that.
        const int fd = quorvane_testing::connect_loopback(local->bound_port);
        ASSERT_GE(fd, 0);
        EXPECT_NE(quorvane_testing::http_get(fd).find("hello from behind the server"), std::string::npos);
    }
    {
        SCOPED_TRACE("dynamic (SOCKS5, the target named by address)");
        const int fd = quorvane_testing::connect_loopback(socks->bound_port);
        ASSERT_GE(fd, 0);
        // SOCKS version 5, one method offered, and that is method 0, no authentication.
        const std::uint8_t greeting[] = {5, 1, 0};
        ASSERT_EQ(::send(fd, greeting, sizeof greeting, MSG_NOSIGNAL), 3);
        std::uint8_t choice[2] = {};
        // A stream may deliver the two bytes apart; MSG_WAITALL waits until both are there.
        ASSERT_EQ(::recv(fd, choice, 2, MSG_WAITALL), 2);
        EXPECT_EQ(choice[1], 0);
        // Version 5, command 1 to connect, a reserved zero, address type 1 for IPv4, then four
        // address bytes and the port with its high byte first. Port 8080, 0x1F90, would be sent as
        // 0x1F and 0x90.
        const std::uint8_t request[] = {5,
                                        1,
                                        0,
                                        1,
                                        127,
                                        0,
                                        0,
                                        1,
                                        static_cast<std::uint8_t>(behind.port() >> 8),
                                        static_cast<std::uint8_t>(behind.port() & 0xFF)};
        ASSERT_EQ(::send(fd, request, sizeof request, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof request));
        // A reply with an IPv4 address has 4 + 4 + 2 = 10 bytes. They must be read in full, or the
        // rest would end up in front of the HTTP answer.
        std::uint8_t reply[10] = {};
        ASSERT_EQ(::recv(fd, reply, sizeof reply, MSG_WAITALL), 10);
        EXPECT_EQ(reply[1], 0);
        EXPECT_NE(quorvane_testing::http_get(fd).find("hello from behind the server"), std::string::npos);
    }
    {
        SCOPED_TRACE("remote, started in the running session");
        // A remote rule cannot leave the choice of port open as the local one does: port 0 fails
        // with a text of its own and the session goes on.
        session.send(Command{Command::StartForward{
            ForwardRule{"any port", ForwardRule::Kind::Remote, "127.0.0.1", 0, "127.0.0.1", behind.port()}}});
        auto refused = reader->until_forward("any port", ForwardState::Failed);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->error, kRemoteForwardNeedsPort);
        // Since the rule must name its port, one that is free on loopback is looked up first.
        auto free = quorvane_testing::free_loopback_port();
        ASSERT_TRUE(free) << free.error().message();
        const std::uint16_t port = *free;
        session.send(Command{Command::StartForward{
            ForwardRule{"remote", ForwardRule::Kind::Remote, "127.0.0.1", port, "127.0.0.1", behind.port()}}});
        auto remote = reader->until_forward("remote", ForwardState::Active);
        ASSERT_TRUE(remote) << ::testing::PrintToString(reader->errors());
        EXPECT_EQ(remote->bound_port, port);
        // The server listens; a client of the server's side is carried back to the responder on this side.
        session.send(data_command("exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(remote->bound_port) +
                                  " && printf 'GET / HTTP/1.0\\r\\n\\r\\n' >&3 && cat <&3; echo remote_$((3+4))\n"));
        EXPECT_TRUE(reader->until_output("remote_7"));
        EXPECT_NE(reader->output().find("hello from behind the server"), std::string::npos) << reader->output();
    }
    {
        SCOPED_TRACE("stopped, and a port in use");
        // Taken before the forward stops; the comparison at the end shows that nothing reached the
        // responder through it any more.
        const std::size_t served = behind.served();
        session.send(Command{Command::StopForward{"local"}});
        ASSERT_TRUE(reader->until_forward("local", ForwardState::Stopped));
        EXPECT_LT(quorvane_testing::connect_loopback(local->bound_port), 0);
        // The SOCKS forward still holds this port, so the rule fails when it tries to listen and
        // its target port 1 is never used.
        session.send(Command{Command::StartForward{
            ForwardRule{"taken", ForwardRule::Kind::Local, "127.0.0.1", socks->bound_port, "127.0.0.1", 1}}});
        auto taken = reader->until_forward("taken", ForwardState::Failed);
        ASSERT_TRUE(taken);
        EXPECT_NE(taken->error.find("Address already in use"), std::string::npos) << taken->error;
        EXPECT_EQ(behind.served(), served);
    }
    // Two rules have failed by now, yet the session still ends as an ordinary close by the client:
    // a failed forward does not take the session down.
    session.send(Command{Command::Close{}});
    EXPECT_EQ(reader->until_closed(), DisconnectReason::closed_by_client());
}

TEST(SocksParseTest, GreetingAndRequestsAsTheyArrive) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Whether the greeting has been answered already. The bytes start at the beginning of the
        // stream in either case, so in the rows with true the request begins after the three
        // greeting bytes 5, 1, 0.
        bool greeted;
        SocksRequest::Progress progress;
        std::string host;
        std::uint16_t port;
        std::vector<std::uint8_t> reply;
    };
    using P = SocksRequest::Progress;
    // An incomplete greeting is NeedMore, while an incomplete request stays at Greeted with no new
    // reply. A client without a usable method is told 0xFF; one that does not speak version 5 is
    // refused without any bytes. A domain comes with its length in front: 4, then "host", then
    // 0x1F 0x90, which is 31 * 256 + 144 = 8080. Command 2, bind, gets reply code 7, command not
    // supported.
    const Case cases[] = {
        {"half a greeting", {5}, false, P::NeedMore, "", 0, {}},
        {"greeting", {5, 1, 0}, false, P::Greeted, "", 0, {5, 0}},
        {"no method we take", {5, 1, 2}, false, P::Refused, "", 0, {5, 0xFF}},
        {"not SOCKS5", {4, 1, 0, 80}, false, P::Refused, "", 0, {}},
        {"IPv4 connect", {5, 1, 0, 5, 1, 0, 1, 10, 0, 0, 7, 0, 80}, true, P::Ready, "10.0.0.7", 80, {}},
        {"domain connect", {5, 1, 0, 5, 1, 0, 3, 4, 'h', 'o', 's', 't', 0x1F, 0x90}, true, P::Ready, "host", 8080, {}},
        {"domain cut short", {5, 1, 0, 5, 1, 0, 3, 4, 'h', 'o'}, true, P::Greeted, "", 0, {}},
        {"bind is refused", {5, 1, 0, 5, 2, 0, 1, 1, 2, 3, 4, 0, 1}, true, P::Refused, "", 0, socks5_reply(7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The parser is given all the bytes and the flag on each call, so a row needs no calls
        // before it.
        const SocksRequest parsed = parse_socks5(c.bytes, c.greeted);
        EXPECT_EQ(parsed.progress, c.progress);
        EXPECT_EQ(parsed.host, c.host);
        EXPECT_EQ(parsed.port, c.port);
        EXPECT_EQ(parsed.reply, c.reply);
    }
}

}  // namespace
}  // namespace quorvane_core::ssh::testing
