#pragma once
// SSH tabs over real sessions to the suite's test sshd (the fixture's throwaway account, password login), opened as
// the tab opener opens them: the suite starts one sshd, each test its own vault and window, and a test that cannot
// log in (not root: no throwaway account) is skipped.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pty_support.hpp"
#include "quorvane/components/ssh/view/ssh_tab_opener.hpp"
#include "quorvane_testing/sshd_fixture.hpp"
#include "ssh_view_harness.hpp"

namespace quorvane::components::ssh::view::testing {

class SshdSessionHarness : public SshViewHarness {
protected:
    // Starts the suite's sshd with `extra_config` (lines as `SshdFixture::start` takes them): call from the suite's
    // SetUpTestSuite.
    static void start_sshd(const std::string& extra_config = {}) {
        auto started = quorvane_testing::SshdFixture::start("ed25519", extra_config);
        ASSERT_TRUE(started) << started.error().message();
        sshd_ = std::move(*started);
    }
    static void SetUpTestSuite() { start_sshd(); }
    static void TearDownTestSuite() { sshd_.reset(); }

    void SetUp() override {
        if (!sshd_ || !sshd_->has_password_login()) {
            GTEST_SKIP() << "needs root for a throwaway login account";
        }
        SshViewHarness::SetUp();
    }

    // A host on the fixture that logs in with the account's password.
    SshHost fixture_host(std::string name) {
        SshHost host;
        host.name = std::move(name);
        host.hostname = sshd_->host();
        host.port = sshd_->port();
        host.auth = {SshHostAuth::Password{sshd_->user(), sshd_->password()}};
        return host;
    }
    // Trusts the fixture's key, so that sessions go straight to the login.
    void trust_fixture() {
        std::vector<services::vault::VaultMutation> batch{services::vault::VaultMutation::upsert(
            VaultItemKind::SshKnownHost, std::nullopt,
            services::vault::types::to_content_value(services::vault::types::SshKnownHost{
                sshd_->host(), sshd_->port(), sshd_->host_key_type(), sshd_->host_key_fingerprint()}))};
        ASSERT_TRUE(services::vault::mutate_vault(app(), batch));
    }

    static SshTerminalSetup plain_setup(::ui::App&) {
        SshTerminalSetup setup;
        setup.size = terminal_ui::runtime::TerminalGeometry{8, 16, 80, 24};
        return setup;
    }
    // Opens `host` as the tab opener does (a host's open tab brought to the front when `focus_existing`).
    void open_host(const VaultItem<SshHost>& host, bool focus_existing = false) {
        open_ssh_terminal_with(app(), host, focus_existing, plain_setup);
        settle();
    }

    const tabs::TabManager& model() { return tabs::TabExt::tab_manager(app()).entity().read(app()); }
    // The SSH view of the active tab.
    const SshTerminalView* active_ssh_view() {
        const tabs::Tab* tab = model().active_tab();
        if (!tab) return nullptr;
        auto ssh = tab->view.downcast<SshTerminalView>();
        return ssh ? &ssh->read(app()) : nullptr;
    }
    bool active_ready() {
        const SshTerminalView* ssh = active_ssh_view();
        return ssh && ssh->is_ready();
    }

    // The ASCII text `terminal` shows, a line of the screen a line of the text.
    std::string screen_of(const ::ui::Entity<terminal_ui::view::TerminalView>& terminal) {
        return terminal_ui::testing::screen_text(terminal.read(app()).terminal());
    }

    inline static std::unique_ptr<quorvane_testing::SshdFixture> sshd_;
};

}  // namespace quorvane::components::ssh::view::testing
