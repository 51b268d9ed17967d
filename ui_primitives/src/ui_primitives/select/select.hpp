#pragma once
// The drop-down select: a trigger showing the chosen item (or a placeholder) and a chevron, carrying a context menu
// of the state's rows that hangs centred below it. A click, or Enter or Space released on the focused trigger,
// opens and closes the menu; choosing a row stores its value in the state (observers first, then `on_change`) and
// the menu closes, giving focus back to where it was when it opened. Built anew at every render of its owner.
//
//     Select<Mode>(state).id("sort").placeholder("Sort by").w_full()
//
// Selects that keep the default id under one parent share their focus handle and menu: give each its own `id`.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/scene/color.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/context_menu/context_menu.hpp"
#include "ui_primitives/icon/icon.hpp"
#include "ui_primitives/popover/popover.hpp"
#include "ui_primitives/select/select_state.hpp"

namespace ui_primitives::select {

using ColorFunction = std::function<ui::Hsla(ui::App&)>;

// The id every select gets unless told otherwise.
ui::ElementId default_select_id();
// The trigger's look before the owner's styles: 2 rem high, 0.625 rem inside left and right, 0.5 rem corners.
ui::Div select_trigger_base();
// The chevron at the end of the trigger, pushed right by an automatic left margin.
icon::Icon select_chevron(const ColorFunction& color, ui::App& app);
// The focus handle and element id of a trigger: an owner's handle, or one kept in element state under the id.
std::pair<ui::FocusHandle, ui::ElementId> resolve_identity(const button::ButtonIdentity& identity, ui::Window& window);
// Focuses `handle` at the start of the second frame from now.
void focus_in_two_frames(const ui::FocusHandle& handle, ui::Window& window);

template <SelectValue T>
class Select : public ui::Element, public ui::Styled<Select<T>> {
public:
    explicit Select(ui::Entity<SelectState<T>> state)
        : trigger_(select_trigger_base()), identity_(default_select_id()), state_(std::move(state)) {}

    Select&& id(ui::ElementId id) {
        identity_ = std::move(id);
        return std::move(*this);
    }
    Select&& identity(button::ButtonIdentity identity) {
        identity_ = std::move(identity);
        return std::move(*this);
    }
    Select&& placeholder(std::string text) {
        placeholder_ = std::move(text);
        return std::move(*this);
    }
    template <typename F>
    Select&& placeholder_color(F f) {
        placeholder_color_ = [f = std::move(f)](ui::App& app) { return ui::Hsla(f(app)); };
        return std::move(*this);
    }
    template <typename F>
    Select&& chevron_color(F f) {
        chevron_color_ = [f = std::move(f)](ui::App& app) { return ui::Hsla(f(app)); };
        return std::move(*this);
    }
    Select&& menu_style(context_menu::ContextMenuStyle style) {
        menu_style_ = std::move(style);
        return std::move(*this);
    }
    Select&& autofocus(bool autofocus) {
        autofocus_ = autofocus;
        return std::move(*this);
    }
    // The trigger's look while hovered and while focused.
    Select&& hover(ui::StyleRefinement style) {
        trigger_.hover(std::move(style));
        return std::move(*this);
    }
    Select&& focus(ui::StyleRefinement style) {
        trigger_.focus(std::move(style));
        return std::move(*this);
    }

    ui::StyleRefinement& style() { return trigger_.style(); }
    // The handle of this render's menu (each render makes a new one sharing nothing with the last).
    const context_menu::MenuHandle& popover() const { return popover_; }

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override {
        auto [handle, id] = resolve_identity(identity_, window);
        if (autofocus_) {
            focus_in_two_frames(handle, window);
        }
        const SelectState<T>& read = state_.read();
        const std::optional<T> selected = read.selected;
        std::vector<SelectChild<T>> children = read.children;

        // The gap between the shown item and the chevron is the base's or the owner's, never overridden here.
        trigger_.id(id).track_focus(handle).key_context("Select").flex_row().items_center();
        trigger_.on_click(
            [popover = popover_](const ui::ClickEvent&, ui::Window& w, ui::App& a) { popover.toggle(w, a); });
        // Focus stays where it was on a press; the opening menu takes it and gives it back.
        trigger_.on_mouse_down(ui::MouseButton::left,
                               [](const ui::MouseDownEvent&, ui::Window& w, ui::App&) { w.prevent_default(); });

        // The value shown is one line, as in any control: it keeps its width rather than break between its words.
        if (const SelectItem<T>* shown = SelectState<T>::find_displayed(children, selected)) {
            ui::Div value = ui::div().flex().flex_row().items_center().whitespace_nowrap();
            value.children(shown->build_children(app));
            trigger_.child(ui::AnyElement(std::move(value)));
        } else {
            ui::Div placeholder = ui::div().whitespace_nowrap();
            if (placeholder_color_) {
                placeholder.text_color(placeholder_color_(app));
            }
            trigger_.child(ui::AnyElement(std::move(placeholder).child(ui::AnyElement(ui::text(placeholder_)))));
        }
        trigger_.child(ui::AnyElement(select_chevron(chevron_color_, app)));
        trigger_.child(ui::AnyElement(build_menu(id, std::move(children))));

        built_ = ui::AnyElement(popover::BoundsTracker(popover_, ui::AnyElement(std::move(trigger_))));
        return built_.request_layout(window, app);
    }
    void prepaint(ui::Bounds, ui::Window& window, ui::App& app) override { built_.prepaint(window, app); }
    void paint(ui::Bounds, ui::Window& window, ui::App& app) override { built_.paint(window, app); }

private:
    context_menu::ContextMenu build_menu(const ui::ElementId& id, std::vector<SelectChild<T>> children) {
        popover::PopoverOptions options = context_menu::default_menu_options();
        options.placement = ui::Anchor::top_center;
        options.anchor_point = ui::Anchor::bottom_center;
        auto menu =
            context_menu::ContextMenu::from_id(ui::ElementId::child(id, "menu")).with_handle(popover_).options(options);
        // Out of the row's flow: the anchor draws nothing in place and must not add a gap after the chevron.
        menu.absolute();
        if (menu_style_) {
            menu.menu_style(std::move(*menu_style_));
        }
        for (const SelectChild<T>& row : children) {
            if (const SelectItem<T>* item = row.item()) {
                context_menu::ContextMenuEntry entry = item->entry();
                entry.style().refine(item->own_style());
                entry.on_click([state = state_, value = item->value(), clears = item->clears_selection()](
                                   ui::Window& w, ui::App& a) { choose(state, value, clears, w, a); });
                menu.item(std::move(entry));
            } else if (const auto* label = row.as_label()) {
                menu.item(*label);
            } else {
                menu.item(context_menu::ContextMenuItem::separator());
            }
        }
        return menu;
    }

    ui::Div trigger_;
    button::ButtonIdentity identity_;
    ui::Entity<SelectState<T>> state_;
    std::string placeholder_;
    ColorFunction placeholder_color_;
    ColorFunction chevron_color_;
    std::optional<context_menu::ContextMenuStyle> menu_style_;
    context_menu::MenuHandle popover_;
    bool autofocus_ = false;
    ui::AnyElement built_;
};

}  // namespace ui_primitives::select
