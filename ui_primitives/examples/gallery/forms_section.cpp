// A form in a dialog: two inputs, a text area and a select, each required, with a submit button. The save fails the
// first time (the dialog stays open showing why) and succeeds the second (the dialog closes), so the gallery check
// sees both outcomes of a submission.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gallery.hpp"
#include "quorvane_core/lib/error.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/dialog/dialog_anchor.hpp"
#include "ui_primitives/form/form_controller.hpp"
#include "ui_primitives/input/single_line_input.hpp"
#include "ui_primitives/select/select.hpp"
#include "ui_primitives/text_area/text_area.hpp"

namespace ui_primitives::gallery {

namespace {

using button::Button;
using dialog::DialogAnchor;
using dialog::DialogHandle;
using input::SingleLineInput;
using select::SelectItem;
using select::SelectState;
using text_area::TextArea;

// Runs a small form inside a dialog, from opening to a saved result, and registers it as a gallery
// section. The anchor's content function calls make_dialog, which builds the input widgets, then
// the form that ties them to fields of a values struct, then the dialog that observes the form.
// Submitting goes through the form to a task that reports success or failure back to it and hides
// the dialog only on success. The dialog redraws when the form changes and reads errors straight
// from it.
const ui::Hsla kBorder = ui::rgb(0xc3cad3);

enum class HostField : std::uint8_t { Name, Address, Notes, Group };

std::string_view name_of(HostField field) {
    switch (field) {
        case HostField::Name:
            return "Name";
        case HostField::Address:
            return "Address";
        case HostField::Notes:
            return "Notes";
        case HostField::Group:
            return "Group";
    }
    // Reached only by a value outside the four enumerators, such as one made by a cast. A new
    // enumerator needs its own case, or it will end up here.
    return "?";
}

// All four members are strings, the chosen group included, so that text_field can serve every one
// of them.
struct HostValues {
    std::string name;
    std::string address;
    std::string notes;
    std::string group;
};

struct Group {
    std::string name;
    friend bool operator==(const Group&, const Group&) = default;
};
std::string display_text(const Group& group) { return group.name; }

using HostForm = form::FormController<HostField, HostValues>;
using Groups = SelectState<Group>;

// Makes the getter and setter for one member from a pointer to it. With &HostValues::address, the
// getter returns a copy of v.address and the setter moves the new text into it. Whether the field
// is required and which widget feeds it is added by the caller.
form::FormField<HostValues> text_field(std::string HostValues::*member) {
    return form::FormField<HostValues>([member](const HostValues& v) { return v.*member; },
                                       [member](HostValues& v, std::string t) { v.*member = std::move(t); });
}

// The box drawn around a text widget. It sets no height: the Name and Address rows add 30 pixels,
// while Notes leaves it open for its taller text area. The group select isn't framed, as it gets a
// border of its own where it is bound.
ui::Div framed(const char* id) {
    return ui::div()
        .id(id)
        .w_full()
        .padding_x(ui::px(8))
        .padding_y(ui::px(5))
        .rounded(ui::px(6))
        .border(1)
        .border_color(kBorder)
        .bg(ui::rgb(0xffffff));
}

struct HostDialog {
    // The dialog holds the form, and the form's submit task holds only the dialog's handle, so the
    // two entities don't own each other.
    ui::Entity<HostForm> form;
    ui::FocusHandle focus;
    // Kept as a member so that the subscription lasts as long as the dialog does.
    ui::Subscription form_changes;

    ui::FocusHandle focus_handle(ui::App&) const { return focus; }

    // Stacks label, widget and, if there is one, the error of the given field. The field must
    // already be registered with the form, since its entry is looked up without a check here.
    ui::AnyElement row(const char* label, HostField field, const char* error_id, ui::AnyElement widget) const {
        ui::Div out = ui::div()
                          .flex_col()
                          .gap(ui::px(4))
                          .child(ui::div().text_size(ui::px(12)).child(ui::text(label)))
                          .child(std::move(widget));
        // Looked up afresh in each render, so the message appears and goes away with the form's
        // own state and nothing here has to reset it.
        if (const auto& error = form.read().registered_field(field).error) {
            out.child(ui::div().id(error_id).text_size(ui::px(12)).text_color(kDanger).child(ui::text(error->str())));
        }
        return ui::AnyElement(std::move(out));
    }

    ui::AnyElement render(ui::Window&, ui::Context<HostDialog>& cx) {
        const HostForm& f = form.read();
        ui::Div body =
            ui::div().id("gallery-form-dialog").w(ui::px(380)).flex_col().gap(ui::px(10)).padding(ui::px(20));
        body.child(ui::div().font_weight(ui::FontWeight::semibold()).child(ui::text("New host")));
        body.child(
            row("Name", HostField::Name, "gallery-form-name-error",
                ui::AnyElement(
                    framed("gallery-form-name").h(ui::px(30)).child(f.widget_element(HostField::Name, cx.app())))));
        body.child(row(
            "Address", HostField::Address, "gallery-form-address-error",
            ui::AnyElement(
                framed("gallery-form-address").h(ui::px(30)).child(f.widget_element(HostField::Address, cx.app())))));
        body.child(
            row("Notes", HostField::Notes, "gallery-form-notes-error",
                ui::AnyElement(framed("gallery-form-notes").child(f.widget_element(HostField::Notes, cx.app())))));
        body.child(
            row("Group", HostField::Group, "gallery-form-group-error", f.widget_element(HostField::Group, cx.app())));
        // This message concerns the submission as a whole and belongs to no single field, so it
        // stands below the rows and just above the button.
        if (f.form_error) {
            body.child(ui::div().id("gallery-form-error").text_color(kDanger).child(ui::text(f.form_error->str())));
        }
        body.child(ui::div().flex_row().justify_end().child(Button::keyed("gallery-form-submit")
                                                                .style_fn([](ui::StyleRefinement s, ui::App&) {
                                                                    return ui::StyleRefinement(
                                                                        ui::style_refinement(std::move(s))
                                                                            .padding_x(ui::px(12))
                                                                            .padding_y(ui::px(6))
                                                                            .rounded(ui::px(6))
                                                                            .bg(kAccent)
                                                                            .text_color(ui::rgb(0xffffff))
                                                                            .cursor_pointer());
                                                                })
                                                                .child(ui::text("Save"))
                                                                .on_click(HostForm::submit_button_handler(form))));
        return ui::AnyElement(std::move(body));
    }
};

// Creates the parts in the order they depend on each other: widgets, form, dialog. Each call
// yields a separate set with empty values, so nothing typed into an earlier dialog reappears.
ui::Entity<HostDialog> make_dialog(const DialogHandle<HostDialog>& handle, ui::App& app) {
    ui::Entity<SingleLineInput> name =
        app.make_entity<SingleLineInput>([](ui::Context<SingleLineInput>& cx) { return SingleLineInput(cx); });
    ui::Entity<SingleLineInput> address =
        app.make_entity<SingleLineInput>([](ui::Context<SingleLineInput>& cx) { return SingleLineInput(cx); });
    ui::Entity<TextArea> notes = app.make_entity<TextArea>([](ui::Context<TextArea>& cx) {
        TextArea made(cx);
        // Set before the text area is returned, so the entity starts out with two rows.
        made.rows = 2;
        return made;
    });
    ui::Entity<Groups> groups = app.make_entity<Groups>([](ui::Context<Groups>&) {
        // The first item has no Group value and is marked as clearing instead. In the other two
        // the label and the group's name are the same text.
        return Groups()
            .child(SelectItem<Group>().child("No group").label("No group").clears(true))
            .child(SelectItem<Group>().child("Production").label("Production").value(Group{"Production"}))
            .child(SelectItem<Group>().child("Staging").label("Staging").value(Group{"Staging"}));
    });
    // Counted per dialog: its first save fails, its second succeeds.
    auto saves = std::make_shared<int>(0);
    // Captures by reference serve only while the form is being built. What the submit task needs
    // later, the handle and the counter, is copied into it by value below.
    ui::Entity<HostForm> form = app.make_entity<HostForm>([&](ui::Context<HostForm>& cx) {
        HostForm made =
            HostForm(HostValues{})
                .field(HostField::Name, text_field(&HostValues::name).required("Name is required").input(name))
                .field(HostField::Address,
                       text_field(&HostValues::address).required("Address is required").input(address))
                .field(HostField::Notes, text_field(&HostValues::notes).required("Notes are required").textarea(notes))
                .field(HostField::Group, text_field(&HostValues::group).required("Choose a group"))
                .on_submit_task([handle, saves](HostValues, ui::WeakEntity<HostForm> weak,
                                                ui::App& app) -> ui::Task<void> {
                    // The old count decides and is then raised. The first save reads 0, so fails
                    // is true and the count becomes 1; the second reads 1, so fails is false, as
                    // it is for later ones.
                    const bool fails = (*saves)++ == 0;
                    // The form is reached through a weak handle, so the task doesn't keep it alive
                    // by itself.
                    weak.update(app, [&](HostForm& f, ui::Context<HostForm>& fcx) {
                        // Both outcomes must be reported here, as this is where the form learns
                        // that the submission has ended. A default-made result stands for success,
                        // a failed one carries the message.
                        f.complete_submit(
                            fails ? quorvane_core::Result<void>(quorvane_core::fail("The host list could not be saved"))
                                  : quorvane_core::Result<void>(),
                            fcx);
                    });
                    // Comes after the result has been reported, so the form has its outcome before
                    // the dialog is hidden. After a failure the dialog stays up for another try.
                    if (!fails) handle.hide(app);
                    // The body awaits nothing, so this statement is what makes the function a
                    // coroutine and lets it return a Task.
                    co_return;
                })
                .finish(cx);
        // The group field was registered above without a widget, unlike the other three. This call
        // supplies its select, and it needs the field to be registered first.
        made.bind_select(
            HostField::Group, groups,
            [](ui::Entity<Groups> state, ui::App&) {
                // Builds a new select around the same state entity on each call, so the options
                // and the choice live in the entity and not in this element.
                auto chooser = select::Select<Group>(std::move(state)).id("gallery-form-group").placeholder("Choose");
                chooser.style().refine(
                    ui::style_refinement().w_full().border(1).border_color(kBorder).bg(ui::rgb(0xffffff)));
                return ui::AnyElement(std::move(chooser));
            },
            cx);
        return made;
    });
    return app.make_entity<HostDialog>([&](ui::Context<HostDialog>& cx) {
        // The errors shown by render live in the form, which is a separate entity. Without this
        // notification a failed save could change the form while the dialog kept its old picture.
        ui::Subscription changes =
            cx.observe(form, [](HostDialog&, ui::Entity<HostForm>, ui::Context<HostDialog>& dcx) { dcx.notify(); });
        // The dialog hands out the name input's own focus handle, so focusing the dialog puts the
        // cursor in the first field.
        return HostDialog{form, name.read().core.focus_handle, std::move(changes)};
    });
}

RenderSection make_forms_section(ui::App&) {
    // One handle for the button, the anchor and the submit task, kept across renders. make_dialog
    // receives it by reference and the task stores a copy.
    auto handle = std::make_shared<DialogHandle<HostDialog>>();
    return [handle](ui::Window&, ui::App&) {
        return ui::AnyElement(
            ui::div()
                .flex_row()
                .child(Button::keyed("gallery-form-open")
                           .style_fn([](ui::StyleRefinement s, ui::App&) {
                               return ui::StyleRefinement(ui::style_refinement(std::move(s))
                                                              .padding_x(ui::px(12))
                                                              .padding_y(ui::px(6))
                                                              .rounded(ui::px(6))
                                                              .bg(kAccent)
                                                              .text_color(ui::rgb(0xffffff))
                                                              .cursor_pointer());
                           })
                           .child(ui::text("New host"))
                           .on_click([handle](const ui::ClickEvent&, ui::Window& window, ui::App& app) {
                               handle->show_internal(window, app, true);
                           }))
                .child(DialogAnchor<HostDialog>().handle(*handle).content(
                    [handle](ui::Window&, ui::App& app) { return std::optional(make_dialog(*handle, app)); })));
    };
}

// As the constant is initialised, the section is added to the gallery under this id and title.
const bool forms_section_registered = register_section({"gallery-forms", "Form in a dialog", 80, make_forms_section});

}  // namespace

}  // namespace ui_primitives::gallery
