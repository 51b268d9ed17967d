#include "quorvane/components/ssh/view/ssh_tab_opener.hpp"

#include <memory>
#include <system_error>
#include <utility>

#include "quorvane/components/ssh/session/backend.hpp"
#include "quorvane/components/ssh/session/exec_config.hpp"
#include "quorvane/components/ssh/session/lifecycle_hook.hpp"
#include "quorvane/components/ssh/session/ssh_terminal_backend.hpp"
#include "quorvane/components/ssh/session/vault_credentials.hpp"
#include "quorvane/components/ssh/view/ssh_terminal_view.hpp"
#include "quorvane/components/tabs/open_failure.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/log.hpp"

namespace quorvane::components::ssh::view {

namespace {

constexpr std::string_view kTarget = "quorvane::components::ssh::view";
using services::vault::types::SshCompanionPromptPolicy;
using services::vault::types::SshHost;
using services::vault::types::VaultItem;

// The tab already showing this host, if any.
std::optional<tabs::TabId> ssh_tab_of(const tabs::TabManager& model, const quorvane_core::Uuid& host_id,
                                      ::ui::App& app) {
    for (const tabs::Tab& tab : model.tabs()) {
        if (auto ssh = tab.view.downcast<SshTerminalView>(); ssh && ssh->read(app).target.host_id == host_id) {
            return tab.id;
        }
    }
    return std::nullopt;
}

}  // namespace

void open_ssh_terminal_with(::ui::App& app, VaultItem<SshHost> host, bool focus_existing,
                            const SshTerminalSetupSource& setup_source) {
    namespace qssh = quorvane_core::ssh;
    const auto& items = services::vault::vault_items(app);
    auto credentials = session::resolve_auth_from_items(host.content, items.ssh_identities, items.ssh_keys);
    if (!credentials) {
        quorvane_core::log::log(quorvane_core::log::Level::error, kTarget, "Failed to resolve SSH auth for '{}': {}",
                                host.content.name, credentials.error().message());
        return;
    }
    const std::vector<qssh::KnownHost> known_hosts = session::known_hosts_from_items(items.ssh_known_hosts);

    const tabs::TabManagerHandle tabs_handle = tabs::TabExt::tab_manager(app);
    if (focus_existing) {
        if (auto existing = ssh_tab_of(tabs_handle.entity().read(app), host.id, app)) {
            tabs_handle.activate(*existing, app);
            return;
        }
    }

    const SshTerminalSetup setup = setup_source(app);
    const SshHostTarget target = SshHostTarget::from_host(host);
    auto [wake_tx, wake_rx] = ::ui::channel<std::monostate>();
    auto [status_tx, statuses] = qssh::make_queue<ConnectionStatus>();
    auto [closed_tx, closed_rx] = ::ui::channel<std::monostate>();
    auto [host_key_tx, host_key_rx] = qssh::make_queue<HostKeyDecision>();
    auto [companion_tx, companion_rx] = qssh::make_queue<CompanionDecision>();
    auto completion = std::make_shared<session::SshCompletionState>();

    // The view starts in Connecting before anything touches the network.
    status_tx.send(ConnectionStatus{ConnectionStatus::Connecting{}});

    const std::string user = credentials->user();
    auto config =
        session::core_exec_config(host.content.hostname, host.content.port, std::move(*credentials), known_hosts);
    config.cols = setup.size.columns;
    config.rows = setup.size.lines;
    config.pixel_width = session::pixel_size(setup.size.columns, setup.size.cell_width);
    config.pixel_height = session::pixel_size(setup.size.lines, setup.size.cell_height);
    auto hook = std::make_shared<session::UiSshLifecycleHook>(
        user, status_tx, std::move(companion_rx), completion,
        host.content.companion_prompt_policy == SshCompanionPromptPolicy::Never, setup.autocomplete_enabled);

    auto terminal = terminal_ui::runtime::Terminal::create_with_backend(
        setup.size, std::move(wake_tx), setup.runtime,
        [&](terminal_ui::runtime::TerminalBackendHost backend_host)
            -> quorvane_core::Result<std::unique_ptr<terminal_ui::runtime::TerminalBackend>> {
            // The session's and the backend's threads: a system out of threads must not take the program down.
            try {
                return std::make_unique<session::SshTerminalBackend>(session::SshBackend::connect(
                    std::move(config), hook, setup.spec_names, status_tx, completion, std::move(host_key_rx),
                    session::session_output_host(std::move(backend_host))));
            } catch (const std::system_error& error) {
                return quorvane_core::fail(
                    quorvane_core::Error::format("could not start the SSH session: {}", error.what()));
            }
        });
    if (!terminal) {
        tabs::report_open_failure(app, kTarget, kOpenSshTerminalFailedTitle, terminal.error());
        return;
    }
    // Only the pump and the hook report from here on.
    status_tx.reset();

    auto terminal_view =
        app.make_entity<terminal_ui::view::TerminalView>([&](::ui::Context<terminal_ui::view::TerminalView>& cx) {
            auto made = terminal_ui::view::TerminalView::finish_init(std::move(*terminal), std::move(wake_rx), cx);
            if (setup.finish_view) {
                setup.finish_view(made, cx);
            }
            if (setup.autocomplete_enabled && setup.completion_provider) {
                made.set_autocomplete_provider(setup.completion_provider);
            }
            made.set_on_exit([closed_tx = std::move(closed_tx)](::ui::App&) mutable {
                closed_tx.send(std::monostate{});
                closed_tx = ::ui::Sender<std::monostate>();
            });
            return made;
        });

    const tabs::TabIdCell tab_id = tabs::empty_tab_id_cell();
    auto view = app.make_entity<SshTerminalView>([&](::ui::Context<SshTerminalView>& cx) {
        SshTerminalView made =
            SshTerminalView::create(target, terminal_view, tab_id, std::move(statuses), std::move(closed_rx),
                                    std::move(host_key_tx), std::move(companion_tx), setup.autocomplete_enabled, cx);
        made.reconnect = [setup_source](::ui::App& a, VaultItem<SshHost> again) {
            open_ssh_terminal_with(a, std::move(again), true, setup_source);
        };
        return made;
    });
    *tab_id = tabs_handle.open(tabs::shared_string(host.content.name),
                               tabs::TabIcon::host(host.content.icon.value_or("server")), ::ui::AnyView(view), app);
}

}  // namespace quorvane::components::ssh::view
