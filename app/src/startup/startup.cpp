#include "quorvane/startup/startup.hpp"

#include <filesystem>
#include <optional>

#include "quorvane/components/terminal/local_terminal.hpp"
#include "quorvane/components/ui/toast.hpp"
#include "quorvane/screens/app/app_route.hpp"
#include "quorvane/screens/app/cmdk.hpp"
#include "quorvane/screens/app/main_shell.hpp"
#include "quorvane/screens/app/root.hpp"
#include "quorvane/services/actions/handlers.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/auto_update/auto_updater.hpp"
#include "quorvane/services/auto_update/build_constants.hpp"
#include "quorvane/services/auto_update/development_switches.hpp"
#include "quorvane/services/auto_update/package_install.hpp"
#include "quorvane/services/auto_update/relaunch.hpp"
#include "quorvane/services/avatar_cache/avatar_cache.hpp"
#include "quorvane/services/device_privacy/clipboard.hpp"
#include "quorvane/services/device_privacy/lock_watcher.hpp"
#include "quorvane/services/device_privacy/state.hpp"
#include "quorvane/services/fig_autocomplete/completion_provider.hpp"
#include "quorvane/services/fonts/fonts.hpp"
#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane/services/keymap/global_keybindings.hpp"
#include "quorvane/services/logs/logs.hpp"
#include "quorvane/services/vault/sync/profile.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/http_client/network_http_client.hpp"
#include "quorvane/startup/window_placement.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/cmdk/cmdk.hpp"
#include "ui_primitives/icon/icon.hpp"
#include "ui_primitives/toast/toast_layer.hpp"
#include "ui_primitives/tooltip/tooltip_overlay.hpp"

namespace quorvane::startup {
namespace {

namespace router = ui_primitives::router;
using screens::app::AppRoute;

// The privacy service's clipboard is the platform's: secrets carry the hint that keeps them out of clipboard
// managers' histories.
class PlatformClipboard final : public services::device_privacy::Clipboard {
public:
    explicit PlatformClipboard(ui::Platform& platform) : platform_(platform) {}
    std::optional<std::string> read_text() override {
        std::optional<ui::ClipboardItem> item = platform_.read_from_clipboard();
        if (!item) return std::nullopt;
        return std::move(item->text);
    }
    void write_text(std::string_view text, bool secret) override {
        platform_.write_to_clipboard(ui::ClipboardItem{std::string(text), secret});
    }

private:
    ui::Platform& platform_;
};

// The whole chain of causes: the outermost message alone ("open ...") would leave out why it failed.
std::unexpected<StartupFailure> failure(std::string reason, const quorvane_core::Error& error) {
    return std::unexpected(StartupFailure{std::move(reason), error.chain_text()});
}

// The HTTP library is opened once the window's first frame is shown: opened beside the toolkit's start-up it holds
// the dynamic loader the toolkit's plugins and threads wait for, and nothing before the first frame needs it. A frame
// the server did not show (the window not exposed yet) waits for the next, a few times at most: a window that stays
// hidden must not be redrawn on and on for this.
void begin_network_library_after_first_frame(ui::Window& window, int frames_left = 8) {
    window.on_next_frame([frames_left](ui::Window& drawn, ui::App&) {
        if (drawn.has_shown_frame() || frames_left == 0) {
            shared::http_client::begin_opening_network_library();
        } else {
            begin_network_library_after_first_frame(drawn, frames_left - 1);
        }
    });
}

}  // namespace

ui::WindowOptions main_window_options() {
    ui::WindowOptions options;
    options.bounds = {{0, 0}, {800, 630}};
    options.minimum_size = {550, 350};
    options.title = "Quorvane";
    options.app_id = "com.brackmoor.quorvane";
    options.client_side_decorations = true;
    options.app_resize_edges = true;  // the root view's frame owns the resize zones
    return options;
}

EarlyStart EarlyStart::begin(std::filesystem::path data_dir) {
    EarlyStart early;
    early.database_ = std::async(
        std::launch::async, [directory = std::move(data_dir)] { return shared::db::open_app_database(directory); });
    return early;
}

std::optional<shared::db::Result<shared::db::AppDatabase>> EarlyStart::take_database() {
    if (!database_.valid()) return std::nullopt;
    return database_.get();
}

std::expected<std::shared_ptr<ui::Window>, StartupFailure> start(ui::App& app, ui::Platform& platform,
                                                                 EarlyStart early) {
    ui::install_windows(app, platform);

    // 1. The HTTP client every request goes through.
    const bool development = services::auto_update::build_constants().development_build;
    auto client = shared::http_client::NetworkHttpClient::with_user_agent(
        std::string(shared::http_client::kUserAgent),
        services::auto_update::development_switch(kApiBaseVariable, development));
    if (!client) return failure("HTTP client", client.error());
    app.set_global(shared::http_client::HttpClientHandle{*client});

    // 2. The local database, opened ahead when the caller began it.
    if (auto opened = early.take_database()) {
        if (!*opened) return failure("database initialization", opened->error());
        app.set_global<shared::db::AppDatabase>(std::move(**opened));
    } else if (auto database = shared::db::initialize_app_database(app); !database) {
        return failure("database initialization", database.error());
    }

    // 3.-6. Icons, fonts, preferences, device privacy.
    ui_primitives::icon::set_icon_root("icons");
    services::fonts::initialize(app);
    if (!app.has_global<services::app_settings::AppSettingsState>()) {
        services::app_settings::install_default_app_settings(app);
    }
    if (!app.has_global<services::device_privacy::DevicePrivacyState>()) services::device_privacy::initialize(app);
    services::device_privacy::install_clipboard(app, std::make_shared<PlatformClipboard>(platform));
    services::device_privacy::start_privacy_lock_watcher(app);
    // An account's new or dropped avatar, reported by sign-in, sync and the server's events, reaches the cache on
    // disk; without this hook every start would fetch the pictures again and none would show offline.
    app.set_global(services::vault::sync::AvatarCacheHook{&services::avatar_cache::handle_avatar_url_change});

    // 7. The interface, terminal and symbol fonts of the preferences.
    const services::app_settings::AppSettings settings = services::app_settings::current_settings(app);
    if (auto fonts = services::app_settings::load_document_fonts(app, settings); !fonts) {
        return failure("failed to load initial fonts", fonts.error());
    }

    // 8. The theme for the desktop's appearance.
    services::app_settings::apply_theme_settings_for_appearance(app, platform.appearance());

    // 9.-11. The updater and its check action, completion. A program the package manager installed is updated by
    // it alone: no updater, so nothing is checked, downloaded or written among the package's files. Otherwise the
    // bundle we run from is found now, before an update can exchange it under the running program; a program not
    // run from a bundle (a build tree) installs none.
    if (services::auto_update::installed_by_package_manager()) {
        app.set_global(services::auto_update::PackageManagedUpdates{});
        QLOG_INFO("quorvane::startup", "updates come from the package manager that installed the program");
    } else {
        if (auto bundle = services::auto_update::locate_running_bundle()) {
            app.set_global(services::auto_update::RunningBundle{*bundle});
        } else {
            QLOG_INFO("quorvane::startup", "updates cannot be installed: {}", bundle.error());
        }
        // The hourly check asks the preferences each cycle, so "Allow Auto Updates" holds from the next cycle on when
        // the user flips it. The choice lives in the vault: until an unlock has read it no cycle checks, and the
        // check the start skipped runs when an unlock finds it on.
        app.set_global(services::auto_update::AutoUpdatePreference{&services::app_settings::known_allow_auto_updates});
        services::auto_update::install_auto_updater(app, services::auto_update::UpdaterSettings::from_build());
        app.observe_global<services::app_settings::AppSettingsState>(&services::auto_update::preference_changed)
            .detach();
    }
    services::actions::register_check_for_updates_handler(app);
    services::fig_autocomplete::install_fig_autocomplete_service(app);

    // 12.-15. Commands, their handlers and every key binding.
    services::keymap::install_keymap(app);
    services::actions::register_action_handlers(app);
    components::terminal::register_terminal_tab_actions(app);
    screens::app::register_main_shell_actions(app);
    screens::app::register_cmdk_page_actions(app);
    ui_primitives::cmdk::CmdkBinding::bind_cmdk(app);
    services::keymap::apply_global_keybindings(app);

    // 16.-17. The window, where the last run left it, and its root view.
    ui::WindowOptions options = main_window_options();
    const std::optional<std::filesystem::path> placement_file = window_placement_file();
    if (placement_file) options.placement = read_window_placement(*placement_file, options.minimum_size);
    std::optional<ui::Entity<screens::app::Root>> root;
    auto window = ui::open_window(app, options, [root](ui::Window& w, ui::App& a) mutable {
        if (!root) {
            w.activate();
            ui_primitives::tooltip::init_overlay(a);
            ui_primitives::toast::init_toasts(a);
            components::ui::install_app_toast_layer(a);
            // Minimising the window locks the accounts when the device setting says so.
            a.update_global<services::device_privacy::DevicePrivacyState>(
                [&w](services::device_privacy::DevicePrivacyState& state) {
                    state.minimise_report = services::device_privacy::report_minimising(w);
                });
            auto app_router = a.make_entity<router::Router<AppRoute>>(
                [](auto&) { return router::Router<AppRoute>(AppRoute::AuthShell); });
            router::install_global_router(app_router, a);
            root = a.make_entity<screens::app::Root>(
                [&w](ui::Context<screens::app::Root>& cx) { return screens::app::Root::create(w, cx); });
        }
        return ui::AnyElement(ui::view(*root));
    });
    if (!window) return std::unexpected(StartupFailure{"window", "the platform opened no window"});
    begin_network_library_after_first_frame(*window);
    if (placement_file) {
        // Kept when the program quits, whichever way (the window closed, a termination signal).
        app.on_quit([weak = std::weak_ptr<ui::Window>(window), file = *placement_file](ui::App&) {
               const auto shown = weak.lock();
               const auto placement = shown ? shown->platform_window().placement() : std::nullopt;
               if (!placement) return;
               if (auto written = write_window_placement(file, *placement); !written) {
                   QLOG_WARN("quorvane::startup", "the window's placement is not kept: {}", written.error().message());
               }
           })
            .detach();
    }
    return window;
}

bool show_startup_failure(ui::App& app, const StartupFailure& failure) {
    ui::WindowOptions options;
    options.bounds = {{0, 0}, {560, 260}};
    options.minimum_size = {360, 200};
    options.title = "Quorvane could not start";
    options.app_id = "com.brackmoor.quorvane";
    options.client_side_decorations = false;  // the desktop's frame: nothing of the program's own look is loaded
    services::fonts::initialize(app);
    std::string log_line = "Details are in the log";
    if (auto logs = services::logs::logs_dir()) {
        log_line += ": " + (*logs / quorvane_core::log::kLogFileName).string();
    }
    auto window = ui::open_window(app, options, [failure, log_line](ui::Window& w, ui::App&) {
        const bool dark = w.appearance() == ui::Appearance::dark;
        const ui::Hsla text = dark ? ui::Hsla{0, 0, 0.92f, 1} : ui::Hsla{0, 0, 0.1f, 1};
        const ui::Hsla muted = dark ? ui::Hsla{0, 0, 0.7f, 1} : ui::Hsla{0, 0, 0.35f, 1};
        return ui::AnyElement(
            ui::div()
                .id("startup-failure")
                .size_full()
                .flex()
                .flex_col()
                .gap(ui::rems(0.75f))
                .padding(ui::rems(1.25f))
                .bg(dark ? ui::Hsla{0, 0, 0.12f, 1} : ui::Hsla{0, 0, 1, 1})
                .text_color(text)
                .child(ui::div().font_weight(ui::FontWeight::semibold()).child(ui::text("Quorvane could not start")))
                .child(ui::div()
                           .id("startup-failure-message")
                           .text_size(ui::rems(0.875f))
                           .child(ui::text(failure.message())))
                .child(ui::div().text_size(ui::rems(0.8125f)).text_color(muted).child(ui::text(log_line)))
                .child(ui::div().flex_1())
                .child(ui::div().flex().flex_row().justify_end().child(
                    ui_primitives::button::Button::keyed(ui::ElementId("startup-failure-close"))
                        .padding_x(ui::rems(1))
                        .padding_y(ui::rems(0.375f))
                        .border(1)
                        .border_color(muted)
                        .rounded(ui::rems(0.375f))
                        .child(ui::AnyElement(ui::text("Close")))
                        .on_click(
                            [](const ui::ClickEvent&, ui::Window& window, ui::App&) { window.close_window(); }))));
    });
    return window != nullptr;
}

}  // namespace quorvane::startup
