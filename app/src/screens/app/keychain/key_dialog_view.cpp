#include "quorvane/screens/app/keychain/key_dialog_view.hpp"

#include <utility>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/copy_button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/loading_spinner.hpp"
#include "quorvane/components/ui/segmented.hpp"
#include "quorvane/components/ui/select.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/device_privacy/state.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/icon/icon.hpp"
#include "ui_primitives/tab_switcher/tab_switcher.hpp"

namespace quorvane::screens::app::keychain {

namespace kit = quorvane::components::ui;
using ui_primitives::button::Button;
using ui_primitives::input::SingleLineInput;
using ui_primitives::select::SelectItem;
using ui_primitives::select::SelectState;
using ui_primitives::text_area::TextArea;
using ui_primitives::text_input_core::SharedText;
using KeyValuesField = ui_primitives::form::FormField<KeyFormValues>;

std::string_view name_of(KeyFormField field) {
    switch (field) {
        case KeyFormField::Name:
            return "Name";
        case KeyFormField::KeyType:
            return "KeyType";
        case KeyFormField::Passphrase:
            return "Passphrase";
        case KeyFormField::PrivateKey:
            return "PrivateKey";
    }
    return "unknown";
}

std::string display_text(const KeyTypeChoice& choice) { return std::string(types::to_string(choice.type)); }

namespace {

KeyValuesField text_field(std::string KeyFormValues::*member) {
    return KeyValuesField([member](const KeyFormValues& v) { return v.*member; },
                          [member](KeyFormValues& v, std::string text) { v.*member = std::move(text); });
}

bool conceal_secrets(::ui::App& app) {
    const auto* privacy = app.try_global<services::device_privacy::DevicePrivacyState>();
    return privacy == nullptr || privacy->account.conceal_secrets;
}

::ui::Hsla tile_of(::ui::Hsla color) {
    color.a = 0.175f;
    return color;
}

::ui::Div muted_box(std::string text, ::ui::App& app) {
    const theme::Theme& t = theme::app_theme(app);
    return ::ui::div()
        .w_full()
        .padding(::ui::rems(0.75f))
        .rounded(::ui::rems(0.5f))
        .bg(t.surface.to_hsla())
        .text_color(t.text_muted.to_hsla())
        .text_size(::ui::rems(0.8125f))
        .child(::ui::text(std::move(text)));
}

}  // namespace

KeyDialog::KeyDialog(Handle handle, const EditingKey& editing, ::ui::Context<KeyDialog>& cx, KeyDialogWork work)
    : handle_(std::move(handle)), model_(new_key_dialog(*editing.borrow())), work_(std::move(work)) {
    ::ui::App& app = cx.app();
    auto weak = cx.weak_entity();
    // Changes made off a widget edit (results of background steps) are drawn after the update that made them.
    // However the dialog goes (Cancel, Escape, the backdrop, a save), late results and an unwritten save stop here.
    release_ = cx.on_release([model = model_](KeyDialog&, ::ui::App& app) { close_key_dialog(app, model); });
    model_->on_change = [weak](::ui::App& app) {
        app.defer([weak](::ui::App& app) {
            weak.update(app, [](KeyDialog& dialog, ::ui::Context<KeyDialog>& cx) {
                dialog.sync_form(cx.app());
                cx.notify();
            });
        });
    };

    auto name_input = app.make_entity<SingleLineInput>([](::ui::Context<SingleLineInput>& cx) {
        SingleLineInput entry = kit::input(cx);
        entry.set_placeholder("Production Ed25519", cx);
        entry.core.autofocus = true;
        return entry;
    });
    auto passphrase_input = app.make_entity<SingleLineInput>([](::ui::Context<SingleLineInput>& cx) {
        SingleLineInput entry = kit::input(cx);
        entry.set_placeholder("None", cx);
        entry.masked = true;
        return entry;
    });
    auto private_key_area = app.make_entity<TextArea>([](::ui::Context<TextArea>& cx) {
        TextArea area = kit::textarea(cx);
        area.core.placeholder = "-----BEGIN OPENSSH PRIVATE KEY-----\n...\n-----END OPENSSH PRIVATE KEY-----";
        area.rows = 10;
        // A private key: the input method gets neither the text nor a history of it.
        area.sensitive_input = true;
        return area;
    });
    key_type_select_ = app.make_entity<SelectState<KeyTypeChoice>>([](::ui::Context<SelectState<KeyTypeChoice>>&) {
        SelectState<KeyTypeChoice> state;
        for (const auto type : {types::SshKeyType::Ed25519, types::SshKeyType::Rsa2048, types::SshKeyType::Rsa4096}) {
            const std::string label(key_type_label(type));
            state.child(SelectItem<KeyTypeChoice>().child(label).label(label).value(KeyTypeChoice{type}));
        }
        return state;
    });

    KeyFormValues initial;
    initial.name = model_->name;
    initial.passphrase = model_->passphrase;
    initial.private_key = model_->private_key;
    initial.key_type = std::string(types::to_string(model_->key_type.value_or(types::SshKeyType::Ed25519)));

    const SharedKeyDialog model = model_;
    const KeyDialogWork reading = work_;
    const Handle dialog_handle = handle_;
    const KeyDialogWork saving = work_;
    form_ = app.make_entity<Form>([&](::ui::Context<Form>& form_cx) {
        Form form =
            Form(initial)
                .on_submit_task([model, saving, dialog_handle](KeyFormValues, ::ui::WeakEntity<Form> weak_form,
                                                               ::ui::App& app) -> ::ui::Task<void> {
                    co_await save_key(app, model, saving);
                    if (!model->open) {
                        dialog_handle.hide(app);
                        co_return;
                    }
                    weak_form.update(app, [&](Form& form, ::ui::Context<Form>& cx) {
                        if (model->private_key_error) {
                            (void)form.set_error(KeyFormField::PrivateKey, SharedText(*model->private_key_error), cx);
                        }
                        if (model->form_error) {
                            form.complete_submit(quorvane_core::fail(*model->form_error), cx);
                        } else {
                            form.complete_submit({}, cx);
                        }
                    });
                })
                .field(KeyFormField::Name,
                       text_field(&KeyFormValues::name)
                           .required(SharedText(std::string(kNameRequired)))
                           .input(name_input)
                           .on_change([model](const SharedText& text, const KeyFormValues&, ::ui::App& app) {
                               change_name(app, model, std::string(text.view()));
                           }))
                .field(KeyFormField::KeyType,
                       text_field(&KeyFormValues::key_type)
                           .on_change([model](const SharedText& text, const KeyFormValues&, ::ui::App& app) {
                               std::optional<types::SshKeyType> type;
                               if (!text.view().empty()) type = key_type_from_text(text.view());
                               change_key_type(app, model, type);
                           }))
                .field(KeyFormField::Passphrase,
                       text_field(&KeyFormValues::passphrase)
                           .input(passphrase_input)
                           .on_change([model](const SharedText& text, const KeyFormValues&, ::ui::App& app) {
                               change_passphrase(app, model, std::string(text.view()));
                           }))
                .field(KeyFormField::PrivateKey,
                       text_field(&KeyFormValues::private_key)
                           .validate([model](std::string_view text, const KeyFormValues&) -> std::optional<SharedText> {
                               if (!quorvane_core::is_blank(text)) return std::nullopt;
                               return SharedText(
                                   std::string(model->import_layout() ? kPrivateKeyRequired : kGenerateBeforeSaving));
                           })
                           .textarea(private_key_area)
                           .on_change([model, reading](const SharedText& text, const KeyFormValues&, ::ui::App& app) {
                               change_private_key(app, model, reading, std::string(text.view()));
                           }))
                .finish(form_cx);
        form.bind_select(
            KeyFormField::KeyType, key_type_select_,
            [](::ui::Entity<SelectState<KeyTypeChoice>> state, ::ui::App& app) {
                return ::ui::AnyElement(kit::SelectExt::select_variant(
                    kit::select(std::move(state)).id("key-type-select").placeholder("Ed25519"), app));
            },
            form_cx);
        return form;
    });
    // Enter in the name does what the footer's primary button does: before a key exists in the Generate tab that is
    // "Generate key pair", not a save that can only fail for the missing key.
    const KeyDialogWork generating = work_;
    name_input.update(app, [&](SingleLineInput& entry, ::ui::Context<SingleLineInput>&) {
        entry.core.on_submit = [model, generating, save = std::move(entry.core.on_submit)](
                                   const SharedText& text, ::ui::Window& window, ::ui::App& app) {
            const bool generate_first = !model->editing() && model->mode == KeyDialogMode::Generate &&
                                        quorvane_core::is_blank(model->private_key) && !model->generating;
            if (generate_first) {
                generate(app, model, generating);
            } else if (save) {
                save(text, window, app);
            }
        };
    });
    // KeyValuesField errors and the submitting state show as soon as the form changes.
    cx.observe(form_, [](KeyDialog&, ::ui::Entity<Form>&, ::ui::Context<KeyDialog>& cx) { cx.notify(); }).detach();
}

void KeyDialog::sync_form(::ui::App& app) {
    const KeyDialogModel& model = *model_;
    form_.update(app, [&](Form& form, ::ui::Context<Form>& cx) {
        if (form.values.private_key != model.private_key) {
            (void)form.set_value(KeyFormField::PrivateKey, model.private_key, cx);
        }
        const bool clear = field_errors_cleared_ != model.field_errors_cleared;
        field_errors_cleared_ = model.field_errors_cleared;
        for (auto& registered : form.fields) {
            const bool private_key = registered.id == KeyFormField::PrivateKey;
            if (!private_key && registered.id != KeyFormField::KeyType) continue;
            // The key type has no check of its own: its error is only ever the model's.
            if (clear || !private_key) registered.error.reset();
            const auto& error = private_key ? model.private_key_error : model.key_type_error;
            if (error) registered.error = SharedText(*error);
        }
        cx.notify();
    });
}

::ui::AnyElement KeyDialog::render(::ui::Window& window, ::ui::Context<KeyDialog>& cx) {
    ::ui::App& app = cx.app();
    ::ui::Div root = ::ui::div().id("key-dialog").track_focus(focus_).flex().flex_col().gap(::ui::rems(1));
    root.child(header(app));
    if (!model_->editing()) root.child(mode_tabs(app));
    root.child(body(window, app));
    root.child(footer(app));
    return ::ui::AnyElement(std::move(root));
}

::ui::AnyElement KeyDialog::header(::ui::App& app) const {
    const theme::Theme& t = theme::app_theme(app);
    const KeyDialogModel& model = *model_;
    const bool editing = model.editing();
    std::string_view subtitle = "Create a new SSH key pair and save it to your keychain.";
    if (editing) {
        subtitle = "Update the saved SSH key and its metadata.";
    } else if (model.mode == KeyDialogMode::Import) {
        subtitle = "Paste an existing OpenSSH private key. Quorvane will read the key type for you.";
    }
    const ::ui::Hsla fg = t.palette.foreground.to_hsla();
    return kit::dialog_header("key", {.background = tile_of(fg), .foreground = fg}, editing ? "Edit key" : "Create key",
                              subtitle, app);
}

::ui::AnyElement KeyDialog::mode_tabs(::ui::App& app) const {
    const KeyDialogModel& model = *model_;
    ui_primitives::tab_switcher::TabSwitcher<KeyDialogMode> tabs;
    const SharedKeyDialog shared = model_;
    tabs.w_full()
        .tab("Generate", KeyDialogMode::Generate)
        .tab("Import", KeyDialogMode::Import)
        .selected(model.mode)
        .on_change([shared](KeyDialogMode mode, ::ui::Window&, ::ui::App& app) { change_mode(app, shared, mode); });
    return ::ui::AnyElement(::ui::div()
                                .id("key-dialog-mode")
                                .padding_x(::ui::rems(1))
                                .child(kit::TabSwitcherExt::segmented(std::move(tabs), app)));
}

::ui::AnyElement KeyDialog::body(::ui::Window& window, ::ui::App& app) const {
    const KeyDialogModel& model = *model_;
    const Form& form = form_.read(app);
    const bool editing = model.editing();
    const bool import_layout = model.import_layout();
    const bool key_present = !quorvane_core::is_blank(form.values.private_key);
    ::ui::Div body = ::ui::div().flex_col().gap(::ui::rems(0.75f));
    if (form.form_error) body.child(kit::form_error(app, form.form_error->str()));
    body.child(kit::form_field(app, form.fields, KeyFormField::Name, "Name", kit::ErrorRoom::kept));
    body.child(kit::form_field(app, form.fields, KeyFormField::Passphrase, "Passphrase", kit::ErrorRoom::kept));
    if (!editing && model.mode == KeyDialogMode::Generate) {
        body.child(kit::form_field(app, form.fields, KeyFormField::KeyType, "Key Type", kit::ErrorRoom::kept));
    }
    if (import_layout || key_present) {
        body.child(private_key_section(app));
    } else {
        body.child(muted_box("Generate a key pair to review the private key before saving it.", app));
        // A save tried before any key exists says so here, where the key will appear, in the line kept for it.
        const auto& registered = form.registered_field(KeyFormField::PrivateKey);
        body.child(kit::field_error(app, registered.error ? std::optional(registered.error->view()) : std::nullopt,
                                    kit::ErrorRoom::kept));
    }
    if (model.preview.public_key) body.child(public_key_preview(app));
    return kit::scrollable_dialog_content_key(
        std::move(body), import_layout ? "key-dialog-scroll-import" : "key-dialog-scroll-generate", window, app);
}

::ui::AnyElement KeyDialog::private_key_section(::ui::App& app) const {
    const KeyDialogModel& model = *model_;
    const Form& form = form_.read(app);
    const bool editing = model.editing();
    const bool import_layout = model.import_layout();
    const bool key_present = !quorvane_core::is_blank(form.values.private_key);
    const bool concealed = private_key_concealed(model, conceal_secrets(app));
    const SharedKeyDialog shared = model_;
    ::ui::Div header = ::ui::div().flex_row().items_center().justify_between().child(
        kit::label_inner(app, import_layout ? "Private Key" : "Generated Private Key", false));
    ::ui::Div actions = ::ui::div().flex_row().items_center().gap(::ui::rems(0.5f));
    if (concealed) {
        actions.child(kit::ButtonExt::btn_variant(kit::button_cursor_style(Button::keyed("key-dialog-reveal")),
                                                  kit::ButtonVariant::Ghost)
                          .padding_x(::ui::rems(0.5f))
                          .child(::ui::text("Reveal"))
                          .on_click([shared](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
                              shared->revealed = true;
                              if (shared->on_change) shared->on_change(app);
                          }));
    } else if (conceal_secrets(app) && key_present && model.revealed &&
               (editing || model.mode == KeyDialogMode::Generate)) {
        actions.child(kit::ButtonExt::btn_variant(kit::button_cursor_style(Button::keyed("key-dialog-hide")),
                                                  kit::ButtonVariant::Ghost)
                          .padding_x(::ui::rems(0.5f))
                          .child(::ui::text("Hide"))
                          .on_click([shared](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
                              shared->revealed = false;
                              if (shared->on_change) shared->on_change(app);
                          }));
    }
    actions.child(kit::CopyButton(::ui::ElementId("key-dialog-copy-private"), form.values.private_key)
                      .tooltip("Copy private key")
                      .sensitive(true));
    header.child(std::move(actions));
    ::ui::Div section = ::ui::div().flex_col().gap(::ui::rems(0.375f)).child(std::move(header));
    if (concealed) {
        section.child(muted_box("Private key is hidden. Reveal it to view, or copy it without revealing.", app));
    } else {
        section.child(form.widget_element(KeyFormField::PrivateKey, app));
    }
    const auto& registered = form.registered_field(KeyFormField::PrivateKey);
    section.child(kit::field_error(app, registered.error ? std::optional(registered.error->view()) : std::nullopt,
                                   kit::ErrorRoom::kept));
    return ::ui::AnyElement(std::move(section));
}

::ui::AnyElement KeyDialog::public_key_preview(::ui::App& app) const {
    const theme::Theme& t = theme::app_theme(app);
    const KeyDialogModel& model = *model_;
    const bool import_layout = model.import_layout();
    ::ui::Div preview = ::ui::div().flex_col().gap(::ui::rems(0.375f));
    preview.child(
        ::ui::div()
            .flex_row()
            .items_center()
            .justify_between()
            .child(kit::label_inner(app, import_layout ? "Derived public key" : "Generated public key", false))
            .child(kit::CopyButton(::ui::ElementId("key-dialog-copy-public"), *model.preview.public_key)
                       .tooltip("Copy public key")));
    // A key is one long token: it wraps between any two characters inside the panel's width.
    preview.child(muted_box(*model.preview.public_key, app)
                      .id("key-dialog-public-key")
                      .font_family(services::app_settings::current_settings(app).terminal.font_family)
                      .whitespace_break_anywhere());
    if (model.preview.fingerprint) {
        preview.child(::ui::div()
                          .id("key-dialog-fingerprint")
                          .whitespace_break_anywhere()
                          .text_size(::ui::rems(0.8125f))
                          .text_color(t.text_muted.to_hsla())
                          .child(::ui::text("Fingerprint: " + *model.preview.fingerprint)));
    }
    preview.child(::ui::div()
                      .text_size(::ui::rems(0.8125f))
                      .text_color(t.text_muted.to_hsla())
                      .child(::ui::text(std::string(encryption_line(model)))));
    return ::ui::AnyElement(std::move(preview));
}

::ui::AnyElement KeyDialog::footer(::ui::App& app) const {
    const KeyDialogModel& model = *model_;
    const Form& form = form_.read(app);
    const bool editing = model.editing();
    const bool import_layout = model.import_layout();
    const bool key_present = !quorvane_core::is_blank(form.values.private_key);
    const bool busy = model.generating || form.submitting;
    ::ui::Div footer = kit::dialog_footer(app);
    const Handle handle = handle_;
    const SharedKeyDialog shared = model_;
    footer.child(kit::dialog_button(::ui::ElementId("key-dialog-cancel"), kit::ButtonVariant::Secondary)
                     .child(::ui::text("Cancel"))
                     .on_click([handle, shared](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
                         close_key_dialog(app, shared);
                         handle.hide(app);
                     }));
    const KeyDialogWork work = work_;
    auto generate_button = [&](bool primary, const char* label) {
        Button button = kit::dialog_button(::ui::ElementId(primary ? "key-dialog-generate" : "key-dialog-regenerate"),
                                           primary ? kit::ButtonVariant::Primary : kit::ButtonVariant::Secondary);
        button.disabled(busy);
        if (model.generating) {
            button.child(kit::loading_spinner(::ui::rems(1), app)).child(::ui::text("Generating..."));
        } else {
            button.child(ui_primitives::icon::Icon::named("wand-sparkle")).child(::ui::text(label));
            button.on_click([shared, work](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
                generate(app, shared, work);
            });
        }
        return button;
    };
    if (!editing && model.mode == KeyDialogMode::Generate && key_present) {
        footer.child(generate_button(false, "Regenerate"));
    }
    if (editing || import_layout || key_present) {
        footer.child(kit::dialog_button(::ui::ElementId("key-dialog-save"), kit::ButtonVariant::Primary)
                         .disabled(busy)
                         .child(::ui::text(editing ? "Save changes" : "Save key"))
                         .on_click(Form::submit_button_handler(form_)));
    } else {
        footer.child(generate_button(true, "Generate key pair"));
    }
    return ::ui::AnyElement(std::move(footer));
}

}  // namespace quorvane::screens::app::keychain
