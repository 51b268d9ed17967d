// Menus: a dropdown whose button opens its menu below it, and an area that opens a context menu at the pointer on a
// right press (near the window's right edge the menu is pushed back inside).

#include <memory>

#include "gallery.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/context_menu/context_menu.hpp"
#include "ui_primitives/dropdown_menu/dropdown_menu.hpp"

namespace ui_primitives::gallery {

namespace {

using context_menu::context_menu_entry;
using context_menu::ContextMenu;
using context_menu::ContextMenuItem;
using context_menu::MenuHandle;

void nothing(ui::Window&, ui::App&) {}

ui::StyleRefinement trigger_look(ui::StyleRefinement style, ui::App&) {
    return ui::style_refinement(std::move(style))
        .padding_x(ui::px(14))
        .padding_y(ui::px(7))
        .rounded(ui::px(6))
        .border(1)
        .border_color(ui::rgb(0xcbd2d9))
        .bg(ui::rgb(0xffffff));
}

RenderSection make_menus_section(ui::App&) {
    auto area_menu = std::make_shared<MenuHandle>();
    return [area_menu](ui::Window&, ui::App&) {
        auto dropdown = dropdown_menu::dropdown_menu()
                            .id("gallery-dropdown")
                            .trigger([](ui::App&, bool, MenuHandle) {
                                return button::Button::keyed("gallery-dropdown-button")
                                    .style_fn(trigger_look)
                                    .child(ui::text("Host actions"));
                            })
                            .item(ContextMenuItem::label("Production"))
                            .item(context_menu_entry().child("Connect").on_click(nothing))
                            .item(context_menu_entry().child("Rename").on_click(nothing))
                            .item(ContextMenuItem::separator())
                            .item(context_menu_entry().child("Delete").disabled(true).on_click(nothing));
        auto menu = ContextMenu::from_id("gallery-context-menu")
                        .with_handle(*area_menu)
                        .item(context_menu_entry().child("Copy").on_click(nothing))
                        .item(context_menu_entry().child("Paste").on_click(nothing))
                        .item(ContextMenuItem::separator())
                        .item(context_menu_entry().child("Select all").on_click(nothing));
        return ui::AnyElement(
            ui::div()
                .flex_row()
                .items_start()
                .gap(ui::px(12))
                .child(std::move(dropdown))
                .child(ui::div()
                           .id("gallery-menu-area")
                           .flex_1()
                           .h(ui::px(36))
                           .rounded(ui::px(6))
                           .border(1)
                           .border_color(ui::rgb(0xcbd2d9))
                           .bg(ui::rgb(0xe4e7eb))
                           .flex_row()
                           .items_center()
                           .justify_center()
                           .on_mouse_down(ui::MouseButton::right,
                                          [area_menu](const ui::MouseDownEvent& event, ui::Window& w, ui::App& a) {
                                              area_menu->show_at(event.position, w, a);
                                          })
                           .child(ui::text("Right-click for a menu"))
                           .child(std::move(menu))));
    };
}

const bool menus_section_registered = register_section({"gallery-menus", "Menus", 30, make_menus_section});

}  // namespace

}  // namespace ui_primitives::gallery
