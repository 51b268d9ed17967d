#pragma once
// The key dialog as drawn: the form (name, passphrase, key type, private key) over the kit, the Generate / Import
// tabs of a new key, the private-key section with its concealment, the preview and the footer. Its behaviour lives
// in key_dialog.hpp; this view binds the widgets to it and draws it after every change.
//
//     KeyDialog::Handle handle;  EditingKey editing;   // owned by the page
//     app_dialog(handle).content([=](ui::Window&, ui::App& app) {
//         return std::optional(app.make_entity<KeyDialog>([&](auto& cx) { return KeyDialog(handle, editing, cx); }));
//     });

#include <optional>
#include <string>

#include "quorvane/screens/app/keychain/key_dialog.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/shared_cell.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"
#include "ui_primitives/form/form_controller.hpp"
#include "ui_primitives/select/select_state.hpp"

namespace quorvane::screens::app::keychain {

enum class KeyFormField : std::uint8_t { Name, KeyType, Passphrase, PrivateKey };
std::string_view name_of(KeyFormField field);

struct KeyFormValues {
    std::string name;
    std::string passphrase;
    std::string private_key;
    std::string key_type = "ed25519";
};

// A key-type select entry; its text form is the stored name ("ed25519", "rsa2048", "rsa4096").
struct KeyTypeChoice {
    types::SshKeyType type = types::SshKeyType::Ed25519;
    bool operator==(const KeyTypeChoice&) const = default;
};
std::string display_text(const KeyTypeChoice& choice);

// The panel width the Keychain page's anchor gives the dialog; a pasted or generated key wraps inside it.
inline constexpr float kKeyDialogWidth = 440;

using EditingKey = ::ui::SharedCell<std::optional<types::VaultItem<types::SshKey>>>;

class KeyDialog {
public:
    using Handle = ui_primitives::dialog::DialogHandle<KeyDialog>;
    using Form = ui_primitives::form::FormController<KeyFormField, KeyFormValues>;

    // Built inside the creation of its entity. `work` runs the background steps (the real codec by default).
    KeyDialog(Handle handle, const EditingKey& editing, ::ui::Context<KeyDialog>& cx,
              KeyDialogWork work = KeyDialogWork::background());

    ::ui::FocusHandle focus_handle(::ui::App&) const { return focus_; }
    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<KeyDialog>& cx);

    const SharedKeyDialog& model() const { return model_; }
    const ::ui::Entity<Form>& form() const { return form_; }

private:
    // Brings the form in line with the model after the model changed outside a widget edit (a generation, a mode
    // or key-type change, a save's errors).
    void sync_form(::ui::App& app);
    // The pieces `render` stacks: the title and its subtitle, the Generate/Import switch of a new key, the scrolling
    // fields (with the private key's section or its placeholder, and the public key's preview), and the buttons.
    ::ui::AnyElement header(::ui::App& app) const;
    ::ui::AnyElement mode_tabs(::ui::App& app) const;
    ::ui::AnyElement body(::ui::Window& window, ::ui::App& app) const;
    ::ui::AnyElement private_key_section(::ui::App& app) const;
    ::ui::AnyElement public_key_preview(::ui::App& app) const;
    ::ui::AnyElement footer(::ui::App& app) const;

    Handle handle_;
    SharedKeyDialog model_;
    KeyDialogWork work_;
    ::ui::Entity<ui_primitives::select::SelectState<KeyTypeChoice>> key_type_select_;
    ::ui::Entity<Form> form_;
    ::ui::FocusHandle focus_;
    ::ui::Subscription release_;
    std::uint64_t field_errors_cleared_ = 0;  // the model's count the form last followed
};

}  // namespace quorvane::screens::app::keychain
