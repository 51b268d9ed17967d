// The terminal view end to end, inside the program on the headless platform:
//   - input-to-frame latency: a key event dispatched to the view, written to bash on a real pseudo-terminal, echoed
//     by readline, read back, drained and drawn: the time until the first frame whose screen shows the echo;
//   - memory of one terminal (engine, history and view caches) with 10,000 lines of history at 200 columns, as the
//     growth of the memory the allocator has handed out.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bench_support.hpp"
#include "quorvane_testing/files.hpp"
#include "terminal_ui/runtime/terminal.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/windows.hpp"

namespace {

using terminal_ui::view::TerminalView;

// Bytes the allocator has handed out and not taken back (independent of what earlier runs freed).
double allocated_bytes() { return static_cast<double>(::mallinfo2().uordblks); }

// Registers the one font file the view is drawn with. Both benchmarks reach it through
// ViewInWindow, which calls it before any window exists.
void add_terminal_font(ui::TestPlatform& platform) {
    bench_support::ensure_gui_application();
    (void)platform.text_system().add_font(
        quorvane_testing::read_file("/usr/share/fonts/truetype/hack/Hack-Regular.ttf"));
    // A request for "Hack Nerd Font" resolves to the Hack face loaded just above.
    platform.text_system().add_family_alias("Hack Nerd Font", "Hack");
}

struct ViewInWindow {
    // A view over `terminal`, drawn in an offscreen window of `size`.
    ViewInWindow(std::unique_ptr<terminal_ui::runtime::Terminal> terminal, terminal_ui::runtime::WakeReceiver wake,
                 ui::Size<float> size) {
        add_terminal_font(platform);
        ui::install_windows(test.app(), platform);
        // The view takes over the terminal and the wake receiver here, so callers reach the
        // terminal only through the view afterwards.
        view = test.app().make_entity<TerminalView>([&](ui::Context<TerminalView>& cx) {
            return TerminalView::finish_init(std::move(terminal), std::move(wake), cx);
        });
        // A blinking cursor would ask for frames of its own, unrelated to the output being
        // measured.
        view->update(test.app(), [](TerminalView& v) { v.config_mut().cursor_blink = false; });
        ui::WindowOptions options;
        options.bounds.size = size;
        options.client_side_decorations = false;
        // The root builder captures its own copy of the entity handle rather than a reference to
        // the member.
        window = ui::open_window(test.app(), options,
                                 [v = *view](ui::Window&, ui::App&) { return ui::AnyElement(ui::view(v)); });
        settle();
    }
    // Alternates between running the pending tasks and drawing, because a task can dirty the
    // window again. It ends at the first round with nothing to draw, and after 20 rounds at the
    // latest, so a view that stays dirty cannot hold it forever.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            test.run_until_parked();
            if (!window->draw_if_dirty(test.app())) return;
        }
    }
    const TerminalView& read() { return view->read(test.app()); }

    // Declaration order matters: members are destroyed from the bottom up, so the window and the
    // view handle go before the app and platform they were made from.
    ui::TestPlatform platform;
    ui::TestApp test;
    // Optional because the entity can only be made in the constructor body, after the window
    // support is installed.
    std::optional<ui::Entity<TerminalView>> view;
    std::shared_ptr<ui::Window> window;
};

void BM_TerminalView_KeyToEchoFrame(benchmark::State& state) {
    auto [wake_sender, wake] = ui::channel<std::monostate>();
    auto terminal = terminal_ui::runtime::Terminal::create(
        terminal_ui::runtime::TerminalGeometry{8, 16, 80, 24}, std::string("/tmp"), std::move(wake_sender),
        terminal_ui::runtime::LocalShellOptions{"", false}, std::nullopt,
        std::string("PS1='$ ' exec bash --norc --noprofile"));
    if (!terminal) {
        state.SkipWithError("no shell");
        return;
    }
    auto f = std::make_unique<ViewInWindow>(std::move(*terminal), std::move(wake), ui::Size<float>{800, 480});
    auto screen_shows = [&](const std::string& text) {
        return f->read().screen_text().find(text) != std::string::npos;
    };
    // Bash's start-up stays out of the timing: the loop over `state` begins only once a prompt is
    // on screen.
    while (!screen_shows("$")) {
        f->settle();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ui::TestWindow& surface = *f->platform.last_window();
    // The text expected on the prompt line, prompt included. Searching for all of it means "$ xxx"
    // matches only after the third x is echoed, not on the two before it.
    std::string typed = "$ ";
    for (auto _ : state) {
        // The reset comes at 61 characters (the prompt's 2 plus 59 keys), so the line never
        // reaches the 80th column and wraps.
        if (typed.size() > 60) {
            state.PauseTiming();
            surface.simulate_keystrokes("ctrl-u");
            typed = "$ ";
            // The old line has to vanish first; otherwise the next search, for "$ x", would match
            // the stale text at once and report no latency.
            while (screen_shows("$ x")) {
                f->settle();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            state.ResumeTiming();
        }
        surface.simulate_keystrokes("x");
        typed.push_back('x');
        // The frame drawn by settle() is the one that shows what the screen text reads.
        for (;;) {
            f->settle();
            if (screen_shows(typed)) break;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
}
// Wall-clock time is needed because much of the wait is spent in bash and in sleeping, which this
// thread's CPU time leaves out.
BENCHMARK(BM_TerminalView_KeyToEchoFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TerminalView_MemoryWith10kLinesOfHistory(benchmark::State& state) {
    constexpr std::uint16_t kColumns = 200;
    constexpr std::uint16_t kRows = 60;
    for (auto _ : state) {
        const double before = allocated_bytes();
        terminal_ui::runtime::TerminalRuntimeConfig config;
        config.scrollback_lines = 10000;
        std::shared_ptr<terminal_ui::runtime::TerminalBackendHost> host;
        auto terminal = terminal_ui::runtime::Terminal::create_with_backend(
            terminal_ui::runtime::TerminalGeometry{8, 16, kColumns, kRows}, std::nullopt, config,
            [&](terminal_ui::runtime::TerminalBackendHost h)
                -> quorvane_core::Result<std::unique_ptr<terminal_ui::runtime::TerminalBackend>> {
                // Moved out of the factory so that the host lives until the end of the iteration.
                host = std::make_shared<terminal_ui::runtime::TerminalBackendHost>(std::move(h));
                // A backend without a process: it drops writes, so the history consists solely of
                // what feed_output is given below.
                struct Null final : terminal_ui::runtime::TerminalBackend {
                    void write(std::span<const std::uint8_t>) const override {}
                    void resize(terminal_ui::runtime::TerminalGeometry) const override {}
                    void shutdown() const override {}
                    std::optional<std::string> autocomplete_working_directory() const override { return {}; }
                    terminal_ui::runtime::TerminalAutocompleteContext autocomplete_context() const override {
                        return {};
                    }
                    terminal_ui::runtime::AutocompleteExecutor autocomplete_executor() const override { return {}; }
                };
                return std::make_unique<Null>();
            });
        std::string line(kColumns, 'a');
        // The extra kRows lines make up for those still on screen. Of 10,060 lines, 59 stay
        // visible above the empty cursor row and 10,001 scroll off, enough to fill the 10,000-line
        // limit.
        for (int i = 0; i < 10000 + kRows; ++i) {
            // Changes one cell per line, so the lines are not all identical: i = 201 puts 't' (201
            // % 26 = 19) in column 1.
            line[static_cast<std::size_t>(i % kColumns)] = static_cast<char>('a' + i % 26);
            (*terminal)->core()->feed_output(line + "\r\n");
        }
        // Only there to give the view a receiver; the terminal was created without this sender.
        auto [wake_sender, wake] = ui::channel<std::monostate>();
        (void)wake_sender;
        auto f = std::make_unique<ViewInWindow>(std::move(*terminal), std::move(wake),
                                                ui::Size<float>{kColumns * 8.43f + 40, kRows * 16.8f + 20});
        // Drawing first fills the view's caches, so they count in the reading below.
        f->settle();
        state.counters["history_lines"] =
            static_cast<double>(f->view->read(f->test.app()).terminal().scroll_state().history_size);
        // Has to be read while `f` is alive, since destroying it would give the terminal's memory
        // back.
        state.counters["MiB"] = (allocated_bytes() - before) / (1024.0 * 1024.0);
    }
}
// One pass is enough, as the result is the counters and not the time.
BENCHMARK(BM_TerminalView_MemoryWith10kLinesOfHistory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
