#pragma once
// The labelled rows every form of the application draws from its `FormController`: the label (with a yellow "*"
// for required fields), the widget bound to the field, and the field's error under it in red; plus the boxed
// form-level error line. They keep no state and give their elements no ids: a screen calls them in its render, so
// a row always shows the controller as it is now, in the colours of the active theme.
//
//     form_field(app, form.fields, UnlockField::Password, "Password")
//     form_field_inner(app, form.fields, HostFormField::Port, "Port", port_required)
//
// A field id the form never registered, or a registered field whose widget is not bound (or yields nothing), is a
// mistake of the calling screen and stops the program with the field's name.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_primitives/form/form_controller.hpp"

namespace quorvane::components::ui {

// The label line: the text at 0.875 rem, weight 500, followed directly (no gap) by a 0.75 rem "*" in the theme's
// yellow when `required`.
::ui::AnyElement label_inner(::ui::App& app, std::string label, bool required);

// The form-level error: the message centred in a full-width box tinted with the theme's red.
::ui::AnyElement form_error(::ui::App& app, std::string message);

namespace detail {

// A vertical stack, no gap: the label, the widget and, when there is an error (even an empty one), the error line.
::ui::AnyElement form_row(::ui::App& app, std::string label, bool required, ::ui::AnyElement widget,
                          const std::optional<std::string_view>& error);

[[noreturn]] void stop_for_missing_widget(std::string_view field_name);

template <typename F, typename V>
const ui_primitives::form::RegisteredField<F, V>& find_field(
    const std::vector<ui_primitives::form::RegisteredField<F, V>>& fields, F id) {
    for (const auto& registered : fields) {
        if (registered.id == id) return registered;
    }
    ::ui::detail::fatal(ui_primitives::form::unknown_field_message(name_of(id)));
}

template <typename F, typename V>
::ui::AnyElement field_row(::ui::App& app, const ui_primitives::form::RegisteredField<F, V>& registered,
                           std::string label, bool required) {
    if (!registered.widget) stop_for_missing_widget(name_of(registered.id));
    ::ui::AnyElement widget = registered.widget->as_element(app);
    if (!widget) stop_for_missing_widget(name_of(registered.id));
    std::optional<std::string_view> error;
    if (registered.error) error = registered.error->view();
    return form_row(app, std::move(label), required, std::move(widget), error);
}

}  // namespace detail

// The row of field `id` (the first registered under it), marked required when the field was declared required.
template <typename F, typename V>
::ui::AnyElement form_field(::ui::App& app, const std::vector<ui_primitives::form::RegisteredField<F, V>>& fields, F id,
                            std::string label) {
    const auto& registered = detail::find_field(fields, id);
    return detail::field_row(app, registered, std::move(label), registered.field.is_required);
}

// The same row for forms whose marks depend on other choices: marked exactly when `required`, whatever the field's
// own declaration says.
template <typename F, typename V>
::ui::AnyElement form_field_inner(::ui::App& app, const std::vector<ui_primitives::form::RegisteredField<F, V>>& fields,
                                  F id, std::string label, bool required) {
    return detail::field_row(app, detail::find_field(fields, id), std::move(label), required);
}

}  // namespace quorvane::components::ui
