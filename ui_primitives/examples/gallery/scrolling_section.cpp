// A virtual list of forty rows under the overlay scrollbar, with edge fades in the list's background colour.

#include <fmt/format.h>

#include "gallery.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/list.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/vertical_scrollbar/wrappers.hpp"

namespace ui_primitives::gallery {

namespace {

const ui::Hsla kListBackground = ui::rgb(0x1f2933);
constexpr float kRowHeight = 28;

RenderSection make_scrolling_section(ui::App&) {
    ui::ListState rows(40, ui::ListAlignment::top, 0);
    return [rows](ui::Window&, ui::App&) {
        vertical_scrollbar::VerticalScrollbarStyle style;
        style.edge_fade_color = kListBackground;
        ui::List list = ui::list(rows, [](std::size_t i, ui::Window&, ui::App&) {
            return ui::AnyElement(ui::div()
                                      .id(ui::ElementId("gallery-row", i))
                                      .h(ui::px(kRowHeight))
                                      .padding_x(ui::px(12))
                                      .flex_row()
                                      .items_center()
                                      .text_color(ui::rgb(0xe4e7eb))
                                      .child(ui::text(fmt::format("Host {:02}  ·  10.0.0.{}", i + 1, i + 10))));
        });
        list.id("gallery-rows").w_full().h(ui::px(140));
        return ui::AnyElement(ui::div()
                                  .w(ui::px(260))
                                  .rounded(ui::px(8))
                                  .bg(kListBackground)
                                  .overflow_hidden()
                                  .child(vertical_scrollbar::list_with_vertical_scrollbar(
                                      std::move(list), rows, "gallery-rows-scrollbar", style)));
    };
}

const bool scrolling_section_registered =
    register_section({"gallery-scrolling", "Scrolled list", 22, make_scrolling_section});

}  // namespace

}  // namespace ui_primitives::gallery
