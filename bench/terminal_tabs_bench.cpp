// Hidden terminal tabs, inside the program on the headless platform: 20 local tabs opened as the open-terminal key
// opens them, each running a shell that prints 1 MiB and then leaves a marker, while the vault page is the tab on
// screen. The figure is the UI thread's CPU time per MiB printed, from the commands' start until every marker is
// there (the shells' output is read and parsed on their own threads; the UI thread drains each terminal's events
// from its wake loop even though none is drawn).
//
// Idle with the cursor blinking: 1 and 50 local tabs, the last one shown and focused, its cursor blinking. The
// figures are the UI thread's CPU time per blink, what it comes to as a share of a core at two blinks a second,
// the frames built and the parts painted again per blink, and beside them the CPU time of building one whole
// frame of the same window (what every blink cost while a blink built the frame). The headless platform keeps
// the scene instead of painting pixels: the painting of the cursor's cells (or of the whole window) comes on top.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench_support.hpp"
#include "quorvane/components/tabs/tab_manager.hpp"
#include "quorvane/components/terminal/local_terminal.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/keymap/global_keybindings.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/windows.hpp"

namespace {

namespace tabs = quorvane::components::tabs;
namespace terminal = quorvane::components::terminal;

constexpr int kHiddenTabs = 20;
constexpr int kMiBPerTab = 1;

double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct VaultPage {
    ui::AnyElement render(ui::Window&, ui::Context<VaultPage>&) { return ui::AnyElement(ui::div().size_full()); }
};

struct MainWindow {
    MainWindow() {
        bench_support::ensure_gui_application();
        platform.set_asset_source(std::make_unique<quorvane::shared::assets::Assets>());
        ui::App& app = test.app();
        ui::install_windows(app, platform);
        quorvane::services::app_settings::install_default_app_settings(app);
        quorvane::services::keymap::install_keymap(app);
        auto settings = quorvane::services::app_settings::current_settings(app);
        settings.terminal.shell_path = "/bin/sh";
        quorvane::services::app_settings::install_app_settings(app, settings);
        app.set_global(quorvane::theme::AppTheme{
            std::make_shared<const quorvane::theme::Theme>(quorvane::theme::Theme::default_dark())});
        model = app.make_entity<tabs::TabManager>([&](ui::Context<tabs::TabManager>&) {
            auto vault = app.make_entity<VaultPage>([](ui::Context<VaultPage>&) { return VaultPage{}; });
            return tabs::TabManager(
                {tabs::Tab{tabs::TabIcon::named("vault"), tabs::shared_string("Vault"), ui::AnyView(vault), 0}});
        });
        tabs::install_tab_manager(*model, app);
        ui::WindowOptions options;
        options.bounds.size = {1280, 800};
        options.client_side_decorations = false;
        window = ui::open_window(app, options, [m = *model](ui::Window&, ui::App&) {
            return ui::AnyElement(ui::div().size_full().flex().flex_col().child(ui::view(m)));
        });
        settle();
    }
    ~MainWindow() {
        tabs::TabExt::tab_manager(test.app()).close_all(test.app());
        settle();
    }
    void settle() {
        for (int i = 0; i < 20; ++i) {
            test.run_until_parked();
            if (!window->draw_if_dirty(test.app())) return;
        }
    }

    ui::TestPlatform platform;
    ui::TestApp test;
    std::optional<ui::Entity<tabs::TabManager>> model;
    std::shared_ptr<ui::Window> window;
};

void BM_TerminalTabs_UiTimePerMiBDrainedByHiddenTabs(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = quorvane_testing::TempDir::create("quorvane-bench-tabs-");
        if (!dir) {
            state.SkipWithError("no temporary directory");
            return;
        }
        auto main = std::make_unique<MainWindow>();
        ui::App& app = main->test.app();
        for (int i = 0; i < kHiddenTabs; ++i) terminal::open_terminal_tab(app);
        main->settle();
        // Every shell is up and at its prompt before the clock starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        main->settle();
        tabs::TabExt::tab_manager(app).activate(0, app);
        main->settle();
        state.ResumeTiming();

        const auto wall_start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_seconds();
        const auto& tab_list = main->model->read(app).tabs();
        for (std::size_t i = 1; i < tab_list.size(); ++i) {
            const std::string marker = (dir->path() / ("done-" + std::to_string(i))).string();
            const std::string command = "yes 'the quick brown fox jumps over the lazy dog 0123456789' | head -c " +
                                        std::to_string(kMiBPerTab * 1024 * 1024) + "; touch " + marker;
            auto view = tab_list[i].view.downcast<terminal_ui::view::TerminalView>();
            view->update(app, [&](terminal_ui::view::TerminalView& v,
                                  ui::Context<terminal_ui::view::TerminalView>& cx) { v.run_text(command, cx); });
        }
        int done = 0;
        while (done < kHiddenTabs) {
            main->settle();
            done = 0;
            for (int i = 1; i <= kHiddenTabs; ++i)
                done += std::filesystem::exists(dir->path() / ("done-" + std::to_string(i))) ? 1 : 0;
            if (done < kHiddenTabs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        main->settle();
        const double cpu = thread_cpu_seconds() - cpu_start;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

        state.PauseTiming();
        const double mib = kHiddenTabs * kMiBPerTab;
        state.counters["ui_cpu_ms_per_MiB"] = cpu * 1000 / mib;
        state.counters["wall_ms_per_MiB"] = wall * 1000 / mib;
        state.counters["tabs"] = kHiddenTabs;
        main.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TerminalTabs_UiTimePerMiBDrainedByHiddenTabs)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TerminalTabs_IdleCursorBlink(benchmark::State& state) {
    const auto tab_count = static_cast<int>(state.range(0));
    auto main = std::make_unique<MainWindow>();
    ui::App& app = main->test.app();
    for (int i = 0; i < tab_count; ++i) terminal::open_terminal_tab(app);
    main->settle();
    // Every shell is up and at its prompt, and its output drawn, before the clock starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + 10 * tab_count));
    main->settle();
    constexpr int kBlinks = 20;
    double blink_cpu = 0;
    double frame_cpu = 0;
    std::uint64_t frames = 0;
    std::uint64_t repaints = 0;
    std::int64_t blinks = 0;
    for (auto _ : state) {
        const std::uint64_t frames_before = main->window->frame_count();
        const std::uint64_t repaints_before = main->window->part_repaint_count();
        double cpu = thread_cpu_seconds();
        for (int i = 0; i < kBlinks; ++i) {
            main->test.advance_clock(terminal_ui::view::kCursorBlinkInterval);
            main->settle();
        }
        blink_cpu += thread_cpu_seconds() - cpu;
        frames += main->window->frame_count() - frames_before;
        repaints += main->window->part_repaint_count() - repaints_before;
        blinks += kBlinks;
        cpu = thread_cpu_seconds();
        main->window->refresh();
        main->settle();
        frame_cpu += thread_cpu_seconds() - cpu;
    }
    const auto iterations = static_cast<double>(state.iterations());
    const double per_blink = blink_cpu / static_cast<double>(blinks);
    state.counters["tabs"] = tab_count;
    state.counters["ui_cpu_us_per_blink"] = per_blink * 1e6;
    state.counters["idle_core_percent"] = per_blink * 2 * 100;
    state.counters["frames_per_blink"] = static_cast<double>(frames) / static_cast<double>(blinks);
    state.counters["parts_per_blink"] = static_cast<double>(repaints) / static_cast<double>(blinks);
    state.counters["whole_frame_cpu_us"] = frame_cpu / iterations * 1e6;
    state.counters["whole_frame_core_percent"] = frame_cpu / iterations * 2 * 100;
}
BENCHMARK(BM_TerminalTabs_IdleCursorBlink)->Arg(1)->Arg(50)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TerminalTabs_Switch(benchmark::State& state) {
    const auto tab_count = static_cast<int>(state.range(0));
    auto main = std::make_unique<MainWindow>();
    ui::App& app = main->test.app();
    for (int i = 0; i < tab_count; ++i) terminal::open_terminal_tab(app);
    main->settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + 10 * tab_count));
    main->settle();
    const auto& tab_list = main->model->read(app).tabs();
    const tabs::TabId ids[2] = {tab_list[tab_list.size() - 2].id, tab_list.back().id};
    // Each of the two has been shown once (its first layout and size are behind it).
    for (const auto id : ids) {
        tabs::TabExt::tab_manager(app).activate(id, app);
        main->settle();
    }
    double cpu = 0;
    std::uint64_t frames = 0;
    std::int64_t switches = 0;
    for (auto _ : state) {
        const std::uint64_t frames_before = main->window->frame_count();
        const double cpu_start = thread_cpu_seconds();
        tabs::TabExt::tab_manager(app).activate(ids[switches % 2], app);
        main->settle();
        cpu += thread_cpu_seconds() - cpu_start;
        frames += main->window->frame_count() - frames_before;
        ++switches;
    }
    state.counters["tabs"] = tab_count;
    state.counters["ui_cpu_ms_per_switch"] = cpu / static_cast<double>(switches) * 1000;
    state.counters["frames_per_switch"] = static_cast<double>(frames) / static_cast<double>(switches);
}
BENCHMARK(BM_TerminalTabs_Switch)->Arg(2)->Arg(10)->Arg(50)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_TerminalTabs_Memory(benchmark::State& state) {
    constexpr int kKept = 2;
    constexpr int kMore = 48;
    for (auto _ : state) {
        auto dir = quorvane_testing::TempDir::create("quorvane-bench-tabs-memory-");
        if (!dir) {
            state.SkipWithError("no temporary directory");
            return;
        }
        auto main = std::make_unique<MainWindow>();
        ui::App& app = main->test.app();
        // Settles the window until the resident size has not changed for 2 s (the shells' output drained, closed
        // sessions' resources let go and handed back), 20 s at most.
        auto steady_mib = [&] {
            double last = -1;
            int unchanged = 0;
            for (int i = 0; i < 200 && unchanged < 20; ++i) {
                main->settle();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                main->settle();
                const double now = resident_mib();
                unchanged = now == last ? unchanged + 1 : 0;
                last = now;
            }
            return last;
        };
        // Opens `count` tabs; with `fill`, each prints more lines than its scrollback keeps and leaves a marker.
        int markers = 0;
        auto fill_tabs = [&](std::size_t first, std::size_t last) {
            const auto& tab_list = main->model->read(app).tabs();
            const int start = markers;
            for (std::size_t i = first; i < last; ++i) {
                const std::string marker = (dir->path() / ("filled-" + std::to_string(markers++))).string();
                const std::string command =
                    "yes 'the quick brown fox jumps over the lazy dog 0123456789 the quick brown fox jumps over the "
                    "lazy dog 0123456789 the quick brown fox' | head -n 2100; touch " +
                    marker;
                auto view = tab_list[i].view.downcast<terminal_ui::view::TerminalView>();
                view->update(app, [&](terminal_ui::view::TerminalView& v,
                                      ui::Context<terminal_ui::view::TerminalView>& cx) { v.run_text(command, cx); });
            }
            for (int i = start; i < markers;) {
                if (std::filesystem::exists(dir->path() / ("filled-" + std::to_string(i)))) {
                    ++i;
                    continue;
                }
                main->settle();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        auto open_tabs = [&](int count) {
            for (int i = 0; i < count; ++i) terminal::open_terminal_tab(app);
            main->settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + 10 * count));
        };

        open_tabs(kKept);
        fill_tabs(1, 1 + kKept);
        const double kept_mib = steady_mib();
        open_tabs(kMore);
        const double empty_mib = steady_mib();
        fill_tabs(1 + kKept, 1 + kKept + kMore);
        const double filled_mib = steady_mib();
        std::vector<tabs::TabId> closing;
        const auto& tab_list = main->model->read(app).tabs();
        for (std::size_t i = 1 + kKept; i < tab_list.size(); ++i) closing.push_back(tab_list[i].id);
        for (const auto id : closing) tabs::TabExt::tab_manager(app).close(id, app);
        const double closed_mib = steady_mib();

        state.counters["kept_tabs_MiB"] = kept_mib;
        state.counters["empty_tab_MiB"] = (empty_mib - kept_mib) / kMore;
        state.counters["filled_tab_MiB"] = (filled_mib - kept_mib) / kMore;
        state.counters["filled_50_MiB"] = filled_mib;
        state.counters["after_closing_MiB"] = closed_mib;
        state.counters["after_closing_vs_kept"] = closed_mib / kept_mib;
        main.reset();
    }
}
BENCHMARK(BM_TerminalTabs_Memory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
