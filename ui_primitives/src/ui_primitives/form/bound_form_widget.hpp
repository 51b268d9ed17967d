#pragma once
// A widget bound to a form field, as the controller sees it: it pushes a field's text into the widget without the
// widget reporting a change back (reset, set_value), and a form row asks it for the element that draws it.

#include <any>
#include <string_view>
#include <utility>

#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/input/single_line_input.hpp"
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
};

// An input or a text area given by its entity handle: both load a value through `set_content_silent`, which
// replaces the content through the editing core (caret to the end, history cleared) and leaves `on_change` alone.
template <typename W>
class EntityFormWidget final : public BoundFormWidget {
public:
    explicit EntityFormWidget(ui::Entity<W> widget) : widget_(std::move(widget)) {}

    void set_value_silent(std::string_view text, ui::App& app) override {
        widget_.update(app, [&](W& widget, ui::Context<W>& cx) {
            widget.set_content_silent(text_input_core::SharedText(text), cx);
        });
    }
    std::any as_any() const override { return widget_; }
    ui::AnyElement as_element(ui::App&) const override { return ui::AnyElement(ui::view(widget_)); }

private:
    ui::Entity<W> widget_;
};

using BoundInput = EntityFormWidget<input::SingleLineInput>;
using BoundTextArea = EntityFormWidget<text_area::TextArea>;

}  // namespace ui_primitives::form
