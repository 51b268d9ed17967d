/*
 * Opens a vault host's SSH tab by handing the opener a callback that assembles the terminal setup
 * from the current settings.
 */
#include "quorvane/screens/app/ssh_terminal.hpp"

#include <utility>

#include "quorvane/components/ssh/view/ssh_tab_opener.hpp"
#include "quorvane/components/terminal/terminal_settings.hpp"
#include "quorvane/components/terminal/terminal_view_setup.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/fig_autocomplete/completion_provider.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::app {

void open_ssh_terminal(ui::App& app, services::vault::types::VaultItem<services::vault::types::SshHost> host,
                       bool focus_existing) {
    components::ssh::view::open_ssh_terminal_with(app, std::move(host), focus_existing, [](ui::App& a) {
        namespace terminal = components::terminal;
        // Settings are read when the callback runs, not when the tab is requested, so the setup
        // uses the values of that moment.
        const services::app_settings::AppSettings& settings = services::app_settings::current_settings(a);
        components::ssh::view::SshTerminalSetup setup;
        setup.size = terminal::configured_terminal_size(a, settings);
        setup.runtime = terminal::terminal_runtime_config(a);
        setup.autocomplete_enabled = settings.terminal.fig_autocomplete_enabled;
        // The completion provider is fetched only when completion is on; otherwise the field keeps
        // its default.
        if (setup.autocomplete_enabled) setup.completion_provider = services::fig_autocomplete::provider(a);
        // Runs on the view itself: the preference providers are installed first, then the view is
        // moved through `terminal_view` and its result is put back in place.
        setup.finish_view = [](terminal_ui::view::TerminalView& view, ui::App& app2) {
            terminal::install_preference_providers(view);
            view = terminal::terminal_view(app2, std::move(view));
        };
        return setup;
    });
}

}  // namespace quorvane::screens::app
