#pragma once
// The form state behind every screen that collects input: the screen's values record (V) and its fields, each
// keyed by a one-byte field identifier (F), with validators, the bound widget, the error and the touched and dirty
// flags; the form-level error; and an asynchronous submission run by the screen's handler.
//
// A form is built inside the creation of its controller entity, so that the entity's weak handle exists for the
// widgets' callbacks:
//
//     app.make_entity<FormController<F, V>>([&](ui::Context<FormController<F, V>>& cx) {
//         return FormController<F, V>(initial)
//             .field(F::Name, FormField<V>(get_name, set_name).required("Name is required").input(name_input))
//             .on_submit_task([](V values, auto weak, ui::App& app) -> ui::Task<void> { ... })
//             .finish(cx);
//     });
//
// Widgets reach the controller only through callbacks that hold it weakly; the controller pushes values back into
// widgets only through silent setters, so it is never re-entered while it is being updated. Everything runs on the
// UI thread.
//
// A field may hold a password: every text the controller reads through a getter, or hands to a setter, is its own
// short-lived copy, overwritten once used (the values record decides how it keeps its own). A submission empties
// every masked field, its history and its value once the handler has its copy.

#include <fmt/format.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/task.hpp"
#include "ui_primitives/form/bound_form_widget.hpp"
#include "ui_primitives/form/validators.hpp"
#include "ui_primitives/input/single_line_input.hpp"
#include "ui_primitives/text_area/text_area.hpp"

namespace ui_primitives::form {

// A form's field identifier: a one-byte enumeration whose values are named by `name_of(F)`, declared beside the
// enumeration (found by argument-dependent lookup). Every message about a field prints that name.
template <typename F>
concept FieldId = std::is_enum_v<F> && sizeof(F) == 1 && std::equality_comparable<F>&& requires(F id) {
    { name_of(id) } -> std::convertible_to<std::string_view>;
};

// When an accepted change and a blur validate a field. A submit attempt validates every field in every mode.
enum class ValidationMode : std::uint8_t {
    OnChange = 0,   // a change validates; a blur only marks touched
    OnBlur = 1,     // a blur marks touched and validates; a change does not
    OnSubmit = 2,   // a change validates once a submit was attempted; a blur only marks touched
    OnTouched = 3,  // a change validates a touched field; a blur marks touched and validates
};

// The declaration of one field over the values record V: how its text is read and written, its validators (run in
// order, the first message wins), the widget `finish` is to bind, and what to call after an accepted change.
template <typename V>
struct FormField {
    using Getter = std::function<std::string(const V&)>;
    using Setter = std::function<void(V&, std::string)>;
    using Validator = std::function<std::optional<SharedText>(std::string_view text, const V& values)>;
    using ChangeCallback = std::function<void(const SharedText& text, const V& values, ui::App& app)>;

    FormField(Getter get, Setter set) : getter(std::move(get)), setter(std::move(set)) {}

    // Marks the field required (for the label) and appends the check that fails a blank text with `message`.
    FormField required(SharedText message) && {
        is_required = true;
        validators.push_back(
            [message = std::move(message)](std::string_view text, const V&) { return check_required(text, message); });
        return std::move(*this);
    }
    // Appends the check that fails a text of any other number of characters than `length` with `message`.
    FormField len(std::size_t length, SharedText message) && {
        validators.push_back([length, message = std::move(message)](std::string_view text, const V&) {
            return check_length(text, length, message);
        });
        return std::move(*this);
    }
    FormField validate(Validator validator) && {
        validators.push_back(std::move(validator));
        return std::move(*this);
    }
    FormField input(ui::Entity<ui_primitives::input::SingleLineInput> widget) && {
        pending_input = std::move(widget);
        return std::move(*this);
    }
    FormField textarea(ui::Entity<text_area::TextArea> widget) && {
        pending_textarea = std::move(widget);
        return std::move(*this);
    }
    FormField on_change(ChangeCallback callback) && {
        change_callback = std::move(callback);
        return std::move(*this);
    }

    Getter getter;
    Setter setter;
    std::vector<Validator> validators;
    // Taken out by `FormController::finish` when it binds them.
    std::optional<ui::Entity<ui_primitives::input::SingleLineInput>> pending_input;
    std::optional<ui::Entity<text_area::TextArea>> pending_textarea;
    // Set by the `on_change` builder; called after every accepted change of the field's text.
    ChangeCallback change_callback;
    // Read by views to mark the label; validation does not look at it.
    bool is_required = false;
};

namespace detail {

// A field's text as the controller holds it for a moment, wiped when it goes out of scope. Made from the getter's
// result in place (`FieldText{getter(values)}`), so no moved-from copy is left behind.
struct FieldText {
    std::string text;
    ~FieldText() { quorvane_core::wipe_text(text); }
};

}  // namespace detail

template <typename F, typename V>
struct RegisteredField {
    F id;
    FormField<V> field;
    std::unique_ptr<BoundFormWidget> widget;
    std::optional<SharedText> error;
    bool touched = false;
    bool dirty = false;
};

template <FieldId F, typename V>
class FormController;

// The screen's submission work. It receives a copy of the values, the controller only weakly, and the application;
// it ends the submission itself through the weak handle (`complete_submit`, `complete_submit_with_field_error`).
// The callback sits in a shared cell so that a running submission keeps its own reference.
template <typename F, typename V>
struct SubmitHandler {
    using Callback =
        std::function<ui::Task<void>(V values, ui::WeakEntity<FormController<F, V>> controller, ui::App& app)>;
    std::shared_ptr<const Callback> callback;
};

template <FieldId F, typename V>
class FormController {
public:
    using Field = FormField<V>;
    using Registered = RegisteredField<F, V>;
    using ClickHandler = std::function<void(const ui::ClickEvent&, ui::Window&, ui::App&)>;

    explicit FormController(V initial) : values(initial), initial_values(std::move(initial)) {}

    // ---- Building (inside the creation of the controller's entity).

    FormController field(F id, Field declaration) && {
        fields.push_back(Registered{id, std::move(declaration), nullptr, std::nullopt, false, false});
        return std::move(*this);
    }

    // Installs the screen's submission work, replacing any earlier handler.
    template <typename H>
    requires std::is_invocable_r_v<ui::Task<void>, H&, V, ui::WeakEntity<FormController>, ui::App&> FormController
    on_submit_task(H handler) && {
        submit_handler = SubmitHandler<F, V>{std::make_shared<const typename SubmitHandler<F, V>::Callback>(
            [handler = std::move(handler)](V values, ui::WeakEntity<FormController> controller, ui::App& app) mutable
            -> ui::Task<void> { return handler(std::move(values), std::move(controller), app); })};
        return std::move(*this);
    }

    // Binds every pending input, then every pending text area, each group in registration order. A binding that
    // fails is a mistake in the screen's declaration and stops the program.
    FormController finish(ui::Context<FormController>& cx) && {
        std::vector<std::pair<F, ui::Entity<ui_primitives::input::SingleLineInput>>> inputs;
        for (auto& registered : fields) {
            if (registered.field.pending_input) {
                inputs.emplace_back(registered.id, std::move(*registered.field.pending_input));
                registered.field.pending_input.reset();
            }
        }
        for (auto& [id, widget] : inputs) stop_on_failed_registration(id, try_bind_input(id, widget, cx));
        std::vector<std::pair<F, ui::Entity<text_area::TextArea>>> areas;
        for (auto& registered : fields) {
            if (registered.field.pending_textarea) {
                areas.emplace_back(registered.id, std::move(*registered.field.pending_textarea));
                registered.field.pending_textarea.reset();
            }
        }
        for (auto& [id, widget] : areas) stop_on_failed_registration(id, try_bind_input(id, widget, cx));
        return std::move(*this);
    }

    // Fills the widget with the field's text, hands its change, blur and submit to this controller (weakly) and
    // makes it the field's widget.
    template <typename W>
    requires std::same_as<W, ui_primitives::input::SingleLineInput> || std::same_as<W, text_area::TextArea>
        quorvane_core::Result<void> try_bind_input(F id, const ui::Entity<W>& widget, ui::Context<FormController>& cx) {
        Registered* registered = find(id);
        if (!registered) return quorvane_core::fail(unknown_field_message(name_of(id)));
        const detail::FieldText text{registered->field.getter(values)};
        auto weak = cx.weak_entity();
        widget.update(cx.app(), [&](W& view, ui::Context<W>& widget_cx) {
            view.set_content_silent(SharedText(text.text), widget_cx);
            view.core.on_change = [weak, id](const SharedText& changed, ui::Window&, ui::App& app) {
                weak.update(app, [&](FormController& form, ui::Context<FormController>& form_cx) {
                    form.handle_input_change(id, changed, form_cx);
                });
            };
            view.core.on_blur = [weak, id](const SharedText&, ui::Window&, ui::App& app) {
                weak.update(app, [&](FormController& form, ui::Context<FormController>& form_cx) {
                    form.handle_blur(id, form_cx);
                });
            };
            view.core.on_submit = [weak](const SharedText&, ui::Window&, ui::App& app) {
                weak.update(app,
                            [](FormController& form, ui::Context<FormController>& form_cx) { form.submit(form_cx); });
            };
        });
        registered->widget = std::make_unique<EntityFormWidget<W>>(widget);
        cx.notify();
        return {};
    }

    // Binds a select state to field `id`: the select shows the field's text (silently), and a choice or a clearing row
    // reaches the controller as an edit of the field would, through a weak handle. Screens call it right after
    // `finish`, inside the creation of the controller.
    template <typename T, typename R>
    requires select::SelectValue<T> && select::HasDisplayText<T> &&
        std::is_invocable_r_v<ui::AnyElement, R&, ui::Entity<select::SelectState<T>>, ui::App&>
            quorvane_core::Result<void> try_bind_select(F id, const ui::Entity<select::SelectState<T>>& state, R render,
                                                        ui::Context<FormController>& cx) {
        Registered* registered = find(id);
        if (!registered) return quorvane_core::fail(unknown_field_message(name_of(id)));
        using Widget = BoundSelectWidget<T>;
        Widget::select_silently(state, detail::FieldText{registered->field.getter(values)}.text, cx.app());
        auto weak = cx.weak_entity();
        state.update(cx.app(), [&](select::SelectState<T>& s, ui::Context<select::SelectState<T>>&) {
            s.on_change = [weak, id](T value, ui::Window&, ui::App& app) {
                weak.update(app, [&](FormController& form, ui::Context<FormController>& form_cx) {
                    form.handle_input_change(id, std::string(display_text(value)), form_cx);
                });
            };
            s.on_clear = [weak, id](ui::Window&, ui::App& app) {
                weak.update(app, [&](FormController& form, ui::Context<FormController>& form_cx) {
                    form.handle_input_change(id, "", form_cx);
                });
            };
        });
        registered->widget = std::make_unique<Widget>(
            state, std::make_shared<const typename Widget::Render>(typename Widget::Render(std::move(render))));
        cx.notify();
        return {};
    }

    // As `try_bind_select`; an unknown field is a mistake in the screen's declaration and stops the program.
    template <typename T, typename R>
    void bind_select(F id, const ui::Entity<select::SelectState<T>>& state, R render, ui::Context<FormController>& cx) {
        const auto bound = try_bind_select(id, state, std::move(render), cx);
        if (!bound) {
            ui::detail::fatal(fmt::format("failed to bind form select {}: {}", std::string_view(name_of(id)),
                                          bound.error().message()));
        }
    }

    // ---- The core operations.

    // Runs the field's validators on its current text until one yields a message, stores it (or its absence) as the
    // field's error and notifies. True when the field is valid.
    bool validate_field_at(std::size_t index, ui::Context<FormController>& cx) {
        Registered& registered = fields.at(index);
        const detail::FieldText text{registered.field.getter(values)};
        std::optional<SharedText> error;
        for (const auto& validator : registered.field.validators) {
            error = validator(text.text, values);
            if (error) break;
        }
        registered.error = std::move(error);
        cx.notify();
        return !registered.error;
    }

    // Stores `text` through the setter; the field is dirty while it differs from its initial text. Any write clears
    // the form-level error. Neither validates nor touches the field's error or touched flag.
    void write_field_value(std::size_t index, std::string text, ui::Context<FormController>& cx) {
        Registered& registered = fields.at(index);
        registered.dirty = text != detail::FieldText{registered.field.getter(initial_values)}.text;
        registered.field.setter(values, std::move(text));
        // A move leaves a short text's characters where they were.
        quorvane_core::wipe_text(text);
        form_error.reset();
        cx.notify();
    }

    // A widget's new text for field `id`. An unknown id or an unchanged text changes nothing at all.
    void handle_input_change(F id, std::string_view text, ui::Context<FormController>& cx) {
        const auto index = index_of(id);
        if (!index) return;
        if (detail::FieldText{fields[*index].field.getter(values)}.text == text) return;
        write_field_value(*index, std::string(text), cx);
        const Registered& registered = fields[*index];
        const bool validates = validation_mode == ValidationMode::OnChange ||
                               (validation_mode == ValidationMode::OnSubmit && submit_count > 0) ||
                               (validation_mode == ValidationMode::OnTouched && registered.touched);
        if (validates) {
            validate_field_at(*index, cx);
        } else {
            cx.notify();
        }
        if (fields[*index].field.change_callback) {
            // A copy: the callback may not outlive a later change of the declaration.
            auto callback = fields[*index].field.change_callback;
            callback(SharedText(text), values, cx.app());
        }
    }

    // The bound widget of field `id` lost the focus.
    void handle_blur(F id, ui::Context<FormController>& cx) {
        const auto index = index_of(id);
        if (!index) return;
        fields[*index].touched = true;
        if (validation_mode == ValidationMode::OnBlur || validation_mode == ValidationMode::OnTouched) {
            validate_field_at(*index, cx);
        } else {
            cx.notify();
        }
    }

    // Back to the initial values with every field untouched, clean and without error, the widgets showing the
    // initial texts. `submit_count` stays, so a form that was submitted once keeps validating its edits.
    void reset(ui::Context<FormController>& cx) {
        values = initial_values;
        form_error.reset();
        submitting = false;
        for (auto& registered : fields) {
            registered.touched = false;
            registered.dirty = false;
            registered.error.reset();
            if (registered.widget) {
                registered.widget->set_value_silent(detail::FieldText{registered.field.getter(values)}.text, cx.app());
            }
        }
        cx.notify();
    }

    // A submit attempt: ignored while a submission runs; otherwise every field is touched and validated, and a valid
    // form with a handler starts the handler in a detached task on a copy of the values.
    void submit(ui::Context<FormController>& cx) {
        if (submitting) return;
        ++submit_count;
        form_error.reset();
        bool valid = true;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            fields[i].touched = true;
            // Every field is validated, so each shows its own message.
            valid = validate_field_at(i, cx) && valid;
        }
        cx.notify();
        if (!valid) return;
        if (!submit_handler) {
            cx.notify();
            return;
        }
        submitting = true;
        V copy = values;
        // The handler has its own copy: a masked field's text and history end here, and so does the field's value,
        // so that no plain copy of a password outlives its submission in the form.
        for (auto& registered : fields) {
            if (registered.widget && registered.widget->wipe_if_secret(cx.app())) {
                registered.field.setter(values, std::string());
                registered.dirty = !detail::FieldText{registered.field.getter(initial_values)}.text.empty();
            }
        }
        cx.notify();
        std::shared_ptr<const typename SubmitHandler<F, V>::Callback> callback = submit_handler->callback;
        cx.spawn([copy = std::move(copy), callback = std::move(callback)](ui::WeakEntity<FormController> controller,
                                                                          ui::App& app) mutable -> ui::Task<void> {
              // The handler stays alive until its work ends, even when the form drops or replaces it meanwhile: a
              // coroutine lambda reads its captures from the handler object, not from its own frame.
              ui::Task<void> work = (*callback)(std::move(copy), std::move(controller), app);
              co_await std::move(work);
          }).detach();
    }

    // Ends a submission; an error shows its outermost message alone as the form-level error.
    void complete_submit(quorvane_core::Result<void> outcome, ui::Context<FormController>& cx) {
        submitting = false;
        if (outcome) {
            form_error.reset();
        } else {
            form_error = SharedText(outcome.error().message());
        }
        cx.notify();
    }

    // ---- Field access by identifier.

    // Writes `text` as an edit would (dirty, form error cleared) and shows it in the bound widget silently; does not
    // validate, touch the field or call its change callback.
    quorvane_core::Result<void> set_value(F id, std::string_view text, ui::Context<FormController>& cx) {
        const auto index = index_of(id);
        if (!index) return quorvane_core::fail(unknown_field_message(name_of(id)));
        write_field_value(*index, std::string(text), cx);
        if (fields[*index].widget) fields[*index].widget->set_value_silent(text, cx.app());
        return {};
    }

    quorvane_core::Result<void> set_error(F id, SharedText message, ui::Context<FormController>& cx) {
        Registered* registered = find(id);
        if (!registered) return quorvane_core::fail(unknown_field_message(name_of(id)));
        registered->error = std::move(message);
        cx.notify();
        return {};
    }

    // Ends a submission with the failure shown on one field instead of the form. The submission ends and the form
    // error goes even for an unknown id, and observers hear of it, so no view is left showing a busy form.
    quorvane_core::Result<void> complete_submit_with_field_error(F id, SharedText message,
                                                                 ui::Context<FormController>& cx) {
        submitting = false;
        form_error.reset();
        Registered* registered = find(id);
        if (!registered) {
            cx.notify();
            return quorvane_core::fail(unknown_field_message(name_of(id)));
        }
        registered->error = std::move(message);
        cx.notify();
        return {};
    }

    // ---- Read access for views. A missing field or widget is a mistake in the screen's declaration.

    const Registered& registered_field(F id) const {
        for (const auto& registered : fields) {
            if (registered.id == id) return registered;
        }
        ui::detail::fatal(unknown_field_message(name_of(id)));
    }

    ui::AnyElement widget_element(F id, ui::App& app) const {
        const Registered& registered = registered_field(id);
        if (!registered.widget) {
            ui::detail::fatal(fmt::format("missing bound widget for form field: {}", std::string_view(name_of(id))));
        }
        return registered.widget->as_element(app);
    }

    // The click callback of the form's submit button: it holds the controller strongly and submits within an
    // update of it.
    static ClickHandler submit_button_handler(ui::Entity<FormController> controller) {
        return [controller = std::move(controller)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            controller.update(app, [](FormController& form, ui::Context<FormController>& cx) { form.submit(cx); });
        };
    }

    // ---- State (views read it directly).

    V values;
    V initial_values;
    std::vector<Registered> fields;
    std::optional<SharedText> form_error;
    std::optional<SubmitHandler<F, V>> submit_handler;
    std::uint64_t submit_count = 0;
    bool submitting = false;
    ValidationMode validation_mode = ValidationMode::OnSubmit;

private:
    std::optional<std::size_t> index_of(F id) const {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].id == id) return i;
        }
        return std::nullopt;
    }
    Registered* find(F id) {
        const auto index = index_of(id);
        return index ? &fields[*index] : nullptr;
    }
    static void stop_on_failed_registration(F id, const quorvane_core::Result<void>& bound) {
        if (!bound) {
            ui::detail::fatal(fmt::format("failed to register form field {}: {}", std::string_view(name_of(id)),
                                          bound.error().message()));
        }
    }
};

}  // namespace ui_primitives::form
