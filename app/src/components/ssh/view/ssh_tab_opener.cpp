/*
 * Turns a vault host into a running session, either in a new tab or in a tab whose session is
 * over. Both ways go through prepare_session, which resolves the login and the jump hosts, makes
 * the queues and returns a backend factory together with the view's ends of those queues. A
 * Terminal then takes the factory, and the SSH view takes the queue ends. A new view also gets a
 * reconnect callback that holds the setup source, which is how a later click comes back here for
 * the same tab.
 */
#include "quorvane/components/ssh/view/ssh_tab_opener.hpp"

#include <memory>
#include <utility>

#include "quorvane/components/ssh/session/backend.hpp"
#include "quorvane/components/ssh/session/exec_config.hpp"
#include "quorvane/components/ssh/session/host_route.hpp"
#include "quorvane/components/ssh/session/lifecycle_hook.hpp"
#include "quorvane/components/ssh/session/vault_credentials.hpp"
#include "quorvane/components/ssh/view/ssh_terminal_view.hpp"
#include "quorvane/components/tabs/open_failure.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/ssh/agent.hpp"

namespace quorvane::components::ssh::view {

namespace {

constexpr std::string_view kTarget = "quorvane::components::ssh::view";
using services::vault::types::SshCompanionPromptPolicy;
using services::vault::types::SshHost;
using services::vault::types::VaultItem;

// The tab already showing this host, if any.
std::optional<tabs::TabId> ssh_tab_of(const tabs::TabManager& model, const quorvane_core::Uuid& host_id,
                                      ::ui::App& app) {
    // The downcast gives nothing for a tab that holds another kind of view, so such tabs drop out
    // before the host id is compared. The first match in tab order wins.
    for (const tabs::Tab& tab : model.tabs()) {
        if (auto ssh = tab.view.downcast<SshTerminalView>(); ssh && ssh->read(app).target.host_id == host_id) {
            return tab.id;
        }
    }
    return std::nullopt;
}

}  // namespace

namespace {

// One session of a tab: what its backend is made from, and the view's ends of its queues.
struct SessionStart {
    // Good for one call: running it moves the config, the status sender and the host key receiver
    // out of its captures.
    terminal_ui::runtime::Terminal::HostBackendFactory factory;
    SshTerminalView::Statuses statuses;
    ::ui::Sender<std::monostate> closed_tx;
    SshTerminalView::ClosedReceiver closed_rx;
    // The two decision senders carry the user's answers back: this one to the backend, the
    // companion one to the lifecycle hook.
    quorvane_core::ssh::QueueSender<HostKeyDecision> host_key_tx;
    quorvane_core::ssh::QueueSender<CompanionDecision> companion_tx;
    std::vector<quorvane_core::ssh::ForwardRule> forwards;
};

// Resolves the host's login and prepares its session; none (logged) when the login does not resolve.
std::optional<SessionStart> prepare_session(::ui::App& app, const VaultItem<SshHost>& host,
                                            const SshTerminalSetup& setup) {
    namespace qssh = quorvane_core::ssh;
    const auto& items = services::vault::vault_items(app);
    // The login comes first, before any queue exists, so a failure has nothing to undo. It is
    // logged without a toast, unlike a jump host that does not resolve, which goes through
    // report_open_failure.
    auto credentials = session::resolve_auth_from_items(host.content, items.ssh_identities, items.ssh_keys);
    if (!credentials) {
        quorvane_core::log::log(quorvane_core::log::Level::error, kTarget, "Failed to resolve SSH auth for '{}': {}",
                                host.content.name, credentials.error().message());
        return std::nullopt;
    }
    const std::vector<qssh::KnownHost> known_hosts = session::known_hosts_from_items(items.ssh_known_hosts);
    const session::HostRoute route = session::host_route(host);
    auto jump_hosts = session::resolve_jump_hosts(host, items.ssh_hosts, items.ssh_identities, items.ssh_keys);
    if (!jump_hosts) {
        tabs::report_open_failure(app, kTarget, kOpenSshTerminalFailedTitle, jump_hosts.error());
        return std::nullopt;
    }

    // Statuses and the closed signal run towards the view; host key and companion decisions run
    // from the view to the session.
    auto [status_tx, statuses] = qssh::make_queue<ConnectionStatus>();
    auto [closed_tx, closed_rx] = ::ui::channel<std::monostate>();
    auto [host_key_tx, host_key_rx] = qssh::make_queue<HostKeyDecision>();
    auto [companion_tx, companion_rx] = qssh::make_queue<CompanionDecision>();
    auto completion = std::make_shared<session::SshCompletionState>();

    // The view starts in Connecting before anything touches the network.
    status_tx.send(ConnectionStatus{ConnectionStatus::Connecting{}});

    // Copied before the credentials are moved into the config just below; the hook still needs the
    // name after that.
    const std::string user = credentials->user();
    auto config =
        session::core_exec_config(host.content.hostname, host.content.port, std::move(*credentials), known_hosts);
    config.cols = setup.size.columns;
    config.rows = setup.size.lines;
    config.pixel_width = session::pixel_size(setup.size.columns, setup.size.cell_width);
    config.pixel_height = session::pixel_size(setup.size.lines, setup.size.cell_height);
    config.jump_hosts = std::move(*jump_hosts);
    config.forwards = route.forwards;
    // The agent goes along only when the host asks for it (the session offers it to a verified server only).
    config.forward_agent = route.forward_agent;
    // The environment is asked for the agent's socket only for a host that forwards its agent; for
    // other hosts the field keeps its default.
    if (route.forward_agent) {
        config.agent_socket = qssh::agent_socket_from_environment();
    }
    // The hook takes a copy of the status sender, so it has to be made before the factory moves
    // the original away. The companion receiver goes to the hook alone.
    auto hook = std::make_shared<session::UiSshLifecycleHook>(
        user, status_tx, std::move(companion_rx), completion,
        host.content.companion_prompt_policy == SshCompanionPromptPolicy::Never, setup.autocomplete_enabled);

    SessionStart start{{},
                       std::move(statuses),
                       std::move(closed_tx),
                       std::move(closed_rx),
                       std::move(host_key_tx),
                       std::move(companion_tx),
                       route.forwards};
    // Only the backend's prompts and the hook report once the backend is made.
    start.factory = [config = std::make_shared<qssh::SessionConfig>(std::move(config)), hook,
                     spec_names = setup.spec_names, status_tx = std::move(status_tx), completion,
                     host_key_rx =
                         std::move(host_key_rx)](terminal_ui::runtime::TerminalBackendHost backend_host) mutable
        -> quorvane_core::Result<std::unique_ptr<terminal_ui::runtime::TerminalBackend>> {
        // Leaves an empty sender behind, so a factory that is kept after its call does not hold
        // the status queue open. The view's status pump learns of the end only when the last
        // sender is gone.
        return session::connect_ssh_backend(std::move(*config), hook, spec_names, std::exchange(status_tx, {}),
                                            completion, std::move(host_key_rx), std::move(backend_host));
    };
    return start;
}

// The terminal view's end of a session: its exit wakes the SSH view's closed watcher.
void watch_exit(terminal_ui::view::TerminalView& view, ::ui::Sender<std::monostate> closed_tx) {
    // The sender is dropped right after its one signal, so the stored callback no longer keeps the
    // channel open. A callback destroyed without having run takes its sender along, and the view's
    // watcher then wakes without a value and does nothing.
    view.set_on_exit([closed_tx = std::move(closed_tx)](::ui::App&) mutable {
        closed_tx.send(std::monostate{});
        closed_tx = ::ui::Sender<std::monostate>();
    });
}

// Connects the host again in the tab of `weak`, below what its terminal shows.
void reconnect_in_place(::ui::App& app, const ::ui::WeakEntity<SshTerminalView>& weak, const VaultItem<SshHost>& host,
                        const SshTerminalSetupSource& setup_source) {
    auto view = weak.upgrade();
    if (!view) return;
    auto start = prepare_session(app, host, setup_source(app));
    // Nothing of the view has been touched yet, so a login that does not resolve leaves the ended
    // bar or the failed card standing, with its Reconnect button.
    if (!start) return;
    const ::ui::Entity<terminal_ui::view::TerminalView> terminal = view->read(app).terminal;
    quorvane_core::Result<void> replaced;
    terminal.update(app,
                    [&](terminal_ui::view::TerminalView& made, ::ui::Context<terminal_ui::view::TerminalView>& cx) {
                        // The divider line is written faint (SGR 2) and the attributes are reset
                        // after it (SGR 0). The Terminal itself stays and just its backend
                        // changes, which is what keeps the earlier output above the line.
                        replaced = made.terminal().replace_backend(
                            std::move(start->factory), "\x1b[2m\u2500\u2500 reconnected \u2500\u2500\x1b[0m");
                        // The previous callback's sender belonged to the old session's channel;
                        // the new session needs its own, paired with the receiver that
                        // attach_session gets below.
                        watch_exit(made, std::move(start->closed_tx));
                        cx.notify();
                    });
    if (!replaced) {
        tabs::report_open_failure(app, kTarget, kOpenSshTerminalFailedTitle, replaced.error());
        return;
    }
    // Attached only after the backend was replaced, so a failed start does not reset the view.
    // Statuses sent in the meantime wait in the queue, with the Connecting from prepare_session
    // first.
    view->update(app, [&](SshTerminalView& ssh, ::ui::Context<SshTerminalView>& cx) {
        ssh.attach_session(std::move(start->statuses), std::move(start->closed_rx), std::move(start->host_key_tx),
                           std::move(start->companion_tx), cx);
    });
}

}  // namespace

void open_ssh_terminal_with(::ui::App& app, VaultItem<SshHost> host, bool focus_existing,
                            const SshTerminalSetupSource& setup_source) {
    const tabs::TabManagerHandle tabs_handle = tabs::TabExt::tab_manager(app);
    const SshTerminalSetup setup = setup_source(app);
    auto start = prepare_session(app, host, setup);
    if (!start) return;
    // Looked up after prepare_session, so a host whose login does not resolve is not brought to
    // the front either. On a match the prepared session is simply dropped: its factory has not
    // run, so no backend was made.
    if (focus_existing) {
        if (auto existing = ssh_tab_of(tabs_handle.entity().read(app), host.id, app)) {
            tabs_handle.activate(*existing, app);
            return;
        }
    }

    const SshHostTarget target = SshHostTarget::from_host(host);
    auto [wake_tx, wake_rx] = ::ui::channel<std::monostate>();
    auto terminal = terminal_ui::runtime::Terminal::create_with_backend(setup.size, std::move(wake_tx), setup.runtime,
                                                                        std::move(start->factory));
    // The terminal is made before either view and the tab, so a failure here returns with nothing
    // opened.
    if (!terminal) {
        tabs::report_open_failure(app, kTarget, kOpenSshTerminalFailedTitle, terminal.error());
        return;
    }

    auto terminal_view =
        app.make_entity<terminal_ui::view::TerminalView>([&](::ui::Context<terminal_ui::view::TerminalView>& cx) {
            auto made = terminal_ui::view::TerminalView::finish_init(std::move(*terminal), std::move(wake_rx), cx);
            if (setup.finish_view) {
                setup.finish_view(made, cx);
            }
            if (setup.autocomplete_enabled && setup.completion_provider) {
                made.set_autocomplete_provider(setup.completion_provider);
            }
            watch_exit(made, std::move(start->closed_tx));
            return made;
        });

    // The view has to exist before its tab, but the id comes from opening the tab. Both share this
    // cell: it is empty while the view is built and filled by the assignment at the end.
    const tabs::TabIdCell tab_id = tabs::empty_tab_id_cell();
    auto view = app.make_entity<SshTerminalView>([&](::ui::Context<SshTerminalView>& cx) {
        SshTerminalView made = SshTerminalView::create(target, terminal_view, tab_id, std::move(start->statuses),
                                                       std::move(start->closed_rx), std::move(start->host_key_tx),
                                                       std::move(start->companion_tx), setup.autocomplete_enabled, cx);
        // The rows are added once and stay for the view's life; attach_session resets their state
        // on a reconnect but keeps the rules. State 0 reads as "starting", and bound port 0 makes
        // the label fall back to the rule's own port.
        for (const auto& rule : start->forwards) {
            made.forwards.push_back(SshTerminalView::ForwardRow{rule, 0, {}, 0});
        }
        made.reconnect = [setup_source](::ui::App& a, ::ui::WeakEntity<SshTerminalView> self,
                                        VaultItem<SshHost> again) { reconnect_in_place(a, self, again, setup_source); };
        return made;
    });
    *tab_id = tabs_handle.open(tabs::shared_string(host.content.name),
                               tabs::TabIcon::host(host.content.icon.value_or("server")), ::ui::AnyView(view), app);
}

}  // namespace quorvane::components::ssh::view
