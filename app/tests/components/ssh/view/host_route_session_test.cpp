// A vault host's route taken by real sessions to the test sshd, tabs opened as the opener opens them: a host whose
// jump host is another vault host logs in through that host's session (the server sees both logins, the card lists
// the hop), a host's local forwarding rule starts with the session, shows in the tab, and carries a connection, a
// host that logs in with the SSH agent when there is none says so on its card, and one that logs in with a real
// ssh-agent's key needs none in the vault and lends the agent to its shell only when its agent forwarding is on.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quorvane_testing/log_capture.hpp"
#include "quorvane_testing/loopback_ports.hpp"
#include "quorvane_testing/scoped_env.hpp"
#include "quorvane_testing/ssh_agent_fixture.hpp"
#include "sshd_session_harness.hpp"

namespace quorvane::components::ssh::view::testing {
namespace {

using services::vault::types::PortForward;
using services::vault::types::PortForwardKind;

class HostRouteSessionTest : public SshdSessionHarness {
protected:
    // The jump and the forwards ask the server for direct-tcpip channels; the agent goes along where a host says so.
    static void SetUpTestSuite() { start_sshd("AllowTcpForwarding yes\nAllowAgentForwarding yes\n"); }

    void SetUp() override {
        SshdSessionHarness::SetUp();
        if (IsSkipped()) return;
        trust_fixture();
    }

    // Stores a host `outer` and a host `inner` whose jump host it is; returns both as stored.
    std::pair<VaultItem<SshHost>, VaultItem<SshHost>> store_jumping(const std::string& outer,
                                                                    const std::string& inner) {
        const auto outer_item = store_host(fixture_host(outer));
        SshHost behind = fixture_host(inner);
        behind.jump_host_id = outer_item.id;
        return {outer_item, store_host(behind)};
    }
};

// The first bytes a TCP connection to 127.0.0.1:`port` receives.
std::string first_bytes_from(std::uint16_t port) {
    const int fd = quorvane_testing::connect_loopback(port);
    std::string got;
    if (fd >= 0) {
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) got.assign(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    }
    return got;
}

TEST_F(HostRouteSessionTest, AHostWhoseJumpHostIsAnotherVaultHostLogsInThroughIt) {
    open_window();
    const auto [bastion, inner_item] = store_jumping("bastion", "inner");
    const std::size_t logins = sshd_->accepted_logins();

    open_host(inner_item);
    ASSERT_TRUE(wait_until([&] { return active_ready(); })) << text_of("ssh-status-text");
    // One login for the bastion's session, one for the host over the bastion's channel.
    EXPECT_EQ(sshd_->accepted_logins(), logins + 2);
    const SshTerminalView* view = active_ssh_view();
    ASSERT_EQ(view->hops.size(), 1u);
    EXPECT_EQ(view->hops[0].host, sshd_->host());
    EXPECT_EQ(view->hops[0].port, sshd_->port());
}

TEST_F(HostRouteSessionTest, AJumpHostLoopOpensNoSession) {
    open_window();
    const auto [a, b_item] = store_jumping("a", "b");
    // The loop is closed behind the save's check, as a sync from another device could close it.
    VaultItem<SshHost> a_looped = a;
    a_looped.content.jump_host_id = b_item.id;
    const auto logins = sshd_->accepted_logins();
    quorvane_testing::LogCapture log("quorvane=error");
    open_host(a_looped);
    EXPECT_TRUE(log.contains("Jump hosts form a loop: a -> b -> a"));
    EXPECT_EQ(tabs::TabExt::tab_manager(app()).entity().read(app()).tabs().size(), 1u) << "only the vault tab";
    EXPECT_EQ(sshd_->accepted_logins(), logins);
}

TEST_F(HostRouteSessionTest, AHostsLocalForwardStartsWithTheSessionAndShowsInTheTab) {
    open_window();
    SshHost host = fixture_host("forwarding");
    // Port 0: the listener takes a free port and the row shows the one it got. The target is the sshd itself, whose
    // greeting proves the bytes went through the server.
    host.port_forwards = {PortForward{PortForwardKind::Local, "127.0.0.1", 0, "127.0.0.1", sshd_->port()}};
    const auto item = store_host(host);
    open_host(item);
    ASSERT_TRUE(wait_until([&] { return active_ready(); })) << text_of("ssh-status-text");
    // The connection card fades out and the terminal shows with the rules under it.
    advance(1s);
    window_->refresh();
    advance(1s);
    ASSERT_TRUE(wait_until([&] { return text_of(::ui::ElementId("ssh-forward-state", 0)) == "active"; }))
        << text_of(::ui::ElementId("ssh-forward-state", 0)) << " rows " << active_ssh_view()->forwards.size();
    const SshTerminalView* view = active_ssh_view();
    ASSERT_EQ(view->forwards.size(), 1u);
    const std::uint16_t bound = view->forwards[0].bound_port;
    ASSERT_NE(bound, 0);
    EXPECT_NE(
        text_of(::ui::ElementId("ssh-forward", 0))
            .find("Local 127.0.0.1:" + std::to_string(bound) + " \u2192 127.0.0.1:" + std::to_string(sshd_->port())),
        std::string::npos)
        << text_of(::ui::ElementId("ssh-forward", 0));
    EXPECT_EQ(first_bytes_from(bound).rfind("SSH-2.0-", 0), 0u);
}

TEST_F(HostRouteSessionTest, AnAgentLoginWithoutAnAgentSaysSoOnTheCard) {
    open_window();
    quorvane_testing::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
    SshHost host = fixture_host("agent");
    host.auth = {SshHostAuth::Agent{sshd_->user()}};
    const auto logins = sshd_->accepted_logins();
    open_host(store_host(host));
    ASSERT_TRUE(wait_until([&] { return text_of("ssh-card-title") == "Connection Failed"; }))
        << text_of("ssh-status-text");
    EXPECT_NE(text_of("ssh-connection-card").find("No SSH agent is running (SSH_AUTH_SOCK is not set)"),
              std::string::npos)
        << text_of("ssh-connection-card");
    EXPECT_EQ(sshd_->accepted_logins(), logins);
}

// The agent holds a key the server accepts and the vault holds none: a host whose login is the SSH agent logs in with
// it. The shell of a host with agent forwarding on reaches the agent (`ssh-add -l` there lists the key); the shell of
// one with it off does not.
TEST_F(HostRouteSessionTest, AnAgentLoginNeedsNoKeyInTheVaultAndForwardingLendsTheAgentToTheShell) {
    auto started = quorvane_testing::SshAgentFixture::start();
    ASSERT_TRUE(started) << started.error().message();
    const auto& agent = *started;
    auto key = sshd_->make_client_key("ed25519", "");
    ASSERT_TRUE(key) << key.error().message();
    ASSERT_TRUE(agent->add(*key));
    const std::string listed = agent->list();
    const auto at = listed.find("SHA256:");
    ASSERT_NE(at, std::string::npos) << listed;
    const std::string fingerprint = listed.substr(at, listed.find(' ', at) - at);
    // The program's own environment names the agent, as a desktop session's does.
    quorvane_testing::ScopedEnv env("SSH_AUTH_SOCK", agent->socket().c_str());
    open_window();
    for (const bool forwarding : {true, false}) {
        SCOPED_TRACE(forwarding ? "agent forwarding on" : "agent forwarding off");
        SshHost host = fixture_host(forwarding ? "lends its agent" : "keeps its agent");
        host.auth = {SshHostAuth::Agent{sshd_->user()}};
        host.agent_forwarding = forwarding;
        const std::string log_before = sshd_->log();
        open_host(store_host(host));
        ASSERT_TRUE(wait_until([&] { return active_ready(); })) << text_of("ssh-status-text");
        // sshd names the key it let in: the agent's.
        EXPECT_NE(sshd_->log().find("Accepted publickey for " + sshd_->user(), log_before.size()), std::string::npos)
            << sshd_->log().substr(log_before.size());
        EXPECT_NE(sshd_->log().find(fingerprint, log_before.size()), std::string::npos);
        const auto terminal = active_ssh_view()->terminal;
        terminal.read(app()).terminal().backend().write(std::string_view("ssh-add -l; echo listed_$((1+1))\n"));
        ASSERT_TRUE(wait_until([&] { return screen_of(terminal).find("listed_2") != std::string::npos; }))
            << screen_of(terminal);
        EXPECT_EQ(screen_of(terminal).find(fingerprint) != std::string::npos, forwarding) << screen_of(terminal);
    }
    EXPECT_TRUE(services::vault::vault_items(app()).ssh_keys.empty());
}

}  // namespace
}  // namespace quorvane::components::ssh::view::testing
