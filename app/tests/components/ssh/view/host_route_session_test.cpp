// A vault host's route taken by real sessions to the test sshd, tabs opened as the opener opens them: a host whose
// jump host is another vault host logs in through that host's session (the server sees both logins, the card lists
// the hop), a host's local forwarding rule starts with the session, shows in the tab, and carries a connection, and a
// host that logs in with the SSH agent when there is none says so on its card.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quorvane/components/ssh/view/ssh_tab_opener.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "quorvane_testing/scoped_env.hpp"
#include "quorvane_testing/sshd_fixture.hpp"
#include "ssh_view_harness.hpp"

namespace quorvane::components::ssh::view::testing {
namespace {

using services::vault::types::PortForward;
using services::vault::types::PortForwardKind;
using services::vault::types::SshKnownHost;

class HostRouteSessionTest : public SshViewHarness {
protected:
    static void SetUpTestSuite() {
        // The jump and the forward both ask the server for direct-tcpip channels.
        auto started = quorvane_testing::SshdFixture::start("ed25519", "AllowTcpForwarding yes\n");
        ASSERT_TRUE(started) << started.error().message();
        sshd_ = std::move(*started);
    }
    static void TearDownTestSuite() { sshd_.reset(); }

    void SetUp() override {
        if (!sshd_ || !sshd_->has_password_login()) {
            GTEST_SKIP() << "needs root for a throwaway login account";
        }
        SshViewHarness::SetUp();
        std::vector<services::vault::VaultMutation> batch{services::vault::VaultMutation::upsert(
            VaultItemKind::SshKnownHost, std::nullopt,
            services::vault::types::to_content_value(
                SshKnownHost{sshd_->host(), sshd_->port(), sshd_->host_key_type(), sshd_->host_key_fingerprint()}))};
        ASSERT_TRUE(services::vault::mutate_vault(app(), batch));
    }

    SshHost fixture_host(std::string name) {
        SshHost host;
        host.name = std::move(name);
        host.hostname = sshd_->host();
        host.port = sshd_->port();
        host.auth = {SshHostAuth::Password{sshd_->user(), sshd_->password()}};
        return host;
    }
    void open_host(const VaultItem<SshHost>& host) {
        open_ssh_terminal_with(app(), host, false, [](::ui::App&) {
            SshTerminalSetup setup;
            setup.size = terminal_ui::runtime::TerminalGeometry{8, 16, 80, 24};
            return setup;
        });
        settle();
    }
    const SshTerminalView* active_ssh_view() {
        const tabs::Tab* tab = tabs::TabExt::tab_manager(app()).entity().read(app()).active_tab();
        if (!tab) return nullptr;
        auto ssh = tab->view.downcast<SshTerminalView>();
        return ssh ? &ssh->read(app()) : nullptr;
    }
    bool active_ready() {
        const SshTerminalView* ssh = active_ssh_view();
        return ssh && ssh->is_ready();
    }

    inline static std::unique_ptr<quorvane_testing::SshdFixture> sshd_;
};

// The first bytes a TCP connection to 127.0.0.1:`port` receives.
std::string first_bytes_from(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) got.assign(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return got;
}

TEST_F(HostRouteSessionTest, AHostWhoseJumpHostIsAnotherVaultHostLogsInThroughIt) {
    open_window();
    const auto bastion = store_host(fixture_host("bastion"));
    SshHost inner = fixture_host("inner");
    inner.jump_host_id = bastion.id;
    const auto inner_item = store_host(inner);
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
    const auto a = store_host(fixture_host("a"));
    SshHost b = fixture_host("b");
    b.jump_host_id = a.id;
    const auto b_item = store_host(b);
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

}  // namespace
}  // namespace quorvane::components::ssh::view::testing
