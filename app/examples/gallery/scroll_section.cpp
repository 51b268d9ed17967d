// Cards and scrolling: a vault card whose edit and delete actions appear while the pointer is over it (a line below
// tells what the last click reached), and a virtual list of 10,000 host cards under the themed scrollbar.

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "gallery.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/components/ui/vault_card.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/list.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::gallery {

namespace {

namespace kit = quorvane::components::ui;

// The largest index is 9999, which just fills the four digits the titles are padded to.
constexpr std::size_t kHosts = 10'000;

// Each row owns its strings; the id is made from the row's index, so no two rows of the list share
// one.
struct HostRow {
    std::string id;
    std::string title;
    std::string subtitle;
};

// Shared by the single card and the list's rows. It returns the card still open to more settings:
// the single card adds its actions and click handler, the list's rows add none.
kit::VaultCard host_card(const HostRow& row, ::ui::App& app) {
    return kit::vault_card(row.id)
        .leading(ui_primitives::icon::Icon::named("server"))
        .content(::ui::div()
                     .flex_col()
                     .child(kit::vault_card_title(row.title))
                     .child(kit::vault_card_subtitle(app, row.subtitle)));
}

// The status text, the rows and the list's state are made once and captured, so each render hands
// the list the same state instead of a fresh one.
ui_primitives::gallery::RenderSection make_scroll_section(::ui::App&) {
    auto last_click = std::make_shared<std::string>("No click yet");
    auto rows = std::make_shared<std::vector<HostRow>>();
    rows->reserve(kHosts);
    for (std::size_t i = 0; i < kHosts; ++i) {
        rows->push_back({fmt::format("host-{}", i), fmt::format("web-{:04}.example.internal", i),
                         fmt::format("deploy@10.{}.{}.{}", i / 65536, (i / 256) % 256, i % 256)});
    }
    ::ui::ListState list_state(0, ::ui::ListAlignment::top, 64);

    return [last_click, rows, list_state](::ui::Window& window, ::ui::App& app) {
        // Makes a click handler that keeps its own copy of the word and writes it to the shared
        // status text.
        auto tell = [last_click](std::string what) {
            return [last_click, what](const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App&) {
                *last_click = what;
                // The status is a plain string that nothing watches, so the window has to be told
                // to draw again for the new word to show.
                w.refresh();
            };
        };
        const HostRow sample{"gallery-card", "web-01.example.internal with a long name that is cut", "deploy@10.0.0.1"};
        ::ui::AnyElement card =
            host_card(sample, app).edit_action(tell("Edit")).delete_action(tell("Delete")).on_click(tell("Open"));

        // Captures nothing and takes the app from its caller. The 3 px above and below each card
        // make 6 px between neighbours.
        auto render_row = [](const HostRow& row, ::ui::Window&, ::ui::App& a) {
            return ::ui::div()
                .w_full()
                .flex_col()
                .padding_x(::ui::px(12))
                .padding_y(::ui::px(3))
                .child(host_card(row, a));
        };
        // The status line reads the shared string at each render. The list's box has a fixed
        // height, which leaves most of the 10,000 rows outside it and gives the scrollbar
        // something to scroll.
        return ::ui::AnyElement(
            ::ui::div()
                .flex_row()
                .items_start()
                .gap(::ui::px(24))
                .child(::ui::div()
                           .w(::ui::px(340))
                           .flex_col()
                           .gap(::ui::px(8))
                           .child(std::move(card))
                           .child(::ui::div().id("gallery-card-status").child(::ui::text(*last_click))))
                .child(::ui::div()
                           .id("gallery-list-box")
                           .w(::ui::px(420))
                           .h(::ui::px(300))
                           .flex()
                           .child(kit::virtual_list_with_vertical_scrollbar(list_state, *rows, render_row, {}, window,
                                                                            app))));
    };
}

// Registered by its initialiser, before `main` runs; the function that makes the rows is only
// handed over here, not called.
const bool scroll_section_registered =
    ui_primitives::gallery::register_section({"kit-scroll", "Cards and scrolling", 40, make_scroll_section});

}  // namespace

}  // namespace quorvane::gallery
