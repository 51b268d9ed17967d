#pragma once
// The list model of the drop-down select and the combo box: choosable items, captions and separators, and the
// state entity that holds them with the current choice and the owner's two listeners.
//
//     auto state = app.new_entity<SelectState<Mode>>([](auto&) {
//         return SelectState<Mode>()
//             .child(SelectChild<Mode>::Label{"Sorting mode"})
//             .child(SelectItem<Mode>().child(ui::text("Newest first")).label("Newest first").value(Mode::Newest));
//     });
//
// The listeners run while the state is held for update: they get the value as an argument and must not touch the
// same state. UI thread only.

#include <concepts>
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
#include "ui_framework/window/window.hpp"
#include "ui_primitives/context_menu/context_menu_item.hpp"

namespace ui_primitives::select {

// What a select or a combo box can hold: copied into menus and handlers, compared to find the shown row.
template <typename T>
concept SelectValue = std::copy_constructible<T> && std::equality_comparable<T>;

// One choosable row: its menu entry (display content, looks, disabled flag), a style laid over the entry's base
// style in the menu, an optional plain-text name for filtering, an optional value and whether choosing it (without
// a value) empties the selection.
template <SelectValue T>
class SelectItem : public ui::Styled<SelectItem<T>> {
public:
    SelectItem() = default;

    // Display content, drawn from a fresh copy of `value` wherever the row or the trigger shows it.
    template <typename E>
    requires std::is_copy_constructible_v<E> && std::is_base_of_v<ui::Element, E> SelectItem && child(E value) {
        entry_.child(std::move(value));
        return std::move(*this);
    }
    SelectItem&& child(std::string text) { return child(ui::text(std::move(text))); }
    SelectItem&& child(const char* text) { return child(ui::text(text)); }
    // Display content built with the application at every draw (rows that read the theme).
    template <typename F>
    SelectItem&& child_dyn(F build) {
        entry_.child_dyn([build = std::move(build)](ui::App& app) mutable { return ui::AnyElement(build(app)); });
        return std::move(*this);
    }
    SelectItem&& value(T value) {
        value_ = std::move(value);
        return std::move(*this);
    }
    SelectItem&& label(std::string text) {
        label_ = std::move(text);
        return std::move(*this);
    }
    SelectItem&& clears(bool clears) {
        clears_selection_ = clears;
        return std::move(*this);
    }
    SelectItem&& disabled(bool disabled) {
        entry_.disabled(disabled);
        return std::move(*this);
    }
    // The entry as a whole, for its highlighted and hover looks.
    context_menu::ContextMenuEntry& entry() { return entry_; }
    const context_menu::ContextMenuEntry& entry() const { return entry_; }

    // The item's own style (laid over the entry's base style in the menu).
    ui::StyleRefinement& style() { return style_; }
    const ui::StyleRefinement& own_style() const { return style_; }
    const std::optional<std::string>& label() const { return label_; }
    const std::optional<T>& value() const { return value_; }
    bool clears_selection() const { return clears_selection_; }

    // The elements the item shows: its static content in order, then its dynamic content.
    std::vector<ui::AnyElement> build_children(ui::App& app) const {
        std::vector<ui::AnyElement> out;
        for (const auto& build : entry_.children()) {
            out.push_back(build());
        }
        for (const auto& build : entry_.dyn_children()) {
            out.push_back(build(app));
        }
        return out;
    }

private:
    context_menu::ContextMenuEntry entry_;
    ui::StyleRefinement style_;
    std::optional<std::string> label_;
    std::optional<T> value_;
    bool clears_selection_ = false;
};

// One row of the list: an item (kept in its own allocation; rows are copied at every render and items are large),
// a caption that cannot be chosen, or a separator.
template <SelectValue T>
class SelectChild {
public:
    using Label = context_menu::ContextMenuLabel;
    using Separator = context_menu::ContextMenuSeparator;

    SelectChild(SelectItem<T> item) : value_(std::make_shared<const SelectItem<T>>(std::move(item))) {}
    SelectChild(Label label) : value_(std::move(label)) {}
    SelectChild(Separator separator) : value_(separator) {}
    static SelectChild label(std::string text, bool emphasized = false) { return Label{std::move(text), emphasized}; }
    static SelectChild separator() { return Separator{}; }

    // The item, or null for a caption or a separator.
    const SelectItem<T>* item() const {
        const auto* boxed = std::get_if<std::shared_ptr<const SelectItem<T>>>(&value_);
        return boxed ? boxed->get() : nullptr;
    }
    const Label* as_label() const { return std::get_if<Label>(&value_); }
    bool is_separator() const { return std::holds_alternative<Separator>(value_); }

private:
    // Items are never changed once in a list, so copies may share one.
    std::variant<std::shared_ptr<const SelectItem<T>>, Label, Separator> value_;
};

// The entity behind a select: its rows in display order, the current choice and the owner's listeners.
template <SelectValue T>
struct SelectState {
    using ChangeListener = std::function<void(T, ui::Window&, ui::App&)>;
    using ClearListener = std::function<void(ui::Window&, ui::App&)>;

    std::vector<SelectChild<T>> children;
    std::optional<T> selected;
    ChangeListener on_change;
    ClearListener on_clear;

    SelectState&& child(SelectChild<T> row) {
        children.push_back(std::move(row));
        return std::move(*this);
    }

    // The items in list order; captions and separators are skipped.
    std::vector<const SelectItem<T>*> items() const {
        std::vector<const SelectItem<T>*> out;
        for (const auto& row : children) {
            if (const auto* item = row.item()) {
                if (out.empty()) {
                    out.reserve(4);
                }
                out.push_back(item);
            }
        }
        return out;
    }

    // The first of `rows`' items whose value equals `selected`; none while nothing is selected.
    static const SelectItem<T>* find_displayed(const std::vector<SelectChild<T>>& rows,
                                               const std::optional<T>& selected) {
        if (!selected) {
            return nullptr;
        }
        for (const auto& row : rows) {
            if (const auto* item = row.item(); item && item->value() && *item->value() == *selected) {
                return item;
            }
        }
        return nullptr;
    }
};

// Applies the choice of a row to `state`: a value is stored, the observers notified, then `on_change` called with
// its own copy; a clearing row without a value empties the selection, notifies and calls `on_clear`; any other row
// changes nothing. The current selection is not compared: choosing it again tells the owner again.
template <SelectValue T>
void choose(const ui::Entity<SelectState<T>>& state, const std::optional<T>& value, bool clears_selection,
            ui::Window& window, ui::App& app) {
    if (!value && !clears_selection) {
        return;
    }
    state.update(app, [&](SelectState<T>& s, ui::Context<SelectState<T>>& cx) {
        if (value) {
            s.selected = *value;
            cx.notify();
            if (s.on_change) {
                s.on_change(T(*value), window, cx);
            }
            return;
        }
        s.selected.reset();
        cx.notify();
        if (s.on_clear) {
            s.on_clear(window, cx);
        }
    });
}

}  // namespace ui_primitives::select
