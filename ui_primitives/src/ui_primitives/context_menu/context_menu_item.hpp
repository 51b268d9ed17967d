#pragma once
// What a menu is made of: entries (activatable rows), labels (captions that cannot be chosen) and separators, and
// the look the application gives a menu through style hooks.
//
//     context_menu_entry().child(ui::text("Copy")).child_dyn(shortcut_label).on_click(copy)
//
// An entry's content is all of its `child` values, in the order added, then all of its `child_dyn` builders, in
// the order added. An entry can be chosen only when it is enabled and has a handler.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/vertical_scrollbar/geometry.hpp"

namespace ui_primitives::context_menu {

using EntryHandler = std::function<void(ui::Window&, ui::App&)>;

class ContextMenuEntry : public ui::Styled<ContextMenuEntry> {
public:
    using ChildBuilder = std::function<ui::AnyElement()>;
    using DynChildBuilder = std::function<ui::AnyElement(ui::App&)>;

    // Appends content drawn from a fresh copy of `value` each time the row is drawn (text, icons).
    template <typename E>
    requires std::is_copy_constructible_v<E> && std::is_base_of_v<ui::Element, E> ContextMenuEntry && child(E value) {
        children_.push_back([value = std::move(value)]() {
            E copy = value;
            return ui::AnyElement(std::move(copy));
        });
        return std::move(*this);
    }
    ContextMenuEntry&& child(std::string text) { return child(ui::text(std::move(text))); }
    ContextMenuEntry&& child(const char* text) { return child(ui::text(text)); }
    // Appends content built with the application at every draw (shortcut labels that read the key bindings).
    ContextMenuEntry&& child_dyn(DynChildBuilder builder) {
        dyn_children_.push_back(std::move(builder));
        return std::move(*this);
    }
    ContextMenuEntry&& on_click(EntryHandler handler) {
        handler_ = std::move(handler);
        return std::move(*this);
    }
    ContextMenuEntry&& disabled(bool disabled) {
        disabled_ = disabled;
        return std::move(*this);
    }
    // Applied while the row is the keyboard selection.
    ContextMenuEntry&& selected_style(ui::StyleRefinement style) {
        selected_style_ = std::move(style);
        return std::move(*this);
    }
    // The row's hover look (enabled rows with a handler only).
    ContextMenuEntry&& hover_style(ui::StyleRefinement style) {
        hover_style_ = std::move(style);
        return std::move(*this);
    }

    ui::StyleRefinement& style() { return style_; }
    const ui::StyleRefinement& base_style() const { return style_; }
    const ui::StyleRefinement& selected_refinement() const { return selected_style_; }
    const ui::StyleRefinement& hover_refinement() const { return hover_style_; }
    const std::vector<ChildBuilder>& children() const { return children_; }
    const std::vector<DynChildBuilder>& dyn_children() const { return dyn_children_; }
    const EntryHandler& handler() const { return handler_; }
    bool is_disabled() const { return disabled_; }
    bool is_selectable() const { return !disabled_ && handler_ != nullptr; }

private:
    ui::StyleRefinement style_;
    ui::StyleRefinement selected_style_;
    ui::StyleRefinement hover_style_;
    std::vector<ChildBuilder> children_;
    std::vector<DynChildBuilder> dyn_children_;
    EntryHandler handler_;
    bool disabled_ = false;
};

inline ContextMenuEntry context_menu_entry() { return ContextMenuEntry(); }

struct ContextMenuLabel {
    std::string text;
    bool emphasized = false;
};

struct ContextMenuSeparator {};

// One row of a menu.
class ContextMenuItem {
public:
    ContextMenuItem(ContextMenuEntry entry) : value_(std::make_shared<const ContextMenuEntry>(std::move(entry))) {}
    ContextMenuItem(ContextMenuLabel label) : value_(std::move(label)) {}
    ContextMenuItem(ContextMenuSeparator separator) : value_(separator) {}
    static ContextMenuItem label(std::string text, bool emphasized = false) {
        return ContextMenuLabel{std::move(text), emphasized};
    }
    static ContextMenuItem separator() { return ContextMenuSeparator{}; }

    const ContextMenuEntry* entry() const {
        const auto* boxed = std::get_if<std::shared_ptr<const ContextMenuEntry>>(&value_);
        return boxed ? boxed->get() : nullptr;
    }
    const ContextMenuLabel* as_label() const { return std::get_if<ContextMenuLabel>(&value_); }
    bool is_separator() const { return std::holds_alternative<ContextMenuSeparator>(value_); }
    bool is_selectable() const { return entry() && entry()->is_selectable(); }

private:
    std::variant<std::shared_ptr<const ContextMenuEntry>, ContextMenuLabel, ContextMenuSeparator> value_;
};

// The items of one rendering of a menu, shared with the view it opens.
using SharedItems = std::shared_ptr<const std::vector<ContextMenuItem>>;

// The application's look of a menu. Each hook gets the refinement built so far for its part and returns it refined.
struct ContextMenuStyle {
    std::optional<float> max_height;  // of the scrolling list, px; none: 256
    ui::StyleFunction panel;
    ui::StyleFunction entry;
    ui::StyleFunction entry_hover;
    ui::StyleFunction entry_selected;
    ui::StyleFunction separator;
    ui::StyleFunction label;
    // None, or returning none: the menu's own scrollbar look.
    std::function<std::optional<vertical_scrollbar::VerticalScrollbarStyle>(ui::App&)> scrollbar;
};

}  // namespace ui_primitives::context_menu
