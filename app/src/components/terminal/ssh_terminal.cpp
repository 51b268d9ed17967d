#include "quorvane/components/terminal/ssh_terminal.hpp"

#include <utility>

#include "quorvane/components/terminal/terminal_settings.hpp"
#include "quorvane/components/terminal/terminal_view_setup.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/fig_autocomplete/completion_provider.hpp"
#include "quorvane/services/fig_autocomplete/paths.hpp"

namespace quorvane::components::terminal {

ssh::view::SshTerminalSetup ssh_terminal_setup(::ui::App& app) {
    const services::app_settings::AppSettings settings = services::app_settings::current_settings(app);
    load_terminal_fonts(app, settings);

    ssh::view::SshTerminalSetup setup;
    setup.size = configured_terminal_size(app, settings);
    // A remote session has no local shell to override: of the local configuration only the history, the word
    // characters and the colour answers apply.
    const terminal_ui::runtime::TerminalRuntimeConfig local = terminal_runtime_config(app);
    setup.runtime.scrollback_lines = local.scrollback_lines;
    setup.runtime.word_characters = local.word_characters;
    setup.runtime.query_colors = local.query_colors;
    // Decided once per tab: turning completion on later serves the tabs opened afterwards.
    setup.autocomplete_enabled = settings.terminal.fig_autocomplete_enabled;
    if (setup.autocomplete_enabled) setup.completion_provider = services::fig_autocomplete::provider(app);
    // Listed whether completion is on or not: the session's discovery asks the host which of them it has.
    setup.spec_names = services::fig_autocomplete::list_spec_names(
        services::fig_autocomplete::resolve_fig_autocomplete_paths().spec_directory);
    setup.finish_view = [](terminal_ui::view::TerminalView& view, ::ui::App& a) {
        install_preference_providers(view);
        view = terminal_view(a, std::move(view));
    };
    return setup;
}

void open_ssh_terminal(::ui::App& app, services::vault::types::VaultItem<services::vault::types::SshHost> host,
                       bool focus_existing) {
    ssh::view::open_ssh_terminal_with(app, std::move(host), focus_existing, ssh_terminal_setup);
}

}  // namespace quorvane::components::terminal
