/*
 * Adapts the library's dropdown to the application's items and look. The builder calls only
 * collect items, builders and styles; request_layout then converts them into library items, moves
 * the finished dropdown into `built_` and lays it out. Prepaint and paint just forward to
 * `built_`, so layout has to come first. Because layout moves the collected parts out, a menu
 * object serves one render.
 */
#include "quorvane/components/ui/dropdown_menu.hpp"

#include "quorvane/components/ui/context_menu.hpp"
#include "quorvane/theme/theme.hpp"

namespace quorvane::components::ui {

namespace {

using ::ui_primitives::context_menu::ContextMenuItem;

// The entry of a destructive item: red text in every state, a translucent red background when hovered or
// selected; whatever else its own styles held stays.
ContextMenuEntry in_red(ContextMenuEntry entry, ::ui::Hsla red) {
    // Both refinements start from the entry's own and are made before the entry is given up in the
    // return statement.
    const ::ui::Hsla wash = red.with_alpha(0.12f);
    ::ui::StyleRefinement selected = ::ui::style_refinement(entry.selected_refinement()).text_color(red).bg(wash);
    ::ui::StyleRefinement hovered = ::ui::style_refinement(entry.hover_refinement()).text_color(red).bg(wash);
    return std::move(entry).text_color(red).selected_style(std::move(selected)).hover_style(std::move(hovered));
}

// The library's item for an entry of ours: a destructive one in red.
ContextMenuItem menu_item(AppDropdownItem& item, ::ui::Hsla red) {
    // Empties the caller's item of its entry; the destructive flag is a separate member and can
    // still be read afterwards.
    ContextMenuEntry entry = std::move(item.entry());
    if (item.is_destructive()) {
        entry = in_red(std::move(entry), red);
    }
    return ContextMenuItem(std::move(entry));
}

}  // namespace

AppDropdownItem shortcut_command(AppDropdownItem item, std::string label, std::string command_id) {
    // The inner call receives a ContextMenuEntry, which does not convert to an AppDropdownItem, so
    // it selects the entry overload instead of recursing. Only the entry is replaced, so the
    // destructive mark stays.
    item.entry() = shortcut_command(std::move(item.entry()), std::move(label), std::move(command_id));
    return item;
}

::ui::AnyElement AppDropdownTrigger::into_any_element() && { return ::ui::AnyElement(std::move(*button)); }

AppDropdownMenu::AppDropdownMenu() { dropdown_.menu_style(menu_style()); }

::ui::LayoutId AppDropdownMenu::request_layout(::ui::Window& window, ::ui::App& app) {
    const ::ui::Hsla red = theme::app_theme(app).palette.red.to_hsla();
    ::ui_primitives::dropdown_menu::DropdownMenu dropdown = std::move(dropdown_);
    if (trigger_) {
        // The closure owns the builder and captures nothing of this element, so it does not depend
        // on the element's lifetime.
        dropdown.trigger([build = std::move(trigger_)](::ui::App& a, bool open, MenuHandle handle) {
            return AppDropdownTrigger{std::make_unique<Button>(build(a, open)), std::move(handle)}.into_any_element();
        });
    }
    for (AppDropdownMenuItem& item : items_) {
        if (std::holds_alternative<AppDropdownSeparator>(item)) {
            dropdown.item(ContextMenuItem::separator());
            continue;
        }
        dropdown.item(menu_item(*std::get<std::unique_ptr<AppDropdownItem>>(item), red));
    }
    // Only emptied items are left by now, since menu_item moved their entries out.
    items_.clear();
    if (leading_) {
        // Runs later than this layout, so it looks the red up again instead of capturing the one
        // above, and its rows match the theme in force when they are made.
        dropdown.leading_items([build = std::move(leading_)](::ui::App& a) {
            const ::ui::Hsla shown_red = theme::app_theme(a).palette.red.to_hsla();
            std::vector<ContextMenuItem> made;
            for (AppDropdownItem& item : build(a)) made.push_back(menu_item(item, shown_red));
            return made;
        });
        // A moved-from std::function is in an unspecified state; this makes it definitely empty.
        leading_ = nullptr;
    }
    // Lays the styles callers set on this wrapper over the dropdown's own.
    dropdown.style().refine(style_);
    built_ = ::ui::AnyElement(std::move(dropdown));
    return built_.request_layout(window, app);
}

void AppDropdownMenu::prepaint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.prepaint(window, app); }

void AppDropdownMenu::paint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.paint(window, app); }

AppDropdownMenu dropdown_menu() { return AppDropdownMenu(); }

}  // namespace quorvane::components::ui
