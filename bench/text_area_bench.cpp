// One keystroke in a text area holding 1,000 and 10,000 lines: the typed character goes through the input-method
// bridge into the editing core, and the next frame rebuilds the rows of the edited line (the others keep theirs,
// moved), reveals the caret and draws the visible rows. Half the lines are long enough to wrap.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

#include "bench_support.hpp"
#include "quorvane_testing/files.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/text_area/text_area.hpp"

namespace {

using ui_primitives::text_area::TextArea;

std::string lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            text += fmt::format("    ProxyCommand ssh -W %h:%p gateway-{}.example.net -o ServerAliveInterval=30\n", i);
        } else {
            text += fmt::format("Host web-{:05}\n", i);
        }
    }
    return text;
}

void keystroke(benchmark::State& state) {
    bench_support::ensure_gui_application();
    ui::TestApp test;
    ui::TestPlatform platform;
    (void)platform.text_system().add_font(
        quorvane_testing::read_file("/usr/share/fonts/truetype/hack/Hack-Regular.ttf"));
    ui::Entity<TextArea> area = test.app().make_entity<TextArea>(test.app());
    area.update(test.app(), [&](TextArea& v, ui::Context<TextArea>& cx) {
        v.rows = 20;
        v.set_content_silent(lines(static_cast<int>(state.range(0))), cx);
    });
    ui::WindowOptions options;
    options.bounds.size = {480, 400};
    options.client_side_decorations = false;
    ui::Window window(test.app(), platform, platform.open_window(options), options, [&](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div().size_full().font_family("Hack").text_size(ui::px(13)).child(ui::view(area)));
    });
    window.focus(area.read(test.app()).core.focus_handle);
    window.draw(test.app());
    auto* surface = platform.last_window();
    std::size_t rows = 0;
    for (auto _ : state) {
        surface->simulate_typed_text("x");
        window.draw_if_dirty(test.app());
        rows = area.read(test.app()).visual_lines->size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

BENCHMARK(keystroke)->Name("BM_TextAreaKeystroke")->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
