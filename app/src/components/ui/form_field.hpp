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

#include <initializer_list>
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

// Where a field's error goes. `grows`: the row takes the error's lines when there is one (a screen whose form stands
// alone). `kept`: one line under the field is always kept for it, so an error that appears moves nothing below it
// (a dialog's footer stays where the pointer is); a longer error still wraps and takes what it needs.
enum class ErrorRoom { grows, kept };

// The error line of a field a screen draws itself rather than through `form_field`, as the rows draw theirs: the
// error in red, or with `ErrorRoom::kept` an empty line when there is none.
::ui::AnyElement field_error(::ui::App& app, const std::optional<std::string_view>& error, ErrorRoom room);

namespace detail {

// One error of a line: its text, and whether it keeps to the line's right edge (the error of a field set at the
// right of another, under which it then stands).
struct LineError {
    std::string_view text;
    bool at_right = false;
};

// The error line under a field, or under fields set side by side: `errors` in turn, the line wrapping only when they
// do not fit side by side. With `ErrorRoom::kept` the line is there, empty, when there is no error.
::ui::AnyElement error_line(::ui::App& app, const std::vector<LineError>& errors, ErrorRoom room);

// A vertical stack, no gap: the label, the widget and, when there is an error (even an empty one) or room is kept
// for one, the error line.
::ui::AnyElement form_row(::ui::App& app, std::string label, bool required, ::ui::AnyElement widget,
                          const std::optional<std::string_view>& error, ErrorRoom room);

[[noreturn]] void stop_for_missing_widget(std::string_view field_name);

template <typename F, typename V>
const ui_primitives::form::RegisteredField<F, V>& find_field(
    const std::vector<ui_primitives::form::RegisteredField<F, V>>& fields, F id) {
    for (const auto& registered : fields) {
        if (registered.id == id) return registered;
    }
    ::ui::detail::fatal(ui_primitives::form::unknown_field_message(name_of(id)));
}

// `room` none: the label and the widget alone, the error left to a line shared with the fields beside it.
template <typename F, typename V>
::ui::AnyElement field_row(::ui::App& app, const ui_primitives::form::RegisteredField<F, V>& registered,
                           std::string label, bool required, std::optional<ErrorRoom> room) {
    if (!registered.widget) stop_for_missing_widget(name_of(registered.id));
    ::ui::AnyElement widget = registered.widget->as_element(app);
    if (!widget) stop_for_missing_widget(name_of(registered.id));
    if (!room) return form_row(app, std::move(label), required, std::move(widget), std::nullopt, ErrorRoom::grows);
    std::optional<std::string_view> error;
    if (registered.error) error = registered.error->view();
    return form_row(app, std::move(label), required, std::move(widget), error, *room);
}

}  // namespace detail

// The row of field `id` (the first registered under it), marked required when the field was declared required.
template <typename F, typename V>
::ui::AnyElement form_field(::ui::App& app, const std::vector<ui_primitives::form::RegisteredField<F, V>>& fields, F id,
                            std::string label, ErrorRoom room = ErrorRoom::grows) {
    const auto& registered = detail::find_field(fields, id);
    return detail::field_row(app, registered, std::move(label), registered.field.is_required, room);
}

// The same row for forms whose marks depend on other choices: marked exactly when `required`, whatever the field's
// own declaration says.
template <typename F, typename V>
::ui::AnyElement form_field_inner(::ui::App& app, const std::vector<ui_primitives::form::RegisteredField<F, V>>& fields,
                                  F id, std::string label, bool required, ErrorRoom room = ErrorRoom::grows) {
    return detail::field_row(app, detail::find_field(fields, id), std::move(label), required, room);
}

// Fields set side by side (a host's address and its narrow port): the row of field `id` without its error, which
// goes to the line `form_errors` draws under the whole row, where a narrow field's error is not wrapped into its
// column.
template <typename F, typename V>
::ui::AnyElement form_field_beside(::ui::App& app,
                                   const std::vector<ui_primitives::form::RegisteredField<F, V>>& fields, F id,
                                   std::string label, bool required) {
    return detail::field_row(app, detail::find_field(fields, id), std::move(label), required, std::nullopt);
}

// The errors of the fields `ids`, set side by side with `form_field_beside`, in one line under them.
template <typename F, typename V>
::ui::AnyElement form_errors(::ui::App& app, const std::vector<ui_primitives::form::RegisteredField<F, V>>& fields,
                             std::initializer_list<F> ids, ErrorRoom room) {
    std::vector<detail::LineError> errors;
    bool first = true;
    for (F id : ids) {
        if (const auto& registered = detail::find_field(fields, id); registered.error) {
            errors.push_back({registered.error->view(), !first});
        }
        first = false;
    }
    return detail::error_line(app, errors, room);
}

}  // namespace quorvane::components::ui
