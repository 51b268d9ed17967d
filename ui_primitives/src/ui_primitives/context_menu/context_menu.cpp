/*
 * Turns the description of a menu into a popover anchor that builds the menu's view on opening.
 * Layout hands the collected items, style and options to the anchor's content callback; prepaint
 * and paint are passed on to that same anchor, so layout has to come first. The opened view shares
 * the item list by pointer, unless leading items have to be joined in front of it.
 */
#include "ui_primitives/context_menu/context_menu.hpp"

namespace ui_primitives::context_menu {

popover::PopoverOptions default_menu_options() {
    popover::PopoverOptions options;
    options.offset = ui::Point<float>{0, 2};
    options.window_margin = 8;
    options.placement = ui::Anchor::top_left;
    options.anchor_point = ui::Anchor::bottom_left;
    return options;
}

ContextMenu::ContextMenu() : ContextMenu(ui::ElementId("context-menu")) {}

ContextMenu::ContextMenu(ui::ElementId id) : id_(std::move(id)) {}

ContextMenu ContextMenu::from_id(ui::ElementId id) { return ContextMenu(std::move(id)); }

ui::LayoutId ContextMenu::request_layout(ui::Window& window, ui::App& app) {
    // The items are moved out, so a second layout of the same object would find none; the shared
    // list lives as long as a callback or view holds it.
    auto items = std::make_shared<const std::vector<ContextMenuItem>>(std::move(items_));
    items_.clear();
    ItemsBuilder leading = std::move(leading_items_);
    leading_items_ = nullptr;
    std::optional<ContextMenuStyle> menu_style = menu_style_;
    const popover::PopoverOptions options = options_;
    popover::PopoverAnchor<ContextMenuView> anchor(ui::ElementId::child(id_, "popover"));
    anchor.style().refine(style_);
    anchor_ = ui::AnyElement(
        std::move(anchor)
            .handle(handle_)
            .options(options)
            .request_close([](const ui::Entity<ContextMenuView>& view, ui::App& a) {
                view.update(a, [](ContextMenuView& v, ui::Context<ContextMenuView>& cx) { v.request_dismiss(cx); });
            })
            .content([items, leading, menu_style, options](ui::Window& w,
                                                           ui::App& a) -> std::optional<ui::Entity<ContextMenuView>> {
                std::shared_ptr<const std::vector<ContextMenuItem>> shown = items;
                if (leading) {
                    // The rendered list is const and may be shared with an open view, so the
                    // joined list is a new one.
                    std::vector<ContextMenuItem> all = leading(a);
                    all.insert(all.end(), items->begin(), items->end());
                    shown = std::make_shared<const std::vector<ContextMenuItem>>(std::move(all));
                }
                // Checked after joining, so a menu with only leading items still opens.
                if (shown->empty()) {
                    return std::nullopt;
                }
                return ContextMenuView::create(shown, menu_style, options, w, a);
            }));
    return anchor_.request_layout(window, app);
}

void ContextMenu::prepaint(ui::Bounds, ui::Window& window, ui::App& app) { anchor_.prepaint(window, app); }

void ContextMenu::paint(ui::Bounds, ui::Window& window, ui::App& app) { anchor_.paint(window, app); }

}  // namespace ui_primitives::context_menu
