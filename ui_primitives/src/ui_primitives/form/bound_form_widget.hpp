#pragma once
// A widget bound to a form field, as the controller sees it: it pushes a field's text into the widget without the
// widget reporting a change back (reset, set_value), and a form row asks it for the element that draws it.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/input/single_line_input.hpp"
#include "ui_primitives/select/display_text.hpp"
#include "ui_primitives/select/select_state.hpp"
#include "ui_primitives/text_area/text_area.hpp"
#include "ui_primitives/text_input_core/text_input_core.hpp"

namespace ui_primitives::form {

class BoundFormWidget {
public:
    virtual ~BoundFormWidget() = default;
    // Shows `text` without calling the widget's change callbacks.
    virtual void set_value_silent(std::string_view text, ui::App& app) = 0;
    // The concrete widget: a copy of the entity handle for inputs and text areas, the adapter itself otherwise.
    virtual std::any as_any() const = 0;
    // The element that draws the widget.
    virtual ui::AnyElement as_element(ui::App& app) const = 0;
    // A masked input's end of its secret (`SingleLineInput::wipe_secret`); true when the widget held one. Nothing
    // for every other widget.
    virtual bool wipe_if_secret(ui::App&) { return false; }
};

// An input or a text area given by its entity handle: both load a value through `set_content_silent`, which
// replaces the content through the editing core (caret to the end, history cleared) and leaves `on_change` alone.
template <typename W>
class EntityFormWidget final : public BoundFormWidget {
public:
    explicit EntityFormWidget(ui::Entity<W> widget) : widget_(std::move(widget)) {
        if constexpr (std::is_same_v<W, input::SingleLineInput>) secret_ = widget_.read().masked;
    }

    void set_value_silent(std::string_view text, ui::App& app) override {
        widget_.update(app, [&](W& widget, ui::Context<W>& cx) {
            widget.set_content_silent(text_input_core::SharedText(text), cx);
        });
    }
    std::any as_any() const override { return widget_; }
    ui::AnyElement as_element(ui::App&) const override { return ui::AnyElement(ui::view(widget_)); }
    // The input may be the one submitting (Enter in it): the wipe runs once its update is over.
    bool wipe_if_secret(ui::App& app) override {
        if constexpr (std::is_same_v<W, input::SingleLineInput>) {
            if (!secret_) return false;
            app.defer([widget = widget_](ui::App& a) {
                widget.update(a, [](W& input, ui::Context<W>& cx) { input.wipe_secret(cx); });
            });
            return true;
        } else {
            return false;
        }
    }

private:
    ui::Entity<W> widget_;
    bool secret_ = false;  // a masked input, as bound
};

// A select state bound to a field: the field's text is the display text of the chosen value, and the screen's render
// function draws the select for the form row.
template <typename T>
requires select::SelectValue<T> && select::HasDisplayText<T>
class BoundSelectWidget final : public BoundFormWidget {
public:
    using State = select::SelectState<T>;
    using Render = std::function<ui::AnyElement(ui::Entity<State>, ui::App&)>;

    BoundSelectWidget(ui::Entity<State> state, std::shared_ptr<const Render> render)
        : state_(std::move(state)), render_(std::move(render)) {}

    // Selects the first item whose value shows exactly `text` (byte for byte), or nothing for an empty text or one
    // that no item shows. The state's listeners are not called, so nothing is written back to the form.
    static void select_silently(const ui::Entity<State>& state, std::string_view text, ui::App& app) {
        state.update(app, [&](State& s, ui::Context<State>& cx) {
            s.selected = matching_value(s, text);
            cx.notify();
        });
    }

    void set_value_silent(std::string_view text, ui::App& app) override { select_silently(state_, text, app); }
    std::any as_any() const override { return this; }
    ui::AnyElement as_element(ui::App& app) const override { return (*render_)(state_, app); }

    const ui::Entity<State>& state() const { return state_; }

private:
    static std::optional<T> matching_value(const State& state, std::string_view text) {
        if (text.empty()) return std::nullopt;
        for (const auto* item : state.items()) {
            if (item->value() && std::string(display_text(*item->value())) == text) return *item->value();
        }
        return std::nullopt;
    }

    ui::Entity<State> state_;
    std::shared_ptr<const Render> render_;
};

using BoundInput = EntityFormWidget<input::SingleLineInput>;
using BoundTextArea = EntityFormWidget<text_area::TextArea>;

}  // namespace ui_primitives::form
