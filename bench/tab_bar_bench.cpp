// The tab strip's frame with 100 tabs open (the row overflows and scrolls the newest tab into view): the strip
// built from the model's snapshot, laid out and turned into a scene, and the same frame rasterised. A strip frame
// runs on every notification of the tab model and every hover change in the title bar.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <memory>
#include <string>

#include "bench_support.hpp"
#include "quorvane/components/tab_bar/tab_bar.hpp"
#include "quorvane/components/tabs/tab_manager.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_testing/files.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/asset_overlay/bundled_primitives_icons.hpp"

namespace {

// Measures redrawing a strip of tabs in a test window, without a real display. A fixture builds
// the application, theme, settings, tab model and window once and draws a first frame, so the
// timed loops see only repeat frames. The window's root callback makes a new tab bar over the same
// model, and the tabs hold pages that render an empty element. One benchmark stops at the finished
// scene; the other also paints it into an image, so the gap between them is roughly the cost of
// rasterising.
struct Page {
    ui::AnyElement render(ui::Window&, ui::Context<Page>&) { return ui::AnyElement(ui::div()); }
};

// Members are destroyed in reverse order, so the window goes before the model, platform and
// application it was built from.
struct StripBench {
    explicit StripBench(int tab_count) {
        // Qt's fonts and text painting need a QGuiApplication, so this precedes the font loading
        // and drawing below.
        bench_support::ensure_gui_application();
        (void)platform.text_system().add_font(
            quorvane_testing::read_file("/usr/share/fonts/opentype/inter/Inter-Regular.otf"));
        platform.set_asset_source(std::make_unique<quorvane::shared::assets::Assets>(
            std::make_unique<ui_primitives::asset_overlay::BundledPrimitivesIcons>()));
        ui::App& app = test.app();
        // The theme and the settings are in place before the model is filled and the first frame
        // is drawn.
        app.set_global(quorvane::theme::AppTheme{
            std::make_shared<const quorvane::theme::Theme>(quorvane::theme::Theme::default_dark())});
        quorvane::services::app_settings::install_app_settings(app, quorvane::services::app_settings::AppSettings{});
        // Each call makes a new entity, so no two tabs share a page.
        const auto page = [&] { return ui::AnyView(app.make_entity<Page>([](ui::Context<Page>&) { return Page{}; })); };
        // The model starts with the vault tab, and the loop below adds to it: an argument of 100
        // gives 101 tabs.
        model = app.make_entity<quorvane::components::tabs::TabManager>(
            [&](ui::Context<quorvane::components::tabs::TabManager>&) {
                return quorvane::components::tabs::TabManager(
                    {quorvane::components::tabs::Tab{quorvane::components::tabs::TabIcon::named("vault"),
                                                     quorvane::components::tabs::shared_string("Vault"), page(), 0}});
            });
        for (int i = 0; i < tab_count; ++i) {
            // Every third tab gets a host icon and the rest a named one. For 100 tabs, the indices
            // 0, 3 and so on to 99 make 34 host icons and 66 named ones.
            const quorvane::components::tabs::TabIcon icon =
                i % 3 == 0 ? quorvane::components::tabs::TabIcon::host("os/debian")
                           : quorvane::components::tabs::TabIcon::named("square-terminal");
            model.update(app, [&](quorvane::components::tabs::TabManager& m,
                                  ui::Context<quorvane::components::tabs::TabManager>& cx) {
                m.open(quorvane::components::tabs::shared_string("host-" + std::to_string(i) + ".example.internal"),
                       icon, page(), cx);
            });
        }
        ui::WindowOptions options;
        options.bounds.size = {1280, 40};
        options.client_side_decorations = false;
        // The callback holds its own copy of the model handle, so it does not refer back to this
        // constructor's scope.
        window = std::make_unique<ui::Window>(
            app, platform, platform.open_window(options), options, [m = model](ui::Window&, ui::App&) {
                return ui::AnyElement(ui::div().size_full().flex().items_center().child(
                    ui::AnyElement(quorvane::components::tab_bar::TabBar(m))));
            });
        // Work that only a first frame needs is done here, outside the timed loops.
        window->draw(app);
        // The size matches the window's bounds, so the whole strip is painted. Qt's raster painter
        // works fastest on formats such as this one.
        image = QImage(1280, 40, QImage::Format_ARGB32_Premultiplied);
    }

    ui::TestApp test;
    ui::TestPlatform platform;
    ui::Entity<quorvane::components::tabs::TabManager> model;
    std::unique_ptr<ui::Window> window;
    ui::ScenePainter painter_for_scene;
    QImage image;
};

// Build, layout and scene of the strip.
void BM_TabStrip_Frame(benchmark::State& state) {
    StripBench bench(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bench.window->draw(bench.test.app());
        // Keeps the compiler from dropping the read of the scene.
        benchmark::DoNotOptimize(bench.window->scene().primitives().size());
    }
    // Taken from the last frame, after timing; a changed count shows that the strip now draws a
    // different amount.
    state.counters["primitives"] = static_cast<double>(bench.window->scene().primitives().size());
}
BENCHMARK(BM_TabStrip_Frame)->Arg(100)->Unit(benchmark::kMicrosecond);

// The same frame, rasterised as a window would present it.
void BM_TabStrip_FrameAndRaster(benchmark::State& state) {
    StripBench bench(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bench.window->draw(bench.test.app());
        // Clears the previous frame so that translucent parts do not build up. The fill is inside
        // the timed loop.
        bench.image.fill(Qt::white);
        // Made anew for each frame and ended with the iteration, so its set-up and finish are
        // timed as well.
        QPainter painter(&bench.image);
        bench.painter_for_scene.paint(bench.window->scene(), painter, 1);
    }
}
BENCHMARK(BM_TabStrip_FrameAndRaster)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
