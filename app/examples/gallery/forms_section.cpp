// The kit's form pieces in the gallery: a password-reset form whose rows carry errors under a form-level error, an
// input, a select and a text area to focus, the Generate / Import switcher, two toggles owned by the section, badges
// of every colour, host icons of every kind and size, and an empty state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gallery.hpp"
#include "quorvane/components/ui/badge.hpp"
#include "quorvane/components/ui/empty.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/components/ui/host_icon.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/segmented.hpp"
#include "quorvane/components/ui/select.hpp"
#include "quorvane/components/ui/toggle.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/form/form_controller.hpp"
#include "ui_primitives/tab_switcher/tab_switcher.hpp"

namespace quorvane::gallery {

namespace {

namespace kit = quorvane::components::ui;
using ui_primitives::form::FormController;
using ui_primitives::form::FormField;
using ui_primitives::input::SingleLineInput;
using ui_primitives::select::SelectItem;
using ui_primitives::select::SelectState;
using ui_primitives::text_area::TextArea;

// Builds the "kit-forms" section and registers it while the program's globals are initialised.
// make_forms_section first creates the entities that hold state (the reset form, the inputs, the
// select and the Choices), then returns a render function that keeps handles to them and rebuilds
// the tree from their current values. The toggles and the switcher are given their values from
// Choices at each render, and their change handlers write back to it and ask for a redraw. The
// reset form is prepared with its errors already in place, so they show without anyone submitting
// it.
enum class PasswordResetField : std::uint8_t { Token, Password, ConfirmPassword };

// The switch has no default, so a compiler can warn when an enumerator is added without a name.
// The "?" after it is reached only by a value outside the three enumerators, such as one made by a
// cast. The views point at string literals and so stay valid for the whole program.
std::string_view name_of(PasswordResetField field) {
    switch (field) {
        case PasswordResetField::Token:
            return "Token";
        case PasswordResetField::Password:
            return "Password";
        case PasswordResetField::ConfirmPassword:
            return "ConfirmPassword";
    }
    return "?";
}

// One member for each PasswordResetField. A new field needs a member here, an enumerator, a name
// in name_of, a field() call in reset_form and a row in the render function.
struct ResetValues {
    std::string token;
    std::string password;
    std::string confirm;
};
using ResetForm = FormController<PasswordResetField, ResetValues>;

// Builds a form field from a pointer to member, so one function serves all three strings: with
// &ResetValues::token the getter returns a copy of v.token and the setter moves the new text into
// it.
FormField<ResetValues> text_field(std::string ResetValues::*member) {
    return FormField<ResetValues>([member](const ResetValues& v) { return v.*member; },
                                  [member](ResetValues& v, std::string t) { v.*member = std::move(t); });
}

struct KeyOption {
    std::string name;
    // Two options are equal when their names are, so the lower-case name is the option's identity,
    // apart from the label people read: "laptop" for "Laptop".
    bool operator==(const KeyOption&) const = default;
};

enum class KeyDialogMode { Generate, Import };

// What the section owns between renders: the values its toggles and switcher show.
struct Choices {
    // One toggle starts on and the other off, so both looks are visible at once; the check clicks
    // both and sees each in its other state.
    bool agent_forwarding = true;
    bool compression = false;
    // Import is the second tab, the one the check clicks as "tab-switcher-1".
    KeyDialogMode mode = KeyDialogMode::Generate;
};

::ui::Entity<SingleLineInput> themed_input(::ui::App& app, const char* placeholder, bool masked = false) {
    // Only the pointer to the placeholder is captured, not its text, which is enough for the
    // string literals passed here.
    return app.make_entity<SingleLineInput>([placeholder, masked](::ui::Context<SingleLineInput>& cx) {
        SingleLineInput entry = kit::input(cx);
        entry.set_placeholder(placeholder, cx);
        // Set for the two password inputs. The check then reads one bullet for each character: 13
        // for "correct horse" and 12 for "correct hose".
        entry.masked = masked;
        return entry;
    });
}

::ui::Entity<ResetForm> reset_form(::ui::App& app) {
    // The inputs are entities of their own, made before the form so that each can be handed to its
    // field below.
    auto token = themed_input(app, "Paste the token from the email");
    auto password = themed_input(app, "At least 12 characters", true);
    auto confirm = themed_input(app, "Repeat the new password", true);
    // Captures the three inputs by reference, so it relies on being run before reset_form returns.
    return app.make_entity<ResetForm>([&](::ui::Context<ResetForm>& cx) {
        // The starting values fit the errors set further down: the token is empty, and the two
        // passwords differ by one letter. The order of the field() calls matters, because the
        // errors are assigned by position.
        ResetForm form = ResetForm(ResetValues{"", "correct horse", "correct hose"})
                             .field(PasswordResetField::Token,
                                    text_field(&ResetValues::token).required("Reset token is required").input(token))
                             .field(PasswordResetField::Password,
                                    text_field(&ResetValues::password).required("Password is required").input(password))
                             .field(PasswordResetField::ConfirmPassword,
                                    text_field(&ResetValues::confirm).required("Confirm your password").input(confirm))
                             .finish(cx);
        // As a failed submit leaves it.
        form.fields[0].error = "Reset token is required";
        // Index 2 is the third field() call, ConfirmPassword, as index 0 is Token. Swapping those
        // calls would put the messages under the wrong rows. The messages are written directly
        // after finish(), not produced by validating the values.
        form.fields[2].error = "Passwords do not match";
        form.form_error = "This reset link has expired";
        return form;
    });
}

::ui::Div labelled(::ui::App& app, const char* label, ::ui::AnyElement control) {
    // Takes the control as an AnyElement, so a wrapped input, a select and a text area can all go
    // through it. The label is added first and therefore stands above the control.
    return ::ui::div().flex_col().gap(::ui::px(4)).child(kit::label_inner(app, label, false)).child(std::move(control));
}

// Everything that must survive a render is created here, once per call. Made inside the returned
// function instead, the typed text, the chosen key and the toggles would start afresh at each
// render.
ui_primitives::gallery::RenderSection make_forms_section(::ui::App& app) {
    auto form = reset_form(app);
    auto host = themed_input(app, "prod-db.example.com");
    auto notes = app.make_entity<TextArea>([](::ui::Context<TextArea>& cx) {
        TextArea area = kit::textarea(cx);
        // Two lines of text, so the area is seen with more than one line in it.
        area.set_content_silent("Jump host for the staging network.\nAsk ops before rebooting.", cx);
        return area;
    });
    // Neither option is selected at the start, so the select shows its placeholder until one is
    // chosen.
    auto keys = app.make_entity<SelectState<KeyOption>>([](::ui::Context<SelectState<KeyOption>>&) {
        return SelectState<KeyOption>()
            .child(SelectItem<KeyOption>().child("Deploy key").label("Deploy key").value(KeyOption{"deploy"}))
            .child(SelectItem<KeyOption>().child("Laptop").label("Laptop").value(KeyOption{"laptop"}));
    });
    auto choices = app.make_entity<Choices>([](::ui::Context<Choices>&) { return Choices{}; });

    // The handles are captured by value, since this function is called after make_forms_section
    // has returned. The outer app is not captured; the parameter of the same name is the one given
    // for the current render.
    return [form, host, notes, keys, choices](::ui::Window&, ::ui::App& app) {
        const ResetForm& reset = form.read();
        ::ui::Div rows =
            ::ui::div().id("kit-forms-rows").w(::ui::px(320)).flex_col().gap(::ui::px(12)).padding(::ui::px(4));
        // Added before the rows, so the form-level error stands at the top, and left out
        // altogether when none is set. The check reads the texts in this order.
        if (reset.form_error) rows.child(kit::form_error(app, reset.form_error->str()));
        rows.child(kit::form_field(app, reset.fields, PasswordResetField::Token, "Reset token"))
            .child(kit::form_field(app, reset.fields, PasswordResetField::Password, "New password"))
            .child(kit::form_field(app, reset.fields, PasswordResetField::ConfirmPassword, "Confirm password"));

        auto key_select = kit::SelectExt::select_variant(
            kit::select(keys).id("kit-forms-key").placeholder("Production Ed25519"), app);
        ::ui::Div entries =
            ::ui::div()
                .id("kit-forms-entries")
                .w(::ui::px(300))
                .flex_col()
                .gap(::ui::px(12))
                .padding(::ui::px(4))
                .child(labelled(app, "Hostname/IP",
                                ::ui::AnyElement(::ui::div().id("kit-forms-host").child(::ui::view(host)))))
                .child(labelled(app, "Saved key", ::ui::AnyElement(std::move(key_select))))
                .child(labelled(app, "Notes",
                                ::ui::AnyElement(::ui::div().id("kit-forms-notes").child(::ui::view(notes)))));

        // A reference for this render only. The handlers run later, so they capture the entity
        // handle and go through update() instead.
        const Choices& chosen = choices.read();
        // Turns a small change function into a handler for a control. The generic value lets the
        // same helper serve the toggles' bool and the switcher's KeyDialogMode. Turning
        // compression on, for example, calls the handler with true, which runs change(c, true),
        // sets c.compression and notifies.
        auto set = [choices](auto change) {
            return [choices, change](auto value, ::ui::Window&, ::ui::App& a) {
                choices.update(a, [&](Choices& c, ::ui::Context<Choices>& cx) {
                    change(c, value);
                    // Reports the change so that the section is rendered again. Without it the
                    // stored value would differ from what the controls show until something else
                    // caused a redraw.
                    cx.notify();
                });
            };
        };
        ui_primitives::tab_switcher::TabSwitcher<KeyDialogMode> switcher;
        // The selected tab comes from Choices at each render, so a click shows only once the
        // handler has stored the new mode.
        switcher.w_full()
            .tab("Generate", KeyDialogMode::Generate)
            .tab("Import", KeyDialogMode::Import)
            .selected(chosen.mode)
            .on_change(set([](Choices& c, const KeyDialogMode& m) { c.mode = m; }));
        ::ui::Div switches =
            ::ui::div()
                .id("kit-forms-switches")
                .w(::ui::px(300))
                .flex_col()
                .gap(::ui::px(12))
                .padding(::ui::px(4))
                .child(::ui::div().id("kit-forms-mode").child(kit::TabSwitcherExt::segmented(std::move(switcher), app)))
                .child(::ui::div()
                           .flex_row()
                           .items_center()
                           .gap(::ui::px(12))
                           .child(kit::Toggle(::ui::ElementId("kit-forms-agent"), chosen.agent_forwarding)
                                      .on_change(set([](Choices& c, bool on) { c.agent_forwarding = on; })))
                           .child(::ui::text("Agent forwarding")))
                .child(::ui::div()
                           .flex_row()
                           .items_center()
                           .gap(::ui::px(12))
                           .child(kit::Toggle(::ui::ElementId("kit-forms-compression"), chosen.compression)
                                      .on_change(set([](Choices& c, bool on) { c.compression = on; })))
                           .child(::ui::text("Compression")));

        ::ui::Div badges =
            ::ui::div().id("kit-forms-badges").flex_row().items_center().gap(::ui::px(8)).padding(::ui::px(4));
        // The order is what the check reads back: "Saved Online Beta 2 conflicts Synced".
        const std::pair<kit::BadgeVariant, const char*> variants[] = {
            {kit::BadgeVariant::Neutral, "Saved"}, {kit::BadgeVariant::Green, "Online"},
            {kit::BadgeVariant::Yellow, "Beta"},   {kit::BadgeVariant::Red, "2 conflicts"},
            {kit::BadgeVariant::Blue, "Synced"},
        };
        for (const auto& [variant, label] : variants) badges.child(kit::Badge(variant).child(::ui::text(label)));
        // A green badge without a label. It adds nothing to the row's text but is part of its
        // picture.
        badges.child(kit::Badge(kit::BadgeVariant::Green));

        // Needed for the green given to the last two icons; read at each render, so it is the
        // app's current theme.
        const theme::Theme& theme = theme::app_theme(app);
        ::ui::Div icons =
            ::ui::div().id("kit-forms-icons").flex_row().items_center().gap(::ui::px(10)).padding(::ui::px(4));
        // The row covers a host with no icon name, names with and without the "os/" prefix, the
        // default, large and small sizes, and two icons with a colour of their own. The check
        // compares the row as a picture, so any change here needs a new reference.
        icons.child(kit::HostIcon(std::nullopt))
            .child(kit::HostIcon(std::string("os/ubuntu")))
            .child(kit::HostIcon(std::string("os/debian")).size(kit::HostIconSize::Large))
            .child(kit::HostIcon(std::string("os/plan9")))
            .child(kit::HostIcon(std::string("terminal")).size(kit::HostIconSize::Large))
            .child(kit::HostIcon(std::string("server")).size(kit::HostIconSize::Small).color(theme.palette.green))
            .child(kit::HostIcon(std::string("os/fedora")).size(kit::HostIconSize::Small).color(theme.palette.green));

        ::ui::Div empty = ::ui::div()
                              .id("kit-forms-empty")
                              .w(::ui::px(300))
                              .h(::ui::px(190))
                              .flex()
                              .child(kit::Empty()
                                         .icon("server")
                                         .title("No hosts yet")
                                         .description("Hosts you add appear here, ready to connect."));

        // Three columns: the reset form, the single controls, and a stack of the switches, badges,
        // icons and empty state. Aligning them at the start keeps their tops level although their
        // heights differ. The parts are locals, moved in because this is their last use.
        return ::ui::AnyElement(::ui::div()
                                    .flex_row()
                                    .items_start()
                                    .gap(::ui::px(24))
                                    .child(std::move(rows))
                                    .child(std::move(entries))
                                    .child(::ui::div()
                                               .flex_col()
                                               .gap(::ui::px(12))
                                               .child(std::move(switches))
                                               .child(std::move(badges))
                                               .child(std::move(icons))
                                               .child(std::move(empty))));
    };
}

// Defined for the side effect of its initialiser, which adds the section. "kit-forms" must match
// the id the forms check starts the gallery with.
const bool forms_section_registered = ui_primitives::gallery::register_section(
    {"kit-forms", "Forms, toggles, badges and host icons", 20, make_forms_section});

}  // namespace

}  // namespace quorvane::gallery
