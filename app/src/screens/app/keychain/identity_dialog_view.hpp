#pragma once
// The profile dialog as drawn: name, username, the authentication select and, by its choice, the saved-key select
// and the password (or passphrase) row; the save writes one profile and closes, or keeps the dialog open with the
// vault's error.
//
//     app_dialog(handle).content([=](ui::Window&, ui::App& app) {
//         return std::optional(app.make_entity<IdentityDialog>([&](auto& cx) {
//             return IdentityDialog(handle, editing, cx); }));
//     });

#include <optional>
#include <string>

#include "quorvane/screens/app/keychain/identity_dialog.hpp"
#include "quorvane/screens/app/keychain/key_option.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/shared_cell.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"
#include "ui_primitives/form/form_controller.hpp"
#include "ui_primitives/select/select_state.hpp"

namespace quorvane::screens::app::keychain {

enum class IdentityFormField : std::uint8_t { Name, Username, AuthMode, Password, Key };
std::string_view name_of(IdentityFormField field);

// The auth-mode select's entry; its text form is "none", "password" or "key".
struct AuthModeChoice {
    ProfileAuthMode mode = ProfileAuthMode::None;
    bool operator==(const AuthModeChoice&) const = default;
};
std::string display_text(const AuthModeChoice& choice);

// The panel width the Keychain page's anchor gives the dialog.
inline constexpr float kIdentityDialogWidth = 375;

using EditingIdentity = ::ui::SharedCell<std::optional<types::VaultItem<types::SshIdentity>>>;

class IdentityDialog {
public:
    using Handle = ui_primitives::dialog::DialogHandle<IdentityDialog>;
    using Form = ui_primitives::form::FormController<IdentityFormField, IdentityFormValues>;

    IdentityDialog(Handle handle, const EditingIdentity& editing, ::ui::Context<IdentityDialog>& cx);

    ::ui::FocusHandle focus_handle(::ui::App&) const { return focus_; }
    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<IdentityDialog>& cx);

    const ::ui::Entity<Form>& form() const { return form_; }

private:
    Handle handle_;
    bool editing_ = false;
    ::ui::Entity<Form> form_;
    ::ui::FocusHandle focus_;
};

}  // namespace quorvane::screens::app::keychain
