#pragma once
// A trigger built by the caller paired with a context menu: a click on the trigger opens the menu centred 2 px
// below it and at least as wide as it; another click closes it. Rebuilt at every render; the open menu lives in
// the menu's popover state.
//
//     dropdown_menu().id("account").menu_style(app_menu_style)
//         .trigger([](ui::App&, bool open, MenuHandle) { return account_button(open); })
//         .item(context_menu_entry().child("Sign out").on_click(sign_out));

#include <functional>
#include <optional>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_primitives/context_menu/context_menu.hpp"

namespace ui_primitives::dropdown_menu {

using context_menu::ContextMenuItem;
using context_menu::ContextMenuStyle;
using context_menu::MenuHandle;

class DropdownMenu : public ui::Element, public ui::Styled<DropdownMenu> {
public:
    using Trigger = std::function<ui::AnyElement(ui::App&, bool is_open, MenuHandle)>;

    DropdownMenu();

    // Replaces the trigger; it is called once, when the dropdown renders.
    template <typename F>
    DropdownMenu&& trigger(F build) {
        trigger_ = [build = std::move(build)](ui::App& app, bool open, MenuHandle handle) mutable {
            return ui::AnyElement(build(app, open, std::move(handle)));
        };
        return std::move(*this);
    }
    DropdownMenu&& menu_style(ContextMenuStyle style) {
        menu_.menu_style(std::move(style));
        return std::move(*this);
    }
    DropdownMenu&& item(ContextMenuItem item) {
        menu_.item(std::move(item));
        return std::move(*this);
    }
    // Items made when the menu opens, before those of `item` (see ContextMenu::leading_items).
    DropdownMenu&& leading_items(context_menu::ContextMenu::ItemsBuilder build) {
        menu_.leading_items(std::move(build));
        return std::move(*this);
    }
    DropdownMenu&& id(ui::ElementId id) {
        id_ = std::move(id);
        return std::move(*this);
    }
    DropdownMenu&& toggle_on_click(bool toggle) {
        toggle_on_click_ = toggle;
        return std::move(*this);
    }
    ui::StyleRefinement& style() { return style_; }
    const MenuHandle& handle() const { return handle_; }

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

private:
    context_menu::ContextMenu menu_;
    ui::StyleRefinement style_;
    ui::ElementId id_;
    MenuHandle handle_;
    Trigger trigger_;
    bool toggle_on_click_ = true;
    ui::AnyElement built_;
};

inline DropdownMenu dropdown_menu() { return DropdownMenu(); }

}  // namespace ui_primitives::dropdown_menu
