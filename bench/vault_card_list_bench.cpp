// One frame of the vault list: 10,000 host cards (icon, title, subtitle, edit and delete actions) in the themed
// virtual list with its scrollbar and edge fades, in an 800 x 630 window. Each frame first jumps somewhere else, as a
// thumb drag does, so every frame builds, measures and lays out the cards in view afresh, then makes the scene;
// a second figure adds the rasterising. Only the rows in view plus 64 px of overdraw should be built.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/components/ui/vault_card.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_testing/files.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/list.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace {

namespace kit = quorvane::components::ui;

constexpr std::size_t kCards = 10'000;
// Used for the window and for the raster image alike, so the image covers the whole window.
constexpr ui::Size<float> kCardListWindowSize{800, 630};

struct HostRow {
    std::string id;
    std::string title;
    std::string subtitle;
};

// The constructor does the costly set-up once: fonts, settings and theme first, then the rows, the
// window and one drawn frame. After that a benchmark only calls jump_and_draw and reads the scene.
// The window's callback holds `this`, so the object must stay at its address while the window
// exists.
struct CardList {
    CardList() {
        bench_support::ensure_gui_application();
        platform.set_asset_source(std::make_unique<quorvane::shared::assets::Assets>());
        for (const char* path :
             {"/usr/share/fonts/opentype/inter/Inter-Regular.otf", "/usr/share/fonts/opentype/inter/Inter-Bold.otf"}) {
            (void)platform.text_system().add_font(quorvane_testing::read_file(path));
        }
        quorvane::services::app_settings::install_default_app_settings(test.app());
        test.app().set_global(quorvane::theme::AppTheme{
            std::make_shared<const quorvane::theme::Theme>(quorvane::theme::Theme::default_dark())});
        rows.reserve(kCards);
        for (std::size_t i = 0; i < kCards; ++i) {
            rows.push_back({"host-" + std::to_string(i), "web-" + std::to_string(i) + ".example.internal",
                            "deploy@10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)});
        }
        ui::WindowOptions options;
        options.bounds.size = kCardListWindowSize;
        options.client_side_decorations = false;
        window = std::make_unique<ui::Window>(
            test.app(), platform, platform.open_window(options), options, [this](ui::Window& w, ui::App& a) {
                auto render = [this](const HostRow& row, ui::Window&, ui::App& app) {
                    // Counts the cards the list asks for; report turns the sum into a per-frame
                    // figure, which shows whether the list builds only the rows near the view.
                    ++built;
                    auto noop = [](const ui::ClickEvent&, ui::Window&, ui::App&) {};
                    return ui::div()
                        .padding_x(ui::px(16))
                        .padding_y(ui::px(4))
                        .child(kit::vault_card(row.id)
                                   .leading(ui_primitives::icon::Icon::named("server"))
                                   .content(ui::div()
                                                .flex_col()
                                                .child(kit::vault_card_title(row.title))
                                                .child(kit::vault_card_subtitle(app, row.subtitle)))
                                   .edit_action(noop)
                                   .delete_action(noop));
                };
                return ui::AnyElement(
                    ui::div()
                        .size_full()
                        .flex()
                        .font_family("Inter")
                        .text_size(ui::px(14))
                        .child(kit::virtual_list_with_vertical_scrollbar(state, rows, render, {}, w, a)));
            });
        // Draws once before any jump, because jump_and_draw takes its offset from the scroll range
        // the list state reports, and that needs a list that has been laid out.
        window->draw(test.app());
        // Premultiplied ARGB is a format QPainter's raster engine handles quickly. The image is
        // allocated once here, so no frame pays for it.
        image = QImage(static_cast<int>(kCardListWindowSize.width), static_cast<int>(kCardListWindowSize.height),
                       QImage::Format_ARGB32_Premultiplied);
    }
    // Moves a fifth of the way down (wrapping), as a drag of the thumb does, and draws the frame.
    void jump_and_draw() {
        // From 0 the positions go 0.2, 0.4 and so on to the bottom, then wrap to 0.1 and go on
        // 0.3, 0.5, 0.7, 0.9, 0.1. No two frames in a row share a position, so the cards of the
        // last frame are not simply shown again.
        position = position + 0.2f > 1.0f ? 0.1f : position + 0.2f;
        // The offset is negative because the content moves up as the view goes down: position 0.5
        // gives minus half of the scroll range.
        state.set_offset_from_scrollbar({0, -position * state.max_offset_for_scrollbar().height});
        window->refresh();
        window->draw(test.app());
    }

    ui::TestApp test;
    ui::TestPlatform platform;
    ui::ListState state{0, ui::ListAlignment::top, 64};
    std::vector<HostRow> rows;
    // Declared after the application, platform, list state and rows, so it is destroyed before
    // them; its callback refers to the state and the rows.
    std::unique_ptr<ui::Window> window;
    ui::ScenePainter painter;
    QImage image;
    std::size_t built = 0;
    float position = 0;
};

void report(benchmark::State& state, const CardList& list) {
    // The lower bound of 1 avoids dividing by zero when no iteration was completed. With 300 cards
    // built over 20 frames the counter reads 15.
    state.counters["rows_per_frame"] =
        static_cast<double>(list.built) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

void BM_VaultCardList_Frame(benchmark::State& state) {
    CardList list;
    list.jump_and_draw();
    // Cleared after the warm-up, since the constructor's frame and the jump above also built cards
    // that belong to no timed iteration.
    list.built = 0;
    for (auto _ : state) {
        list.jump_and_draw();
        benchmark::DoNotOptimize(list.window->scene().primitives().size());
    }
    report(state, list);
}
BENCHMARK(BM_VaultCardList_Frame)->Unit(benchmark::kMillisecond);

void BM_VaultCardList_FrameWithRaster(benchmark::State& state) {
    CardList list;
    list.jump_and_draw();
    list.built = 0;
    for (auto _ : state) {
        list.jump_and_draw();
        // Wipes the previous frame, so nothing of it shows through where the scene is transparent.
        // The fill is part of the timed work.
        list.image.fill(Qt::white);
        // Made anew for each frame: its destructor ends painting on the image before the next
        // round fills it.
        QPainter painter(&list.image);
        list.painter.paint(list.window->scene(), painter, 1);
    }
    report(state, list);
}
BENCHMARK(BM_VaultCardList_FrameWithRaster)->Unit(benchmark::kMillisecond);

}  // namespace
