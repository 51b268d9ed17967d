/*
 * Builds one frame's dropdown as a small element tree and forwards the later phases to it. The
 * constructor ties the menu to the handle that the trigger also gets, so both act on the same open
 * state. Layout consumes the trigger and the menu to make `built_`, which prepaint and paint then
 * use, so layout has to run first.
 */
#include "ui_primitives/dropdown_menu/dropdown_menu.hpp"

#include "ui_framework/elements/div.hpp"

namespace ui_primitives::dropdown_menu {

DropdownMenu::DropdownMenu() : id_("dropdown-menu") {
    popover::PopoverOptions options = context_menu::default_menu_options();
    options.placement = ui::Anchor::top_center;
    options.anchor_point = ui::Anchor::bottom_center;
    menu_ = context_menu::context_menu().with_handle(handle_).options(options);
}

ui::LayoutId DropdownMenu::request_layout(ui::Window& window, ui::App& app) {
    // The handle is new at every render and learns of an open menu only when the menu's anchor is laid out, after
    // the trigger: ask the anchor's kept state instead.
    const bool open = handle_.is_open() || window.with_element_id(id_, [&] {
        // Looked up under `id_`, the id the outer div carries below; if the two differed, an open
        // menu would be reported to the trigger as closed.
        return popover::PopoverAnchor<context_menu::ContextMenuView>::is_open_under(
            window, ui::ElementId::child(menu_.menu_id(), "popover"));
    });
    if (!trigger_) {
        ui::detail::fatal("DropdownMenu requires a trigger");
    }
    // A moved-from std::function has an unspecified state, so the reset makes a second layout of
    // this element stop at the check above.
    Trigger build = std::move(trigger_);
    trigger_ = nullptr;
    ui::AnyElement trigger = build(app, open, handle_);

    ui::Div wrapper = ui::div().id(ui::ElementId::child(id_, "trigger"));
    if (toggle_on_click_) {
        wrapper.on_click([handle = handle_](const ui::ClickEvent&, ui::Window& w, ui::App& a) { handle.toggle(w, a); });
    }
    wrapper.child(std::move(trigger));

    ui::Div outer = ui::div().id(id_);
    outer.style().refine(style_);
    outer.child(ui::AnyElement(popover::BoundsTracker(handle_, ui::AnyElement(std::move(wrapper)))));
    outer.child(ui::AnyElement(std::move(menu_)));
    built_ = ui::AnyElement(std::move(outer));
    return built_.request_layout(window, app);
}

void DropdownMenu::prepaint(ui::Bounds, ui::Window& window, ui::App& app) { built_.prepaint(window, app); }

void DropdownMenu::paint(ui::Bounds, ui::Window& window, ui::App& app) { built_.paint(window, app); }

}  // namespace ui_primitives::dropdown_menu
