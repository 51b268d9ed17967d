#pragma once
// The application's dropdown menu: the component library's dropdown, always in `menu_style`, whose items can be
// marked destructive and are then drawn in the theme's red (text idle, hovered and selected; a red background at
// alpha 0.12 when hovered or selected). Built anew at every render of its owner, consumed by its own render.
//
//     dropdown_menu().id("account-menu")
//         .trigger([](::ui::App&, bool open) { return Button::keyed("account").child(avatar()); })
//         .child(shortcut_command(AppDropdownItem().child(Icon::named("lock")), "Lock", "app.account.lock"))
//         .separator()
//         .child(AppDropdownItem().child("Sign out").destructive(true).on_click(sign_out))
//
// Opening on a click of the trigger, keyboard navigation and closing after an entry's handler has run are the
// library dropdown's.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/context_menu/context_menu_item.hpp"
#include "ui_primitives/dropdown_menu/dropdown_menu.hpp"

namespace quorvane::components::ui {

using ::ui_primitives::button::Button;
using ::ui_primitives::context_menu::ContextMenuEntry;
using ::ui_primitives::context_menu::MenuHandle;

// One entry of an `AppDropdownMenu`: a library menu entry (children, click handler, disabled flag, own styles) and
// whether it is destructive.
class AppDropdownItem {
public:
    AppDropdownItem() = default;

    // Appends content to the entry (callers put an icon first, then the label).
    template <typename E>
    requires std::is_copy_constructible_v<E> && std::is_base_of_v<::ui::Element, E> AppDropdownItem && child(E value) {
        entry_.child(std::move(value));
        return std::move(*this);
    }
    AppDropdownItem&& child(std::string text) {
        entry_.child(std::move(text));
        return std::move(*this);
    }
    AppDropdownItem&& on_click(::ui_primitives::context_menu::EntryHandler handler) {
        entry_.on_click(std::move(handler));
        return std::move(*this);
    }
    AppDropdownItem&& disabled(bool disabled) {
        entry_.disabled(disabled);
        return std::move(*this);
    }
    AppDropdownItem&& destructive(bool destructive) {
        destructive_ = destructive;
        return std::move(*this);
    }

    ContextMenuEntry& entry() { return entry_; }
    const ContextMenuEntry& entry() const { return entry_; }
    bool is_destructive() const { return destructive_; }

private:
    ContextMenuEntry entry_;
    bool destructive_ = false;
};

// `item` with one more child, built at every draw: `label` at the left and the keys in effect for `command_id` at
// the right (nothing there for a command without keys).
AppDropdownItem shortcut_command(AppDropdownItem item, std::string label, std::string command_id);

struct AppDropdownSeparator {};

// One row of the list: a separator, or an item the menu owns.
using AppDropdownMenuItem = std::variant<AppDropdownSeparator, std::unique_ptr<AppDropdownItem>>;

// The trigger the menu draws: the caller's button as it is (no handler of its own), with the popover handle of
// the menu it opens.
struct AppDropdownTrigger {
    std::unique_ptr<Button> button;
    MenuHandle handle;

    ::ui::AnyElement into_any_element() &&;
};

class AppDropdownMenu : public ::ui::Element, public ::ui::Styled<AppDropdownMenu> {
public:
    using TriggerBuilder = std::function<Button(::ui::App&, bool is_open)>;

    // The library dropdown in `menu_style`, no own style, no items, no trigger (a trigger is required to render).
    AppDropdownMenu();

    // The button the menu is opened from, built whenever the dropdown draws its trigger.
    template <typename F>
    AppDropdownMenu&& trigger(F build) {
        trigger_ = TriggerBuilder(std::move(build));
        return std::move(*this);
    }
    AppDropdownMenu&& child(AppDropdownItem item) {
        items_.emplace_back(std::make_unique<AppDropdownItem>(std::move(item)));
        return std::move(*this);
    }
    // Items made when the menu opens, before the others: for rows whose making costs something (a database read),
    // which every draw of the closed menu would otherwise pay.
    using ItemsBuilder = std::function<std::vector<AppDropdownItem>(::ui::App&)>;
    AppDropdownMenu&& leading_children(ItemsBuilder build) {
        leading_ = std::move(build);
        return std::move(*this);
    }
    AppDropdownMenu&& separator() {
        items_.emplace_back(AppDropdownSeparator{});
        return std::move(*this);
    }
    // The id the dropdown's open state is kept under (each dropdown of a view needs its own).
    AppDropdownMenu&& id(::ui::ElementId id) {
        dropdown_.id(std::move(id));
        return std::move(*this);
    }

    ::ui::StyleRefinement& style() { return style_; }

    ::ui::LayoutId request_layout(::ui::Window& window, ::ui::App& app) override;
    void prepaint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;
    void paint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;

private:
    ::ui_primitives::dropdown_menu::DropdownMenu dropdown_;
    ::ui::StyleRefinement style_;
    std::vector<AppDropdownMenuItem> items_;
    ItemsBuilder leading_;
    TriggerBuilder trigger_;
    ::ui::AnyElement built_;
};

AppDropdownMenu dropdown_menu();

}  // namespace quorvane::components::ui
