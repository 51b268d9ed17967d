// "Import Local" with a known-hosts file of 10,000 new entries, on the Known hosts page in a 1280 x 800 window: from
// the click to the review dialog's first frame (the file read and parsed off the UI thread, the dialog's virtual list
// building only the rows in view). The review should open within a second; the figure before the dialog listed
// virtually was 10 to 13 seconds. Then one frame of the open review, which builds no element per entry.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.hpp"
// The terminal tab header names the framework as `ui::`, which the kit's namespace would shadow: it comes first.
#include "quorvane/components/terminal/local_terminal.hpp"
#include "quorvane/screens/app/known_hosts/view.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/window/window.hpp"
#include "vault_world.hpp"

namespace {

namespace known_hosts = quorvane::screens::app::known_hosts;

constexpr int kReviewedEntries = 10000;

std::string entry_key(int seed) {
    std::vector<std::uint8_t> blob = {0, 0, 0, 11};
    for (const char c : std::string_view("ssh-ed25519")) blob.push_back(static_cast<std::uint8_t>(c));
    blob.insert(blob.end(), {0, 0, 0, 32});
    for (int i = 0; i < 32; ++i) blob.push_back(static_cast<std::uint8_t>((seed * 2654435761u) >> (i % 24)) ^ i);
    return quorvane_core::base64_encode(blob);
}

struct ImportPage {
    ImportPage() {
        bench_support::ensure_gui_application();
        home.emplace(std::move(*quorvane_testing::TempDir::create("quorvane-import-bench-")));
        std::filesystem::create_directories(home->path() / ".ssh");
        std::string text;
        for (int i = 0; i < kReviewedEntries; ++i) {
            text += fmt::format("[host{}.example]:{} ssh-ed25519 {}\n", i, 2000 + i % 1000, entry_key(i));
        }
        quorvane_testing::write_file(home->path() / ".ssh" / "known_hosts", text);
        ::setenv("HOME", home->path().c_str(), 1);

        platform.set_asset_source(std::make_unique<quorvane::shared::assets::Assets>());
        (void)platform.text_system().add_font(
            quorvane_testing::read_file("/usr/share/fonts/opentype/inter/Inter-Regular.otf"));
        ui::App& app = world.app();
        quorvane::services::app_settings::install_default_app_settings(app);
        app.set_global(quorvane::theme::AppTheme{
            std::make_shared<const quorvane::theme::Theme>(quorvane::theme::Theme::default_dark())});
        page = known_hosts::KnownHostsView::create(app);
        ui::WindowOptions options;
        options.bounds.size = {1280, 800};
        options.client_side_decorations = false;
        window =
            std::make_unique<ui::Window>(app, platform, platform.open_window(options), options,
                                         [p = *page](ui::Window&, ui::App&) { return ui::AnyElement(ui::view(p)); });
        window->draw(app);
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            world.test_app->run_until_parked();
            window->draw_if_dirty(world.app());
        }
    }
    bool dialog_open() { return page->read(world.app()).import_dialog().is_open(); }

    bench_support::VaultWorld world;
    std::optional<quorvane_testing::TempDir> home;
    ui::TestPlatform platform;
    std::optional<ui::Entity<known_hosts::KnownHostsView>> page;
    std::unique_ptr<ui::Window> window;
};

void BM_KnownHostsImport_ClickToReview10k(benchmark::State& state) {
    ImportPage page;
    for (auto _ : state) {
        page.page->update(page.world.app(),
                          [&](known_hosts::KnownHostsView& view, ui::Context<known_hosts::KnownHostsView>&) {
                              view.import_local_known_hosts(*page.window, page.world.app());
                          });
        page.settle();
        if (!page.dialog_open()) state.SkipWithError("the review did not open");
        state.PauseTiming();
        page.page->read(page.world.app()).import_dialog().hide(page.world.app());
        page.world.test_app->advance_clock(std::chrono::seconds(1));
        page.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KnownHostsImport_ClickToReview10k)->Unit(benchmark::kMillisecond);

void BM_KnownHostsImport_ReviewFrame10k(benchmark::State& state) {
    ImportPage page;
    page.page->update(page.world.app(),
                      [&](known_hosts::KnownHostsView& view, ui::Context<known_hosts::KnownHostsView>&) {
                          view.import_local_known_hosts(*page.window, page.world.app());
                      });
    page.settle();
    if (!page.dialog_open()) state.SkipWithError("the review did not open");
    for (auto _ : state) {
        page.window->refresh();
        page.window->draw(page.world.app());
        benchmark::DoNotOptimize(page.window->scene().primitives().size());
    }
}
BENCHMARK(BM_KnownHostsImport_ReviewFrame10k)->Unit(benchmark::kMillisecond);

}  // namespace
