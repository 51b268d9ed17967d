// An open combo box over long lists (font families run to hundreds): one filter edit over 2,000 entries (every
// label lower-cased in full and searched), and one frame of the popover listing 1,000 rows (a virtual list: only
// the rows in view are built and laid out).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

#include "bench_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/combobox/combobox.hpp"

namespace {

using namespace ui_primitives::combobox;

struct Family {
    std::string name;
    friend bool operator==(const Family&, const Family&) = default;
};
std::string display_text(const Family& family) { return family.name; }

using View = ComboBoxPopoverView<Family>;

// A window showing a combo box over `count` families, with its popover open and drawn.
struct OpenComboBox {
    explicit OpenComboBox(int count) {
        bench_support::ensure_gui_application();
        auto state = test.app().make_entity<ComboBoxState<Family>>([count](ui::Context<ComboBoxState<Family>>&) {
            ComboBoxState<Family> s;
            for (int n = 0; n < count; ++n) {
                const std::string name = fmt::format("Family {} Sans", n);
                s.child(SelectItem<Family>().child(name).label(name).value(Family{name}));
            }
            return s;
        });
        ui::WindowOptions options;
        options.bounds.size = {480, 600};
        options.client_side_decorations = false;
        window = std::make_unique<ui::Window>(
            test.app(), platform, platform.open_window(options), options, [this, state](ui::Window&, ui::App&) {
                auto combo = ComboBox<Family>(ui::ElementId("font"), state).w(ui::px(200));
                handle = combo.popover();
                return ui::AnyElement(ui::div().size_full().child(ui::AnyElement(std::move(combo))));
            });
        window->draw(test.app());
        test.app().update([&](ui::App& app) { handle.toggle(*window, app); });
        window->draw(test.app());
        test.run_until_parked();
        window->draw(test.app());
    }

    ui::TestApp test;
    ui::TestPlatform platform;
    std::unique_ptr<ui::Window> window;
    ui_primitives::popover::PopoverHandle<View> handle;
};

void filter_edit(benchmark::State& state) {
    OpenComboBox open(static_cast<int>(state.range(0)));
    const ui::Entity<View> view = *open.handle.open_view();
    std::size_t shown = 0;
    bool odd = false;
    for (auto _ : state) {
        view.update(open.test.app(),
                    [&](View& v, View::Cx& cx) { v.rebuild_filterlist(odd ? "family 1" : "SANS", cx); });
        shown = view.read().filtered().size();
        odd = !odd;
    }
    state.counters["shown"] = static_cast<double>(shown);
}

void open_frame(benchmark::State& state) {
    OpenComboBox open(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        open.window->refresh();
        open.window->draw_if_dirty(open.test.app());
    }
    state.counters["rows"] = static_cast<double>(open.handle.open_view()->read().filtered().size());
}

}  // namespace

BENCHMARK(filter_edit)->Name("BM_ComboBoxFilterEdit")->Arg(2'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(open_frame)->Name("BM_ComboBoxOpenFrame")->Arg(1'000)->Unit(benchmark::kMillisecond);
