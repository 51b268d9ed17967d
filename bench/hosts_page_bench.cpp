// The Hosts page over a vault of 5,000 hosts in 200 groups, in a 1280 x 800 window: one frame of the page at the
// root (the group cards), and one search keystroke (the rows of all 5,000 hosts searched, sorted and cut into grid
// rows again, then the frame).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_support.hpp"
// The terminal tab header names the framework as `ui::`, which the kit's namespace would shadow: it comes first.
#include "quorvane/components/terminal/local_terminal.hpp"
#include "quorvane/screens/app/hosts/view.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_testing/files.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/window/window.hpp"
#include "vault_world.hpp"

namespace {

namespace vault = quorvane::services::vault;
namespace hosts = quorvane::screens::app::hosts;
using vault::types::SshHost;
using vault::types::SshHostAuth;
using vault::types::SshHostGroup;
using vault::types::VaultItem;

constexpr ui::Size<float> kHostsPageWindowSize{1280, 800};

struct HostsPage {
    HostsPage() {
        bench_support::ensure_gui_application();
        platform.set_asset_source(std::make_unique<quorvane::shared::assets::Assets>());
        (void)platform.text_system().add_font(
            quorvane_testing::read_file("/usr/share/fonts/opentype/inter/Inter-Regular.otf"));
        ui::App& app = world.app();
        quorvane::services::app_settings::install_default_app_settings(app);
        app.set_global(quorvane::theme::AppTheme{
            std::make_shared<const quorvane::theme::Theme>(quorvane::theme::Theme::default_dark())});
        vault::vault_items_mut(app, [](vault::VaultItems& items) {
            std::vector<vault::Uuid> groups;
            for (int g = 0; g < 200; ++g) {
                groups.push_back(vault::Uuid::new_v7());
                items.ssh_host_groups.push_back(
                    {groups.back(), SshHostGroup{"group-" + std::to_string(g), std::nullopt}});
            }
            for (int h = 0; h < 5000; ++h) {
                SshHost host;
                host.name = "web-" + std::to_string(h);
                host.hostname = "10.0." + std::to_string(h / 250) + "." + std::to_string(h % 250);
                host.port = 22;
                host.group_id = groups[static_cast<std::size_t>(h % 200)];
                host.auth.value = SshHostAuth::Password{"deploy", ""};
                items.ssh_hosts.push_back({vault::Uuid::new_v7(), host});
            }
        });
        page = hosts::HostsView::create(app, {});
        ui::WindowOptions options;
        options.bounds.size = kHostsPageWindowSize;
        options.client_side_decorations = false;
        window =
            std::make_unique<ui::Window>(app, platform, platform.open_window(options), options,
                                         [p = *page](ui::Window&, ui::App&) { return ui::AnyElement(ui::view(p)); });
        window->draw(app);
    }
    void draw() {
        window->refresh();
        window->draw(world.app());
    }
    void set_search(std::string text) {
        page->read(world.app())
            .search_input()
            .update(world.app(), [&](ui_primitives::input::SingleLineInput& input,
                                     ui::Context<ui_primitives::input::SingleLineInput>& cx) {
                input.set_content_silent(text, cx);
            });
    }

    bench_support::VaultWorld world;
    ui::TestPlatform platform;
    std::optional<ui::Entity<hosts::HostsView>> page;
    std::unique_ptr<ui::Window> window;
};

void BM_HostsPage_Frame5kHosts200Groups(benchmark::State& state) {
    HostsPage page;
    for (auto _ : state) {
        page.draw();
        benchmark::DoNotOptimize(page.window->scene().primitives().size());
    }
}
BENCHMARK(BM_HostsPage_Frame5kHosts200Groups)->Unit(benchmark::kMillisecond);

// Alternates between two one-letter queries so that every keystroke changes the query and rebuilds the list.
void BM_HostsPage_SearchKeystroke5kHosts(benchmark::State& state) {
    HostsPage page;
    bool flip = false;
    for (auto _ : state) {
        page.set_search(flip ? "w" : "e");
        flip = !flip;
        page.draw();
        benchmark::DoNotOptimize(page.window->scene().primitives().size());
    }
}
BENCHMARK(BM_HostsPage_SearchKeystroke5kHosts)->Unit(benchmark::kMillisecond);

}  // namespace
