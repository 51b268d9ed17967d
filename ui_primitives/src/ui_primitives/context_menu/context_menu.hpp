#pragma once
// A menu described anew at every render: items, an optional look, popover options and the handle through which
// its owner opens and closes it. Rendered, it is a popover anchor without a trigger of its own that takes no room;
// opening builds a ContextMenuView over the items of the latest render and shows it against the handle's
// rectangle (a BoundsTracker around the owner's trigger, or `show_at` at the pointer).
//
//     auto menu = ContextMenu::from_id("row-menu").with_handle(handle)
//                     .item(context_menu_entry().child("Rename").on_click(rename))
//                     .item(ContextMenuItem::separator());
//     ...
//     handle.show_at(event.position, window, app);
//
// Items whose making costs something (a database read, say) can be left to the opening instead of every render:
// `leading_items` is called when the menu opens and its items come before the rendered ones.
//
// A menu without items opens nothing; one left with its own private handle can never be opened.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_primitives/context_menu/context_menu_item.hpp"
#include "ui_primitives/context_menu/context_menu_view.hpp"
#include "ui_primitives/popover/popover.hpp"

namespace ui_primitives::context_menu {

using MenuHandle = popover::PopoverHandle<ContextMenuView>;

// The menu's options unless changed: hanging 2 px below the anchor rectangle, left edges aligned.
popover::PopoverOptions default_menu_options();

class ContextMenu : public ui::Element, public ui::Styled<ContextMenu> {
public:
    // A menu with the shared default id.
    ContextMenu();
    static ContextMenu from_id(ui::ElementId id);

    ContextMenu&& with_handle(MenuHandle handle) {
        handle_ = std::move(handle);
        return std::move(*this);
    }
    ContextMenu&& menu_style(ContextMenuStyle style) {
        menu_style_ = std::move(style);
        return std::move(*this);
    }
    ContextMenu&& item(ContextMenuItem item) {
        items_.push_back(std::move(item));
        return std::move(*this);
    }
    // Called at each opening, not at renders; its items are placed before those of `item`.
    using ItemsBuilder = std::function<std::vector<ContextMenuItem>(ui::App&)>;
    ContextMenu&& leading_items(ItemsBuilder build) {
        leading_items_ = std::move(build);
        return std::move(*this);
    }
    ContextMenu&& options(popover::PopoverOptions options) {
        options_ = options;
        return std::move(*this);
    }
    ui::StyleRefinement& style() { return style_; }
    const MenuHandle& handle() const { return handle_; }
    const ui::ElementId& menu_id() const { return id_; }

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

private:
    explicit ContextMenu(ui::ElementId id);

    ui::StyleRefinement style_;
    std::vector<ContextMenuItem> items_;
    ItemsBuilder leading_items_;
    std::optional<ContextMenuStyle> menu_style_;
    ui::ElementId id_;
    MenuHandle handle_;
    popover::PopoverOptions options_ = default_menu_options();
    ui::AnyElement anchor_;
};

inline ContextMenu context_menu() { return ContextMenu(); }

}  // namespace ui_primitives::context_menu
