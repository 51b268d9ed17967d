#include "quorvane/components/terminal/local_terminal.hpp"

#include "quorvane/components/ssh/view/ssh_terminal_view.hpp"
#include "quorvane/components/tab_bar/tab_menu.hpp"
#include "quorvane/components/tabs/open_failure.hpp"
#include "quorvane/components/terminal/ssh_terminal.hpp"
#include "quorvane/components/terminal/terminal_settings.hpp"
#include "quorvane/components/terminal/terminal_view_setup.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/fig_autocomplete/completion_provider.hpp"
#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/input/app_input.hpp"

namespace quorvane::components::terminal {

namespace {

namespace view = terminal_ui::view;
namespace runtime = terminal_ui::runtime;

}  // namespace

void open_terminal_tab(::ui::App& app) {
    const tabs::TabIdCell tab_id = tabs::empty_tab_id_cell();
    auto [wake_sender, wake] = ::ui::channel<std::monostate>();

    const services::app_settings::AppSettings settings = services::app_settings::current_settings(app);
    load_terminal_fonts(app, settings);
    runtime::TerminalRuntimeConfig config = terminal_runtime_config(app);
    const runtime::TerminalGeometry size = configured_terminal_size(app, settings);

    runtime::LocalShellOptions options;
    options.tab_title_prefix = "";  // the backend's own prefix
    options.shell_integration = true;
    auto terminal = runtime::Terminal::create(size, std::nullopt, std::move(wake_sender), std::move(options),
                                              std::move(config), std::nullopt);
    if (!terminal) {
        tabs::report_open_failure(app, "quorvane::components::terminal", kOpenTerminalFailedTitle, terminal.error());
        return;
    }

    const bool completion = settings.terminal.fig_autocomplete_enabled;
    ::ui::Entity<view::TerminalView> entity =
        app.make_entity<view::TerminalView>([&](::ui::Context<view::TerminalView>& cx) {
            view::TerminalView made = view::TerminalView::finish_init(std::move(*terminal), std::move(wake), cx);
            install_preference_providers(made);
            made.set_startup_fade_enabled(true);
            // Decided once: turning completion on later serves the terminals opened afterwards.
            if (completion) made.set_autocomplete_provider(services::fig_autocomplete::provider(cx));
            made = terminal_view(cx, std::move(made));
            made.set_on_exit([tab_id](::ui::App& a) { tabs::close_tab(tab_id, a); });
            return made;
        });

    *tab_id = tabs::TabExt::tab_manager(app).open(tabs::shared_string(kLocalTerminalTitle),
                                                  tabs::TabIcon::named(kLocalTerminalIcon), ::ui::AnyView(entity), app);
}

std::optional<::ui::Entity<view::TerminalView>> active_terminal_view(::ui::App& app) {
    if (!tabs::has_tab_manager(app)) return std::nullopt;
    const tabs::TabManager& model = tabs::TabExt::tab_manager(app).entity().read(app);
    const tabs::Tab* active = model.active_tab();
    if (!active) return std::nullopt;
    if (auto local = active->view.downcast<view::TerminalView>()) return local;
    // A session's terminal only while its shell runs: nothing is typed into a session still connecting, failed or
    // ended.
    if (auto ssh = active->view.downcast<ssh::view::SshTerminalView>()) return ssh->read(app).ready_terminal();
    return std::nullopt;
}

void send_text_to_active_terminal(::ui::App& app, std::string_view text, bool run) {
    std::optional<::ui::Entity<view::TerminalView>> terminal = active_terminal_view(app);
    if (!terminal) return;
    terminal->update(app, [&](view::TerminalView& v, ::ui::Context<view::TerminalView>& cx) {
        if (run)
            v.run_text(text, cx);
        else
            v.paste_text(text, cx);
    });
}

void register_terminal_tab_actions(::ui::App& app) {
    namespace keys = services::keybindings;
    // Before a main shell exists (the sign-in screen) there is no model: the keys do nothing then.
    ::ui::on_app_action<keys::OpenLocalTerminal>(app, [](const keys::OpenLocalTerminal&, ::ui::App& a) {
        if (tabs::has_tab_manager(a)) open_terminal_tab(a);
    });
    ::ui::on_app_action<keys::NextTab>(app, [](const keys::NextTab&, ::ui::App& a) {
        if (tabs::has_tab_manager(a)) tabs::TabExt::tab_manager(a).activate_next(a);
    });
    ::ui::on_app_action<keys::PrevTab>(app, [](const keys::PrevTab&, ::ui::App& a) {
        if (tabs::has_tab_manager(a)) tabs::TabExt::tab_manager(a).activate_previous(a);
    });
    ::ui::on_app_action<keys::CloseTab>(app, [](const keys::CloseTab&, ::ui::App& a) {
        if (tabs::has_tab_manager(a)) tabs::TabExt::tab_manager(a).close_active(a);
    });

    // "Duplicate Tab": a local shell gets a fresh shell (nothing of the old one is copied); an SSH tab gets a new
    // session to the same vault host, in a tab of its own even though one shows that host already.
    tab_bar::register_tab_duplicator(
        [](const ::ui::AnyView& content, ::ui::App& a) {
            if (!content.downcast<view::TerminalView>()) return false;
            open_terminal_tab(a);
            return true;
        },
        app);
    tab_bar::register_tab_duplicator(
        [](const ::ui::AnyView& content, ::ui::App& a) {
            auto ssh = content.downcast<ssh::view::SshTerminalView>();
            if (!ssh) return false;
            const quorvane_core::Uuid host_id = ssh->read(a).target.host_id;
            // A host deleted from the vault since the tab opened is not opened again.
            const auto* items = a.try_global<services::vault::VaultItems>();
            if (!items) return true;
            for (const auto& host : items->ssh_hosts) {
                if (host.id == host_id) {
                    open_ssh_terminal(a, host, false);
                    break;
                }
            }
            return true;
        },
        app);
}

}  // namespace quorvane::components::terminal
