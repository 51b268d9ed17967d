// The UI framework's frame costs on the headless platform: a tree of 2,000 styled elements (built, laid out and
// turned into a scene, then rasterised), shaping 10,000 short lines, a typical screen of a few hundred elements
// with text, whose whole frame (build, layout, scene, raster) has to stay well inside an 8 ms frame budget, key
// dispatch through a deep context stack with a large keymap, and a scroll frame of a 100,000-row virtual list.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "quorvane_testing/files.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/list.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/window.hpp"

namespace {

using bench_support::ensure_gui_application;

// A headless window with the Debian Inter and Hack faces registered, and a painter that keeps its shadow cache
// between frames the way a real window's does.
struct HeadlessWindow {
    explicit HeadlessWindow(ui::Size<float> size, ui::Window::RootBuilder root) {
        ensure_gui_application();
        for (const char* path :
             {"/usr/share/fonts/opentype/inter/Inter-Regular.otf", "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
              "/usr/share/fonts/truetype/hack/Hack-Regular.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
            (void)platform.text_system().add_font(quorvane_testing::read_file(path));
        }
        ui::WindowOptions options;
        options.bounds.size = size;
        options.client_side_decorations = false;
        window =
            std::make_unique<ui::Window>(test.app(), platform, platform.open_window(options), options, std::move(root));
        image =
            QImage(static_cast<int>(size.width), static_cast<int>(size.height), QImage::Format_ARGB32_Premultiplied);
    }
    void rasterize() {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter_for_scene.paint(window->scene(), painter, 1);
    }

    ui::TestApp test;
    ui::TestPlatform platform;
    std::unique_ptr<ui::Window> window;
    ui::ScenePainter painter_for_scene;
    QImage image;
};

// 50 rows of 39 cells: 2,000 styled divs (every cell rounded, bordered and filled; one in ten with two shadows).
constexpr int kTreeRows = 50;
constexpr int kTreeCellsPerRow = 39;

ui::AnyElement styled_tree(ui::Window&, ui::App&) {
    ui::Div root = ui::div().size_full().flex_col().gap(ui::px(2)).padding(ui::px(8)).bg(ui::rgb(0xf4f5f7));
    int n = 0;
    for (int r = 0; r < kTreeRows; ++r) {
        ui::Div row = ui::div().flex_row().gap(ui::px(3)).padding(ui::px(1)).rounded(ui::px(4)).border(1).border_color(
            ui::rgb(0xd0d4da));
        for (int c = 0; c < kTreeCellsPerRow; ++c, ++n) {
            ui::Div cell = ui::div()
                               .w(ui::px(26))
                               .h(ui::px(12))
                               .flex_shrink_0()
                               .rounded(ui::px(3))
                               .border(1)
                               .border_color(ui::rgb(0x94a3b8))
                               .bg(ui::hsla(static_cast<float>(n % 360) / 360.0f, 0.6f, 0.7f, 1));
            if (n % 10 == 0) {
                cell.shadow({{ui::rgba(0x0000001a), {0, 1}, 2, 0}, {ui::rgba(0x00000024), {0, 4}, 8, -2}});
            }
            row.child(std::move(cell));
        }
        root.child(std::move(row));
    }
    return ui::AnyElement(std::move(root));
}

// Builds, lays out and paints the tree into a scene (no rasterising).
void BM_StyledTree_LayoutAndScene(benchmark::State& state) {
    HeadlessWindow bench({1280, 900}, styled_tree);
    for (auto _ : state) {
        bench.window->draw(bench.test.app());
        benchmark::DoNotOptimize(bench.window->scene().primitives().size());
    }
    state.counters["primitives"] = static_cast<double>(bench.window->scene().primitives().size());
}
BENCHMARK(BM_StyledTree_LayoutAndScene)->Unit(benchmark::kMillisecond);

// Rasterises the tree's scene into an image with QPainter.
void BM_StyledTree_Rasterize(benchmark::State& state) {
    HeadlessWindow bench({1280, 900}, styled_tree);
    bench.window->draw(bench.test.app());
    for (auto _ : state) {
        bench.rasterize();
        benchmark::DoNotOptimize(bench.image.constBits());
    }
}
BENCHMARK(BM_StyledTree_Rasterize)->Unit(benchmark::kMillisecond);

// 10,000 short lines of a UI's kind ("deploy@host-0042:22  last seen 3 min ago"), each new to the line cache:
// every round shapes different text (its number is in every line), so HarfBuzz runs for every line.
void BM_ShapeShortLines(benchmark::State& state) {
    ensure_gui_application();
    ui::TextSystem text_system;
    (void)text_system.add_font(quorvane_testing::read_file("/usr/share/fonts/opentype/inter/Inter-Regular.otf"));
    const std::vector<ui::TextRun> runs = {{1 << 20, ui::font("Inter"), ui::black(), {}, {}, {}}};
    std::vector<std::string> lines(10'000);
    int round = 0;
    std::size_t glyphs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            lines[i] = "deploy@host-" + std::to_string(i) + ":22  seen " + std::to_string(round) + " min ago";
        }
        ++round;
        state.ResumeTiming();
        for (const std::string& line : lines) {
            std::vector<ui::TextRun> line_runs = runs;
            line_runs[0].len = line.size();
            glyphs += text_system.shape_line_shared(line, 14, line_runs)->boundaries.size();
        }
    }
    benchmark::DoNotOptimize(glyphs);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_ShapeShortLines)->Unit(benchmark::kMillisecond);

// A typical screen: a title bar, a sidebar of 24 hosts (icon tile, name, address), a toolbar and a table of 40
// rows by 4 text columns, a status bar. About 400 elements, about 230 of them text. With `state.range(0)` == 1
// every text changes every frame (nothing comes from the line cache); 0 is the steady state of an idle screen
// being redrawn (hover, cursor blink).
int typical_frame = 0;
bool typical_text_changes = false;
// Inter ships as OpenType with CFF outlines, DejaVu Sans as TrueType; QPainter draws the two at very different
// speeds, so the typical frame is measured in both (second argument 0 and 1).
std::string typical_family = "Inter";

ui::AnyElement typical_screen(ui::Window&, ui::App&) {
    const std::string tag = typical_text_changes ? " #" + std::to_string(typical_frame) : std::string();
    const ui::Hsla border = ui::rgb(0xd7dce3);
    ui::Div sidebar =
        ui::div().w(ui::px(240)).flex_none().flex_col().gap(ui::px(2)).padding(ui::px(8)).bg(ui::rgb(0xf8fafc));
    for (int i = 0; i < 24; ++i) {
        sidebar.child(
            ui::div()
                .flex_row()
                .items_center()
                .gap(ui::px(8))
                .padding(ui::px(6))
                .rounded(ui::px(6))
                .bg(i == 3 ? ui::rgb(0xe0e7ff) : ui::transparent_black())
                .child(ui::div().size(ui::px(24)).rounded(ui::px(6)).bg(ui::rgb(0x4f46e5)))
                .child(ui::div()
                           .flex_1()
                           .min_w(ui::px(0))
                           .flex_col()
                           .child(ui::div().truncate().child(ui::text("host-" + std::to_string(i) + tag)))
                           .child(ui::div()
                                      .truncate()
                                      .text_size(ui::px(11))
                                      .child(ui::text("10.0." + std::to_string(i) + ".17:22 via bastion" + tag)))));
    }
    ui::Div table = ui::div().flex_1().flex_col().overflow_hidden();
    for (int r = 0; r < 40; ++r) {
        ui::Div row = ui::div()
                          .flex_row()
                          .h(ui::px(24))
                          .items_center()
                          .padding_x(ui::px(12))
                          .border_bottom(1)
                          .border_color(border);
        const std::string cells[] = {"session-" + std::to_string(r), "deploy@host-" + std::to_string(r % 24),
                                     "tail -f /var/log/app/worker-" + std::to_string(r) + ".log",
                                     std::to_string(r * 7 % 60) + " min ago"};
        for (const std::string& cell : cells) {
            row.child(ui::div().flex_1().min_w(ui::px(0)).truncate().child(ui::text(cell + tag)));
        }
        table.child(std::move(row));
    }
    return ui::AnyElement(
        ui::div()
            .size_full()
            .flex_col()
            .font_family(typical_family)
            .text_size(ui::px(13))
            .bg(ui::white())
            .child(ui::div()
                       .h(ui::px(36))
                       .flex_none()
                       .border_bottom(1)
                       .border_color(border)
                       .padding_x(ui::px(12))
                       .flex_row()
                       .items_center()
                       .child(ui::text("Hosts" + tag)))
            .child(ui::div()
                       .flex_1()
                       .min_h(ui::px(0))
                       .flex_row()
                       .child(std::move(sidebar))
                       .child(ui::div()
                                  .flex_1()
                                  .flex_col()
                                  .child(ui::div()
                                             .h(ui::px(40))
                                             .flex_none()
                                             .flex_row()
                                             .items_center()
                                             .gap(ui::px(8))
                                             .padding_x(ui::px(12))
                                             .child(ui::div()
                                                        .padding_x(ui::px(10))
                                                        .h(ui::px(28))
                                                        .rounded(ui::px(6))
                                                        .bg(ui::rgb(0x4f46e5))
                                                        .text_color(ui::white())
                                                        .flex()
                                                        .items_center()
                                                        .child(ui::text("Connect" + tag)))
                                             .child(ui::div()
                                                        .flex_1()
                                                        .h(ui::px(28))
                                                        .rounded(ui::px(6))
                                                        .border(1)
                                                        .border_color(border)
                                                        .shadow({{ui::rgba(0x0000001a), {0, 1}, 2, 0},
                                                                 {ui::rgba(0x00000014), {0, 4}, 10, -2}})))
                                  .child(std::move(table))))
            .child(ui::div()
                       .h(ui::px(24))
                       .flex_none()
                       .border_top(1)
                       .border_color(border)
                       .padding_x(ui::px(12))
                       .text_size(ui::px(11))
                       .flex_row()
                       .items_center()
                       .child(ui::text("24 hosts, 40 sessions" + tag))));
}

void BM_TypicalScreen_Frame(benchmark::State& state) {
    typical_text_changes = state.range(0) == 1;
    typical_family = state.range(1) == 0 ? "Inter" : "DejaVu Sans";
    HeadlessWindow bench({1280, 800}, typical_screen);
    for (auto _ : state) {
        ++typical_frame;
        bench.window->draw(bench.test.app());
        bench.rasterize();
        benchmark::DoNotOptimize(bench.image.constBits());
    }
    state.counters["primitives"] = static_cast<double>(bench.window->scene().primitives().size());
}
BENCHMARK(BM_TypicalScreen_Frame)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The same frame without rasterising: where the frame's time goes.
void BM_TypicalScreen_LayoutAndScene(benchmark::State& state) {
    typical_text_changes = state.range(0) == 1;
    typical_family = "Inter";
    HeadlessWindow bench({1280, 800}, typical_screen);
    for (auto _ : state) {
        ++typical_frame;
        bench.window->draw(bench.test.app());
        benchmark::DoNotOptimize(bench.window->scene().primitives().size());
    }
}
BENCHMARK(BM_TypicalScreen_LayoutAndScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The typical screen's raster time by kind of primitive: 0 quads, 1 shadows, 3 glyph runs (the indices of
// ui::Primitive), -1 none (clearing the image alone).
void BM_TypicalScreen_RasterizeKind(benchmark::State& state) {
    typical_text_changes = false;
    typical_family = "Inter";
    HeadlessWindow bench({1280, 800}, typical_screen);
    bench.window->draw(bench.test.app());
    ui::Scene only;
    for (const ui::Primitive& p : bench.window->scene().primitives()) {
        if (static_cast<std::int64_t>(p.index()) == state.range(0)) {
            only.insert(p);
        }
    }
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    ui::ScenePainter painter_for_scene;
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter_for_scene.paint(only, painter, 1);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["primitives"] = static_cast<double>(only.size());
}
BENCHMARK(BM_TypicalScreen_RasterizeKind)->Arg(-1)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

UI_ACTION(BenchHit, "ui_bench::Hit");
UI_ACTION(BenchMiss, "ui_bench::Miss");

// One key-down through a focus path 30 contexts deep ("c0" at the root to "c29" at the focused element) with 500
// bindings in the keymap: 490 on other keys under predicates of the kind the program uses, and ten on the pressed
// key (ctrl-shift-k) at different depths, the deepest of which the focused element handles.
void BM_KeyDispatch_DeepContexts(benchmark::State& state) {
    constexpr int depth = 30;
    ui::FocusHandle focus;
    int handled = 0;
    HeadlessWindow bench({400, 300}, [&](ui::Window&, ui::App&) {
        ui::Div inner = ui::div().size_full().key_context("c29").track_focus(focus).on_action<BenchHit>(
            [&](const BenchHit&, ui::Window&, ui::App&) { ++handled; });
        for (int d = depth - 2; d >= 0; --d) {
            inner = ui::div()
                        .size_full()
                        .key_context(ui::KeyContext(("c" + std::to_string(d)).c_str()))
                        .child(std::move(inner));
        }
        return ui::AnyElement(std::move(inner));
    });
    std::vector<ui::KeyBinding> bindings;
    const char* keys[] = {"a", "b", "c", "d", "e", "f", "g", "h", "j", "l", "m", "n", "o", "p"};
    const char* modifiers[] = {"ctrl-", "alt-", "ctrl-shift-", "ctrl-alt-", "shift-", ""};
    for (int i = 0; bindings.size() < 490; ++i) {
        std::string text = std::string(modifiers[i % 6]) + keys[(i / 6) % 14];
        std::string predicate = "c" + std::to_string(i % depth) + " && !Terminal || Other" + std::to_string(i % 7);
        bindings.push_back(ui::KeyBinding::of<BenchMiss>(text, predicate));
    }
    for (int d = 0; d < 10; ++d) {
        bindings.push_back(ui::KeyBinding::of<BenchHit>("ctrl-shift-k", "c" + std::to_string(d * 3 + 2) + " && !Cmdk"));
    }
    ui::bind_keys(bench.test.app(), std::move(bindings));
    bench.window->draw(bench.test.app());
    bench.window->focus(focus);
    bench.window->draw(bench.test.app());
    ui::Modifiers ctrl_shift;
    ctrl_shift.control = ctrl_shift.shift = true;
    const ui::InputEvent down = ui::KeyDownEvent{"k", "", ctrl_shift, false};
    for (auto _ : state) {
        bench.window->dispatch_key_event(down);
    }
    if (handled != static_cast<int>(state.iterations())) {
        state.SkipWithError("the bound action did not reach the focused element");
    }
    state.counters["bindings"] = static_cast<double>(ui::keymap(bench.test.app()).size());
}
BENCHMARK(BM_KeyDispatch_DeepContexts)->Unit(benchmark::kMicrosecond);

// One scroll frame of a 100,000-row list of text rows (24 px each) in an 800 x 630 window: a wheel turn of one row,
// then the frame is built, laid out and turned into a scene (only the rows in view plus 48 px of overdraw).
void BM_VirtualList_ScrollFrame(benchmark::State& state) {
    ui::ListState rows(100'000, ui::ListAlignment::top, 48);
    std::size_t built = 0;
    HeadlessWindow bench({800, 630}, [&](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div()
                                  .size_full()
                                  .font_family("Inter")
                                  .text_size(ui::px(13))
                                  .child(ui::list(rows, [&](std::size_t i, ui::Window&, ui::App&) {
                                             ++built;
                                             return ui::AnyElement(
                                                 ui::div()
                                                     .id(ui::ElementId("row", i))
                                                     .h(ui::px(24))
                                                     .padding_x(ui::px(12))
                                                     .flex_row()
                                                     .items_center()
                                                     .child(ui::text("host-" + std::to_string(i) + "  deploy@10.0.0." +
                                                                     std::to_string(i % 250) + ":22")));
                                         }).size_full()));
    });
    bench.window->draw(bench.test.app());
    built = 0;
    for (auto _ : state) {
        if (!rows.scroll_by(24)) {
            rows.scroll_to({});
        }
        bench.window->draw(bench.test.app());
        benchmark::DoNotOptimize(bench.window->scene().primitives().size());
    }
    state.counters["rows_per_frame"] =
        static_cast<double>(built) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(BM_VirtualList_ScrollFrame)->Unit(benchmark::kMillisecond);

}  // namespace
