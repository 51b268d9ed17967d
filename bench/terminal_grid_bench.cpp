// Frame cost of a terminal grid of 200 x 60 cells on the headless platform: the damage taken from the engine, the
// render cache refreshed, and the grid element laid out and painted into a scene (shaping what changed). Two
// cases: every cell changed since the last frame (new text on every row, so every run is shaped anew), and one row
// changed. The rasterising of the scene is measured apart. Goals on this machine: a full repaint under 2 ms of
// CPU, a one-row change under 0.2 ms.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <memory>
#include <random>
#include <string>

#include "bench_support.hpp"
#include "null_terminal_backend.hpp"
#include "quorvane_testing/files.hpp"
#include "terminal_ui/grid/terminal_grid.hpp"
#include "terminal_ui/runtime/terminal.hpp"
#include "terminal_ui/view/render_cache.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/window.hpp"

namespace {

using quorvane_bench::NullBackend;

constexpr std::uint16_t kGridColumns = 200;
constexpr std::uint16_t kGridRows = 60;
constexpr float kCellWidth = 8.4f;
constexpr float kLineHeight = 16.8f;

// One row of words in a few colours, different for every round so that its text is shaped anew.
std::string row_text(std::mt19937& rng, int round) {
    auto n = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string s = "\x1b[" + std::to_string(31 + round % 6) + "m" + std::to_string(round) + "\x1b[0m";
    while (s.size() < kGridColumns + 40) {
        const int len = n(2, 9);
        for (int i = 0; i < len; ++i) s.push_back(static_cast<char>(n('a', 'z')));
        s += n(0, 7) == 0 ? " \x1b[1;34m" : " \x1b[0m";
    }
    return s;
}

struct GridFrame {
    GridFrame() {
        bench_support::ensure_gui_application();
        (void)platform.text_system().add_font(
            quorvane_testing::read_file("/usr/share/fonts/truetype/hack/Hack-Regular.ttf"));
        config.font = terminal_ui::view::terminal_font_with_fallbacks("Hack");
        auto made = terminal_ui::runtime::Terminal::create_with_backend(
            terminal_ui::runtime::TerminalGeometry{kCellWidth, kLineHeight, kGridColumns, kGridRows}, std::nullopt,
            std::nullopt,
            [](terminal_ui::runtime::TerminalBackendHost)
                -> quorvane_core::Result<std::unique_ptr<terminal_ui::runtime::TerminalBackend>> {
                return std::make_unique<NullBackend>();
            });
        terminal = std::move(*made);
        ui::WindowOptions options;
        options.bounds.size = {kGridColumns * kCellWidth, kGridRows * kLineHeight};
        options.client_side_decorations = false;
        window = std::make_unique<ui::Window>(
            test.app(), platform, platform.open_window(options), options, [this](ui::Window&, ui::App&) {
                return ui::AnyElement(terminal_ui::grid::TerminalGrid(inputs, paint_cache));
            });
        image = QImage(static_cast<int>(options.bounds.size.width), static_cast<int>(options.bounds.size.height),
                       QImage::Format_ARGB32_Premultiplied);
    }

    // Writes `rows` rows of new text from the top of the screen.
    void write_rows(int rows) {
        ++round;
        std::string out = "\x1b[H";
        for (int r = 0; r < rows; ++r) out += "\x1b[" + std::to_string(r + 1) + ";1H" + row_text(rng, round);
        out += "\x1b[" + std::to_string(kGridRows) + ";1H";
        terminal->core()->feed_output(out);
    }

    // One frame: damage, render cache, grid element into the scene.
    void frame() {
        const auto damage = terminal->take_damage_snapshot();
        const terminal_ui::view::RenderCacheInputs cache_inputs{*terminal,    config,    selection, find,
                                                                kGridColumns, kGridRows, 0};
        inputs.damage = render_cache.refresh(cache_inputs, damage);
        inputs.rows = render_cache.render_rows;
        inputs.font = config.font;
        inputs.font_size = 14;
        inputs.cell_width = kCellWidth;
        inputs.line_height = kLineHeight;
        inputs.columns = kGridColumns;
        inputs.row_count = kGridRows;
        inputs.cursor_shown = inputs.cursor_active = inputs.cursor_block = true;
        inputs.cursor_row = kGridRows - 1;
        terminal_ui::view::apply_grid_colors(config, inputs);
        window->draw(test.app());
    }

    void rasterize() {
        image.fill(Qt::black);
        QPainter painter(&image);
        scene_painter.paint(window->scene(), painter, 1);
    }

    ui::TestApp test;
    ui::TestPlatform platform;
    std::unique_ptr<ui::Window> window;
    std::unique_ptr<terminal_ui::runtime::Terminal> terminal;
    terminal_ui::view::TerminalConfig config;
    terminal_ui::view::TerminalViewSelection selection;
    terminal_ui::view::FindState find;
    terminal_ui::view::TerminalRenderCache render_cache;
    terminal_ui::grid::TerminalGridInputs inputs;
    std::shared_ptr<terminal_ui::grid::TerminalGridPaintCache> paint_cache =
        std::make_shared<terminal_ui::grid::TerminalGridPaintCache>();
    ui::ScenePainter scene_painter;
    QImage image;
    std::mt19937 rng{11};
    int round = 0;
};

void BM_GridFrame_EveryCellChanged(benchmark::State& state) {
    GridFrame f;
    f.write_rows(kGridRows);
    f.frame();
    for (auto _ : state) {
        state.PauseTiming();
        f.write_rows(kGridRows);
        state.ResumeTiming();
        f.frame();
        benchmark::DoNotOptimize(f.window->scene().size());
    }
    state.counters["primitives"] = static_cast<double>(f.window->scene().size());
}
BENCHMARK(BM_GridFrame_EveryCellChanged)->Unit(benchmark::kMillisecond);

void BM_GridFrame_OneRowChanged(benchmark::State& state) {
    GridFrame f;
    f.write_rows(kGridRows);
    f.frame();
    for (auto _ : state) {
        state.PauseTiming();
        f.write_rows(1);
        state.ResumeTiming();
        f.frame();
        benchmark::DoNotOptimize(f.window->scene().size());
    }
}
BENCHMARK(BM_GridFrame_OneRowChanged)->Unit(benchmark::kMicrosecond);

void BM_GridFrame_Rasterize(benchmark::State& state) {
    GridFrame f;
    f.write_rows(kGridRows);
    f.frame();
    for (auto _ : state) {
        f.rasterize();
        benchmark::DoNotOptimize(f.image.constBits());
    }
}
BENCHMARK(BM_GridFrame_Rasterize)->Unit(benchmark::kMillisecond);

}  // namespace
