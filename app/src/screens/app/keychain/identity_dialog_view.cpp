/*
 * Draws the profile dialog and ties its inputs to one form, whose values drive the checks, the
 * visible rows and the save. The constructor copies the profile being edited, builds the text
 * inputs and the two selects, and connects them to the form. Each render reads that form again to
 * pick the rows, the error line and the state of the save button. Submitting turns the values into
 * an identity and saves it; the dialog hides on success, while either failure is handed back to
 * the form.
 */
#include "quorvane/screens/app/keychain/identity_dialog_view.hpp"

#include <utility>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/select.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::screens::app::keychain {

namespace kit = quorvane::components::ui;
using ui_primitives::button::Button;
using ui_primitives::input::SingleLineInput;
using ui_primitives::select::SelectChild;
using ui_primitives::select::SelectItem;
using ui_primitives::select::SelectState;
using ui_primitives::text_input_core::SharedText;
using IdentityValuesField = ui_primitives::form::FormField<IdentityFormValues>;

// Each enumerator returns from its case, so "unknown" is left for a value outside the enum.
std::string_view name_of(IdentityFormField field) {
    switch (field) {
        case IdentityFormField::Name:
            return "Name";
        case IdentityFormField::Username:
            return "Username";
        case IdentityFormField::AuthMode:
            return "AuthMode";
        case IdentityFormField::Password:
            return "Password";
        case IdentityFormField::Key:
            return "Key";
    }
    return "unknown";
}

// Gives the form's spelling, not the label: "key", not "SSH key". `auth_mode_from_text` would read
// the label back as None.
std::string display_text(const AuthModeChoice& choice) { return std::string(auth_mode_text(choice.mode)); }

namespace {

// One member pointer serves both the getter and the setter, so a field cannot read one member and
// write another.
IdentityValuesField text_field(std::string IdentityFormValues::*member) {
    return IdentityValuesField([member](const IdentityFormValues& v) { return v.*member; },
                               [member](IdentityFormValues& v, std::string text) { v.*member = std::move(text); });
}

// Checks that look at the other values run through the one rule set, so the drawn form and the saved profile agree.
IdentityValuesField::Validator rule(std::optional<std::string_view> IdentityFieldErrors::*member) {
    // The field's own text is ignored because the answer depends on the mode as well. A blank
    // password gives a message in password mode and none in key mode, where it is an optional
    // passphrase.
    return [member](std::string_view, const IdentityFormValues& values) -> std::optional<SharedText> {
        const auto error = identity_field_errors(values).*member;
        if (!error) return std::nullopt;
        return SharedText(*error);
    };
}

::ui::Entity<SingleLineInput> entry(::ui::App& app, const char* placeholder, bool masked, bool autofocus) {
    return app.make_entity<SingleLineInput>([&](::ui::Context<SingleLineInput>& cx) {
        SingleLineInput input = kit::input(cx);
        input.set_placeholder(placeholder, cx);
        input.masked = masked;
        input.core.autofocus = autofocus;
        return input;
    });
}

}  // namespace

IdentityDialog::IdentityDialog(Handle handle, const EditingIdentity& editing, ::ui::Context<IdentityDialog>& cx)
    : handle_(std::move(handle)) {
    ::ui::App& app = cx.app();
    // Copied out of the cell once, so a later change to the cell does not alter what this dialog
    // edits. An empty cell means a new profile.
    std::optional<types::VaultItem<types::SshIdentity>> item = *editing.borrow();
    editing_ = item.has_value();
    // Stays empty for a new profile, which makes `save_identity` create one instead of
    // overwriting.
    const std::optional<types::Uuid> id = item ? std::optional(item->id) : std::nullopt;
    const IdentityFormValues initial =
        initial_identity_values(item ? std::optional(item->content) : std::optional<types::SshIdentity>());

    // The literals are placeholders, not values; what the dialog starts from is in `initial`,
    // which the form below is built with.
    auto name = entry(app, "Production Admin", false, true);
    auto username = entry(app, "ubuntu", false, false);
    auto password = entry(app, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022", true, false);
    auto modes = app.make_entity<SelectState<AuthModeChoice>>([](::ui::Context<SelectState<AuthModeChoice>>&) {
        SelectState<AuthModeChoice> state;
        for (const auto mode : {ProfileAuthMode::None, ProfileAuthMode::Password, ProfileAuthMode::Key}) {
            const std::string label(auth_mode_label(mode));
            state.child(SelectItem<AuthModeChoice>().child(label).label(label).value(AuthModeChoice{mode}));
        }
        return state;
    });
    // The keys as saved when the dialog opens.
    const std::vector<KeyOption> options = key_options(app);
    auto keys = app.make_entity<SelectState<KeyOption>>([&](::ui::Context<SelectState<KeyOption>>&) {
        SelectState<KeyOption> state;
        state.child(SelectChild<KeyOption>::Label{"Saved SSH keys"});
        for (const KeyOption& option : options) {
            state.child(SelectItem<KeyOption>().child(option.name).label(option.name).value(option));
        }
        // Clears the choice instead of carrying a `KeyOption`. An empty key passes the rule in the
        // other modes, but in key mode it gives "Select an SSH key for this profile".
        state.child(SelectItem<KeyOption>().child("No key").label("No key").clears(true));
        return state;
    });

    // A copy for the submit task to hold, so that the task does not reach through `this` to hide
    // the dialog.
    const Handle dialog_handle = handle_;
    form_ = app.make_entity<Form>([&](::ui::Context<Form>& form_cx) {
        Form form =
            Form(initial)
                .on_submit_task([id, dialog_handle](IdentityFormValues values, ::ui::WeakEntity<Form> weak_form,
                                                    ::ui::App& app) -> ::ui::Task<void> {
                    auto identity = identity_from_values(values);
                    // The one way the conversion fails is a key text that is not an id, so its
                    // message can go straight to the key field.
                    if (!identity) {
                        weak_form.update(app, [&](Form& form, ::ui::Context<Form>& cx) {
                            (void)form.complete_submit_with_field_error(IdentityFormField::Key,
                                                                        SharedText(identity.error().message()), cx);
                        });
                        co_return;
                    }
                    auto saved = save_identity(app, id, *identity);
                    if (!saved) {
                        // A failed write belongs to no single field, so the error goes to the form
                        // as a whole. The dialog is not hidden on this path, and what was typed
                        // can be submitted again.
                        weak_form.update(app, [&](Form& form, ::ui::Context<Form>& cx) {
                            form.complete_submit(std::unexpected(saved.error()), cx);
                        });
                        co_return;
                    }
                    // Reached after a successful write alone; both failures return earlier. The id
                    // in `saved` is not needed here.
                    dialog_handle.hide(app);
                })
                .field(IdentityFormField::Name,
                       text_field(&IdentityFormValues::name).required("Name is required").input(name))
                .field(IdentityFormField::Username,
                       text_field(&IdentityFormValues::username).required("Username is required").input(username))
                .field(IdentityFormField::AuthMode,
                       IdentityValuesField(
                           [](const IdentityFormValues& v) { return std::string(auth_mode_text(v.auth_mode)); },
                           [](IdentityFormValues& v, std::string text) { v.auth_mode = auth_mode_from_text(text); })
                           .required("Select how this profile authenticates"))
                .field(IdentityFormField::Password, text_field(&IdentityFormValues::password)
                                                        .validate(rule(&IdentityFieldErrors::password))
                                                        .input(password))
                .field(IdentityFormField::Key,
                       text_field(&IdentityFormValues::key).validate(rule(&IdentityFieldErrors::key)))
                .finish(form_cx);
        // The mode and key fields were given no `input` above, so these two bindings are what
        // connects them to a control.
        form.bind_select(
            IdentityFormField::AuthMode, modes,
            [](::ui::Entity<SelectState<AuthModeChoice>> state, ::ui::App& app) {
                return ::ui::AnyElement(kit::SelectExt::select_variant(
                    kit::select(std::move(state)).id("identity-auth-mode").placeholder("None"), app));
            },
            form_cx);
        // The items show a key's name, but the form's key text has to be its id, since
        // `identity_from_values` parses it as one.
        form.bind_select(
            IdentityFormField::Key, keys,
            [](::ui::Entity<SelectState<KeyOption>> state, ::ui::App& app) {
                return ::ui::AnyElement(kit::SelectExt::select_variant(
                    kit::select(std::move(state)).id("identity-key").placeholder("Production Ed25519"), app));
            },
            form_cx);
        return form;
    });
    // The rows follow the auth mode as soon as it is chosen.
    cx.observe(form_, [](IdentityDialog&, ::ui::Entity<Form>&, ::ui::Context<IdentityDialog>& cx) {
          // `render` reads the form's values, error and submitting flag, so a change in the form
          // has to redraw the dialog too. Detaching keeps the observer alive without a
          // subscription member.
          cx.notify();
      }).detach();
}

::ui::AnyElement IdentityDialog::render(::ui::Window& window, ::ui::Context<IdentityDialog>& cx) {
    ::ui::App& app = cx.app();
    const theme::Theme& t = theme::app_theme(app);
    const Form& form = form_.read(app);
    const IdentityDialogTexts texts = identity_dialog_texts(editing_);
    // Taken from the form's current values, not from the saved profile, so the rows switch before
    // anything is written.
    const ProfileAuthMode mode = form.values.auth_mode;
    ::ui::Hsla fg = t.palette.foreground.to_hsla();
    ::ui::Hsla tile = fg;
    // The icon's tile is the foreground colour at 17.5% opacity; the alpha is set on the copy so
    // that `fg` stays as the theme gives it.
    tile.a = 0.175f;

    ::ui::Div body = ::ui::div().flex_col().gap(::ui::rems(0.75f));
    if (form.form_error) body.child(kit::form_error(app, form.form_error->str()));
    // A line is kept under each field for its error: one that appears moves neither the panel nor its buttons.
    constexpr kit::ErrorRoom kept = kit::ErrorRoom::kept;
    body.child(kit::form_field_inner(app, form.fields, IdentityFormField::Name, "Name", true, kept))
        .child(kit::form_field_inner(app, form.fields, IdentityFormField::Username, "Username", true, kept))
        .child(kit::form_field_inner(app, form.fields, IdentityFormField::AuthMode, "Authentication", true, kept));
    // Leaving a row out does not clear its value. A key chosen before switching to password mode
    // is still in the form, and `identity_from_values` drops it at save.
    if (mode == ProfileAuthMode::Key) {
        body.child(kit::form_field_inner(app, form.fields, IdentityFormField::Key, "SSH key", true, kept));
    }
    // Shown in both remaining modes but required in password mode alone, in step with the password
    // rule: key mode labels it "Password / Passphrase" and accepts it empty.
    if (mode != ProfileAuthMode::None) {
        body.child(kit::form_field_inner(app, form.fields, IdentityFormField::Password,
                                         mode == ProfileAuthMode::Password ? "Password" : "Password / Passphrase",
                                         mode == ProfileAuthMode::Password, kept));
    }

    // The click handler outlives this call, so it captures a copy of the handle. Cancel just hides
    // the dialog and writes nothing.
    const Handle handle = handle_;
    ::ui::Div footer = kit::dialog_footer(app);
    // Save is disabled while a submit is running; for a new profile the id is empty, so a second
    // submit would create a second profile.
    footer
        .child(kit::dialog_button(::ui::ElementId("identity-dialog-cancel"), kit::ButtonVariant::Secondary)
                   .child(::ui::text("Cancel"))
                   .on_click([handle](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) { handle.hide(app); }))
        .child(kit::dialog_button(::ui::ElementId("identity-dialog-save"), kit::ButtonVariant::Primary)
                   .disabled(form.submitting)
                   .child(::ui::text(std::string(texts.save_label)))
                   .on_click(Form::submit_button_handler(form_)));

    // Only the fields go into the scrollable part; the header and footer are its siblings, so the
    // buttons do not scroll away with a tall body. `body` and `footer` are moved from here and
    // must not be used afterwards.
    return ::ui::AnyElement(
        ::ui::div()
            .id("identity-dialog")
            .track_focus(focus_)
            .flex()
            .flex_col()
            .gap(::ui::rems(1))
            .child(kit::dialog_header("id-badge", {.background = tile, .foreground = fg}, texts.title, texts.subtitle,
                                      app))
            .child(kit::scrollable_dialog_content_key(std::move(body), kit::kDialogScrollKey, window, app))
            .child(std::move(footer)));
}

}  // namespace quorvane::screens::app::keychain
