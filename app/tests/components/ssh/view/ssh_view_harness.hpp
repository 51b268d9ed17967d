#pragma once
// An SSH tab's view in a headless window, over a real vault database: the window shows the tab model (a fixed
// "Vault" tab and the SSH tab), the view's terminal writes into a recording backend, and the test plays the session:
// it sends statuses and the closed signal, and reads the decisions the view and its dialogs send back.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvane/components/ssh/view/ssh_terminal_view.hpp"
#include "quorvane/components/tabs/tab_manager.hpp"
#include "support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/cmdk/cmdk.hpp"
#include "vault_fixture.hpp"
#include "window_driver.hpp"

namespace quorvane::components::ssh::view::testing {

using namespace std::chrono_literals;
using services::vault::types::SshHost;
using services::vault::types::SshHostAuth;
using services::vault::types::VaultItem;
using services::vault::types::VaultItemKind;

struct Placeholder {
    ::ui::AnyElement render(::ui::Window&, ::ui::Context<Placeholder>&) { return ::ui::AnyElement(::ui::div()); }
};

class SshViewHarness : public components::ui::testing::WindowDriver<services::vault::testing::VaultFixture> {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        install_window_platform(false);
        if (HasFatalFailure()) return;
        auto model = app().make_entity<tabs::TabManager>([&](::ui::Context<tabs::TabManager>&) {
            return tabs::TabManager({tabs::Tab{tabs::TabIcon::named("vault"), tabs::shared_string("Vault"),
                                               ::ui::AnyView(app().make_entity<Placeholder>(
                                                   [](::ui::Context<Placeholder>&) { return Placeholder{}; })),
                                               0}});
        });
        tabs::install_tab_manager(model, app());
    }

    void TearDown() override {
        if (window_) app().global<::ui::Windows>().remove(app(), *window_);
        window_.reset();
        palette_.reset();
        view_.reset();
        terminal_.reset();
        VaultFixture::TearDown();
    }

    // Stores a host in the vault (through the real mutation path) and returns it.
    VaultItem<SshHost> store_host(SshHost host) {
        std::vector<services::vault::VaultMutation> batch{services::vault::VaultMutation::upsert(
            VaultItemKind::SshHost, std::nullopt, services::vault::types::to_content_value(host))};
        EXPECT_TRUE(services::vault::mutate_vault(app(), batch));
        const auto& hosts = services::vault::vault_items(app()).ssh_hosts;
        return hosts.back();
    }

    using TerminalMaker = std::function<quorvane_core::Result<std::unique_ptr<terminal_ui::runtime::Terminal>>(
        terminal_ui::runtime::WakeSender wake)>;

    // Opens the SSH tab over `host` and draws it; the test plays the session through the harness's queues.
    void open_view(const VaultItem<SshHost>& host, bool show_companion_step = true, bool with_senders = true) {
        auto [status_tx, statuses] = quorvane_core::ssh::make_queue<ConnectionStatus>();
        auto [host_key_tx, host_key_rx] = quorvane_core::ssh::make_queue<HostKeyDecision>();
        auto [companion_tx, companion_rx] = quorvane_core::ssh::make_queue<CompanionDecision>();
        status_tx_ = status_tx;
        host_key_rx_ = std::move(host_key_rx);
        companion_rx_ = std::move(companion_rx);
        status_tx.send(ConnectionStatus{ConnectionStatus::Connecting{}});
        open_with(
            host,
            [&](terminal_ui::runtime::WakeSender wake) {
                return terminal_ui::runtime::Terminal::create_with_backend(
                    terminal_ui::runtime::TerminalGeometry{8, 16, 80, 24}, std::move(wake), std::nullopt,
                    [&](terminal_ui::runtime::TerminalBackendHost)
                        -> quorvane_core::Result<std::unique_ptr<terminal_ui::runtime::TerminalBackend>> {
                        return std::make_unique<terminal_ui::testing::RecordingBackend>(record_);
                    });
            },
            std::move(statuses), with_senders ? std::optional(host_key_tx) : std::nullopt,
            with_senders ? std::optional(companion_tx) : std::nullopt, show_companion_step);
    }

    // Builds the view over the terminal `make_terminal` makes and the given session ends, opens its tab and draws.
    void open_with(const VaultItem<SshHost>& host, const TerminalMaker& make_terminal,
                   quorvane_core::ssh::QueueReceiver<ConnectionStatus> statuses,
                   std::optional<quorvane_core::ssh::QueueSender<HostKeyDecision>> host_key_tx,
                   std::optional<quorvane_core::ssh::QueueSender<CompanionDecision>> companion_tx,
                   bool show_companion_step) {
        auto [wake_sender, wake] = ::ui::channel<std::monostate>();
        auto made = make_terminal(std::move(wake_sender));
        ASSERT_TRUE(made) << made.error().message();
        auto [closed_tx, closed] = ::ui::channel<std::monostate>();
        closed_tx_ = closed_tx;
        auto terminal =
            app().make_entity<terminal_ui::view::TerminalView>([&](::ui::Context<terminal_ui::view::TerminalView>& cx) {
                auto view = terminal_ui::view::TerminalView::finish_init(std::move(*made), std::move(wake), cx);
                view.set_on_exit([closed_tx](::ui::App&) mutable { closed_tx.send(std::monostate{}); });
                return view;
            });
        terminal_ = terminal;

        tab_id_ = tabs::empty_tab_id_cell();
        target_ = SshHostTarget::from_host(host);
        view_ = app().make_entity<SshTerminalView>([&](::ui::Context<SshTerminalView>& cx) {
            return SshTerminalView::create(target_, terminal, tab_id_, std::move(statuses), std::move(closed),
                                           std::move(host_key_tx), std::move(companion_tx), show_companion_step, cx);
        });
        *tab_id_ = tabs::TabExt::tab_manager(app()).open(tabs::shared_string(host.content.name),
                                                         tabs::TabIcon::host("server"), ::ui::AnyView(*view_), app());
        open_window();
    }

    // Puts a palette (one command) over the window's content, toggled by ctrl-shift-p the application-wide way;
    // call before `open_view`.
    void add_palette() {
        std::vector<::ui::KeyBinding> toggle;
        toggle.push_back(
            std::move(*::ui::KeyBinding::parse("ctrl-shift-p", std::make_unique<::ui_primitives::cmdk::ToggleCmdk>())));
        ::ui::bind_keys(app(), std::move(toggle));
        ::ui_primitives::cmdk::CmdkBinding::bind_cmdk(app());
        palette_ = app().make_entity<::ui_primitives::cmdk::Cmdk>([](::ui::Context<::ui_primitives::cmdk::Cmdk>&) {
            ::ui_primitives::cmdk::Cmdk owner = ::ui_primitives::cmdk::cmdk();
            owner.root = {
                ::ui_primitives::cmdk::CommandNode(::ui_primitives::cmdk::cmd::Command::labelled("Connect to host"))};
            return owner;
        });
        app().set_global(::ui_primitives::cmdk::CmdkGlobal{*palette_});
    }
    bool palette_open() { return palette_ && palette_->read(app()).dialog.is_open(); }

    // A window showing the tab model (the active tab's content), and the palette when there is one.
    void open_window() {
        ::ui::WindowOptions options;
        options.bounds.size = {800, 600};
        options.client_side_decorations = false;
        // Opened through the window list: the application-wide palette action opens in the active window.
        window_ = ::ui::open_window(
            app(), options,
            [model = tabs::TabExt::tab_manager(app()).entity(), palette = palette_](::ui::Window&, ::ui::App&) {
                ::ui::Div root = ::ui::div().size_full().child(::ui::view(model));
                if (palette) root.child(::ui::view(*palette));
                return ::ui::AnyElement(std::move(root));
            });
        settle();
    }

    // The session reports `status`; returns once the view has taken it.
    void send(ConnectionStatus status) {
        ASSERT_TRUE(status_tx_->send(std::move(status)));
        ASSERT_TRUE(test().dispatcher().wait_for_posted(std::chrono::seconds(10))) << "the status pump never woke";
        settle();
    }
    void end_statuses() {
        status_tx_.reset();
        ASSERT_TRUE(test().dispatcher().wait_for_posted(std::chrono::seconds(10)));
        settle();
    }
    void session_ends() {
        ASSERT_TRUE(closed_tx_->send(std::monostate{}));
        settle();
    }
    const SshTerminalView& view() { return view_->read(app()); }

    // The text drawn under the element whose own id is `id` in the last frame; "<absent>" when none was drawn.
    std::string text_of(const ::ui::ElementId& id) {
        for (const auto& entry : window_->automation_tree()) {
            if (!entry.id.path.empty() && entry.id.path.back() == id) {
                return entry.text;
            }
        }
        return "<absent>";
    }
    // The state the step row `index` shows ("pending", "active", "done", "failed", "unavailable"), or "<absent>".
    std::string step_state(std::size_t index) {
        for (const char* state : {"pending", "active", "done", "failed", "unavailable"}) {
            if (window_->bounds_for_id(::ui::ElementId(std::string("ssh-step-") + state, index))) {
                return state;
            }
        }
        return "<absent>";
    }

    template <typename T>
    static std::vector<T> drain(quorvane_core::ssh::QueueReceiver<T>& receiver) {
        std::vector<T> out;
        while (auto value = receiver.try_recv()) {
            out.push_back(*value);
        }
        return out;
    }

    std::optional<::ui::Entity<SshTerminalView>> view_;
    std::optional<::ui::Entity<::ui_primitives::cmdk::Cmdk>> palette_;
    std::optional<::ui::Entity<terminal_ui::view::TerminalView>> terminal_;
    std::shared_ptr<terminal_ui::testing::BackendRecord> record_ =
        std::make_shared<terminal_ui::testing::BackendRecord>();
    std::optional<quorvane_core::ssh::QueueSender<ConnectionStatus>> status_tx_;
    std::optional<::ui::Sender<std::monostate>> closed_tx_;
    quorvane_core::ssh::QueueReceiver<HostKeyDecision> host_key_rx_;
    quorvane_core::ssh::QueueReceiver<CompanionDecision> companion_rx_;
    tabs::TabIdCell tab_id_;
    SshHostTarget target_;
};

}  // namespace quorvane::components::ssh::view::testing
