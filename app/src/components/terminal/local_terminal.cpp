#include "quorvane/components/terminal/local_terminal.hpp"

#include "quorvane/components/terminal/terminal_settings.hpp"
#include "quorvane/components/terminal/terminal_view_setup.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/fig_autocomplete/completion_provider.hpp"
#include "quorvane/services/fonts/fonts.hpp"
#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/input/app_input.hpp"

namespace quorvane::components::terminal {

namespace {

namespace view = terminal_ui::view;
namespace runtime = terminal_ui::runtime;

// The terminal font, and the symbol font only once the terminal font is there; a failure is logged and the tab
// opens anyway (the view falls back to other fonts).
void load_terminal_fonts(ui::App& app, const services::app_settings::AppSettings& settings) {
    const std::string& family = settings.terminal.font_family;
    auto loaded = services::fonts::ensure_family_loaded(app, family);
    if (loaded) loaded = services::fonts::ensure_family_loaded(app, services::fonts::kSymbolsFontFamily);
    if (!loaded)
        QLOG_ERROR("quorvane::components::terminal", "Failed to load terminal font '{}': {}", family,
                   loaded.error().chain_text());
}

void report_start_failure(ui::App& app, const quorvane_core::Error& error) {
    QLOG_ERROR("quorvane::components::terminal", "failed to start a local terminal: {}", error.chain_text());
    services::toasts::AppToast toast;
    toast.kind = services::toasts::ToastKind::Error;
    toast.title = std::string(kOpenTerminalFailedTitle);
    toast.description = error.message();
    (void)services::toasts::push_toast(app, std::move(toast));
}

}  // namespace

void open_terminal_tab(ui::App& app) {
    TabIdCell tab_id = std::make_shared<std::optional<tabs::TabId>>();
    auto [wake_sender, wake] = ui::channel<std::monostate>();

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
        report_start_failure(app, terminal.error());
        return;
    }

    const bool completion = settings.terminal.fig_autocomplete_enabled;
    ui::Entity<view::TerminalView> entity =
        app.make_entity<view::TerminalView>([&](ui::Context<view::TerminalView>& cx) {
            view::TerminalView made = view::TerminalView::finish_init(std::move(*terminal), std::move(wake), cx);
            install_preference_providers(made);
            made.set_startup_fade_enabled(true);
            // Decided once: turning completion on later serves the terminals opened afterwards.
            if (completion) made.set_autocomplete_provider(services::fig_autocomplete::provider(cx));
            made = terminal_view(cx, std::move(made));
            made.set_on_exit([tab_id](ui::App& a) {
                if (*tab_id && a.has_global<tabs::TabManagerGlobal>()) tabs::TabExt::tab_manager(a).close(**tab_id, a);
            });
            return made;
        });

    *tab_id = tabs::TabExt::tab_manager(app).open(tabs::shared_string(kLocalTerminalTitle),
                                                  tabs::TabIcon::named(kLocalTerminalIcon), ui::AnyView(entity), app);
}

std::optional<ui::Entity<view::TerminalView>> active_terminal_view(ui::App& app) {
    if (!app.has_global<tabs::TabManagerGlobal>()) return std::nullopt;
    const tabs::TabManager& model = app.global<tabs::TabManagerGlobal>().entity.read(app);
    const tabs::Tab* active = model.active_tab();
    if (!active) return std::nullopt;
    return active->view.downcast<view::TerminalView>();
}

void send_text_to_active_terminal(ui::App& app, std::string_view text, bool run) {
    std::optional<ui::Entity<view::TerminalView>> terminal = active_terminal_view(app);
    if (!terminal) return;
    terminal->update(app, [&](view::TerminalView& v, ui::Context<view::TerminalView>& cx) {
        if (run)
            v.run_text(text, cx);
        else
            v.paste_text(text, cx);
    });
}

void register_terminal_tab_actions(ui::App& app) {
    ui::on_app_action<services::keybindings::OpenLocalTerminal>(
        app, [](const services::keybindings::OpenLocalTerminal&, ui::App& a) {
            if (a.has_global<tabs::TabManagerGlobal>()) open_terminal_tab(a);
        });
}

}  // namespace quorvane::components::terminal
