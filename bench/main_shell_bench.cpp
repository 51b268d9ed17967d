// A frame of the main shell while the settings overlay fades in, half way (both layers are laid out and drawn: the
// title bar, the vault page and the palette under the overlay's header and settings page), at 1280 x 800, and the
// same frame rasterised. Such frames run at every animation frame of the 200 ms fade.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <memory>

#include "bench_support.hpp"
#include "quorvane/screens/app/main_shell.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/keymap/global_keybindings.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_testing/files.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/toast/toast_layer.hpp"
#include "ui_primitives/tooltip/tooltip_overlay.hpp"

namespace {

namespace app_screens = quorvane::screens::app;
namespace router = ui_primitives::router;
namespace vault = quorvane::services::vault;

struct SignedOut {
    ui::AnyElement render(ui::Window&, ui::Context<SignedOut>&) { return ui::AnyElement(ui::div()); }
};

struct ShellBench {
    ShellBench() {
        bench_support::ensure_gui_application();
        (void)platform.text_system().add_font(
            quorvane_testing::read_file("/usr/share/fonts/opentype/inter/Inter-Regular.otf"));
        platform.set_asset_source(std::make_unique<quorvane::shared::assets::Assets>());
        ui::App& app = test.app();
        ui::install_windows(app, platform);
        app.set_global(quorvane::theme::AppTheme{
            std::make_shared<const quorvane::theme::Theme>(quorvane::theme::Theme::default_dark())});
        quorvane::services::app_settings::install_default_app_settings(app);
        // The shell reads its commands' keys (the tab and terminal menus show them), as the program installs them.
        quorvane::services::keymap::install_keymap(app);
        ui_primitives::tooltip::init_overlay(app);
        ui_primitives::toast::init_toasts(app);
        vault::install_open_vault(app, vault::Vault{"Personal", {}, quorvane_core::SecureBytes(32)});
        app.set_global(vault::VaultConflicts{});
        app.set_global(vault::SyncStatus{vault::SyncStatus::Synced{}});

        auto routes = app.make_entity<router::Router<app_screens::AppRoute>>(
            [](auto&) { return router::Router<app_screens::AppRoute>(app_screens::AppRoute::AuthShell); });
        router::install_global_router(routes, app);
        routes.update(app, [](router::Router<app_screens::AppRoute>& r, auto&) {
            r.register_view<SignedOut>(app_screens::AppRoute::AuthShell, [](auto&) { return SignedOut{}; });
            app_screens::register_main_shell_route(r);
        });
        ui::WindowOptions options;
        options.bounds.size = {1280, 800};
        options.client_side_decorations = false;
        window =
            ui::open_window(app, options, [routes](ui::Window&, ui::App&) { return ui::AnyElement(ui::view(routes)); });
        router::RouterExt::router<app_screens::AppRoute>(app).navigate_with_transition(
            app_screens::AppRoute::MainShell, router::NavigationKind::Replace, router::RouteTransition::none(), app);
        test.run_until_parked();
        window->draw(app);
        app_screens::set_settings_visible(app, true);
        test.run_until_parked();
        window->draw(app);  // the fade starts here
        test.advance_clock(std::chrono::milliseconds(100));
        window->draw(app);
        image = QImage(1280, 800, QImage::Format_ARGB32_Premultiplied);
    }

    ui::TestApp test;
    ui::TestPlatform platform;
    std::shared_ptr<ui::Window> window;
    ui::ScenePainter painter_for_scene;
    QImage image;
};

float shown_opacity(ShellBench& bench) {
    ui::App& app = bench.test.app();
    return app.global<app_screens::MainShellHandle>().shell.read(app).shown_overlay_opacity();
}

// Build, layout and scene of the whole window, the clock held half way through the fade.
void BM_MainShell_FrameMidFade(benchmark::State& state) {
    ShellBench bench;
    for (auto _ : state) {
        bench.window->draw(bench.test.app());
        benchmark::DoNotOptimize(bench.window->scene().primitives().size());
    }
    state.counters["primitives"] = static_cast<double>(bench.window->scene().primitives().size());
    state.counters["opacity"] = shown_opacity(bench);
}
BENCHMARK(BM_MainShell_FrameMidFade)->Unit(benchmark::kMicrosecond);

// The same frame, rasterised as the window would present it.
void BM_MainShell_FrameMidFadeAndRaster(benchmark::State& state) {
    ShellBench bench;
    for (auto _ : state) {
        bench.window->draw(bench.test.app());
        bench.image.fill(Qt::black);
        QPainter painter(&bench.image);
        bench.painter_for_scene.paint(bench.window->scene(), painter, 1);
    }
    state.counters["opacity"] = shown_opacity(bench);
}
BENCHMARK(BM_MainShell_FrameMidFadeAndRaster)->Unit(benchmark::kMicrosecond);

}  // namespace
