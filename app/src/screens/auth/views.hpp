#pragma once
// What the authentication screens draw: the shell with its title bar and router, the three screens, the pieces the
// sign-in and sign-up screens share, and the two dialogs other screens open (unlocking another remembered account
// from the account menu, resetting the password from the account settings). The state they draw lives beside them
// (signin.hpp, signup.hpp, unlock.hpp, password_reset.hpp); these views only read it and wire its buttons.

#include <memory>
#include <optional>

#include "quorvane/components/ui/confirm.hpp"
#include "quorvane/screens/auth/inputs.hpp"
#include "quorvane/screens/auth/password_reset.hpp"
#include "quorvane/screens/auth/route.hpp"
#include "quorvane/screens/auth/signin.hpp"
#include "quorvane/screens/auth/signup.hpp"
#include "quorvane/screens/auth/unlock.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/entity.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/dialog/dialog_anchor.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"

namespace quorvane::screens::auth {

// The themed input every authentication form is made with.
ui::Entity<SingleLineInput> themed_input(ui::App& app);

// The line under the sign-in and sign-up forms: "By continuing, you agree to our terms of service and privacy
// policy.", the two links opening the product site's pages with the desktop's handler.
ui::AnyElement auth_legal_footer(ui::App& app);

// "Back to vault": returns to an unlocked account. Callers show it only while one is unlocked.
ui_primitives::button::Button back_to_vault_button();

// Whether "Back to vault" is shown: the registry exists and holds an unlocked account.
bool has_unlocked_account(ui::App& app);

// The view of the authentication route: the title bar with the product name and version over the router of the
// three screens, whose first route is decided when the shell is built.
class AuthShell {
public:
    static AuthShell create(ui::Context<AuthShell>& cx);
    ui::AnyElement render(ui::Window& window, ui::Context<AuthShell>& cx);

private:
    ui::Entity<ui_primitives::router::Router<AuthRoute>> router_;
    bool window_controls_placed_ = false;
};

class SigninView {
public:
    static SigninView create(ui::Context<SigninView>& cx);
    ui::AnyElement render(ui::Window& window, ui::Context<SigninView>& cx);

private:
    ui::AnyElement credentials_step(ui::Window& window, ui::Context<SigninView>& cx);
    ui::AnyElement code_step(ui::Context<SigninView>& cx);
    ui::AnyElement remembered_accounts(ui::Window& window, ui::Context<SigninView>& cx);

    ui::Entity<SigninScreen> screen_;
    components::ui::Confirm remove_confirmation_;
};

class SignupView {
public:
    static SignupView create(ui::Context<SignupView>& cx);
    ui::AnyElement render(ui::Window& window, ui::Context<SignupView>& cx);

private:
    ui::Entity<SignupScreen> screen_;
};

class UnlockView {
public:
    // An account whose row cannot be read sends the route back to sign-in (the view then draws nothing).
    static UnlockView create(const Uuid& account_id, ui::Context<UnlockView>& cx);
    ui::AnyElement render(ui::Window& window, ui::Context<UnlockView>& cx);

private:
    std::optional<ui::Entity<OfflineUnlock>> unlock_;
};

// The unlock-account dialog's content: another remembered account unlocked offline from inside the signed-in
// window; a success makes it the live account and closes the dialog.
class UnlockAccountDialog {
public:
    UnlockAccountDialog(ui::Entity<OfflineUnlock> unlock,
                        ui_primitives::dialog::DialogHandle<UnlockAccountDialog> handle)
        : unlock_(std::move(unlock)), handle_(std::move(handle)) {}
    ui::FocusHandle focus_handle(ui::App&) const { return focus_; }
    ui::AnyElement render(ui::Window& window, ui::Context<UnlockAccountDialog>& cx);

private:
    ui::Entity<OfflineUnlock> unlock_;
    ui_primitives::dialog::DialogHandle<UnlockAccountDialog> handle_;
    ui::FocusHandle focus_;
};

// What the main shell keeps to open the unlock-account dialog from its account menu. Place it once in the shell's
// tree (it draws nothing while no dialog is open; its panel is 400 px wide), then call `open` with the picked
// account:
//
//     ui::div()...child(unlock_account_dialog_)                      // in the shell's render
//     unlock_account_dialog_.open(account.id, window, app);           // the account menu's click
//
// Each opening builds the content anew (an empty password field); an account whose row cannot be read opens
// nothing and is logged. Copies share the dialog.
class UnlockAccountDialogHost {
public:
    void open(const Uuid& account_id, ui::Window& window, ui::App& app) const;
    operator ui::AnyElement() const;
    const ui_primitives::dialog::DialogHandle<UnlockAccountDialog>& handle() const { return handle_; }

private:
    ui_primitives::dialog::DialogHandle<UnlockAccountDialog> handle_;
    std::shared_ptr<std::optional<Uuid>> pending_ = std::make_shared<std::optional<Uuid>>();
};

// The password reset dialog's content (a reset token and the new password twice; the live account's key material
// is rewritten locally so the vault stays readable).
class PasswordResetDialogView {
public:
    PasswordResetDialogView(ui::Entity<PasswordResetDialog> dialog,
                            ui_primitives::dialog::DialogHandle<PasswordResetDialogView> handle)
        : dialog_(std::move(dialog)), handle_(std::move(handle)) {}
    ui::FocusHandle focus_handle(ui::App&) const { return focus_; }
    ui::AnyElement render(ui::Window& window, ui::Context<PasswordResetDialogView>& cx);

private:
    ui::Entity<PasswordResetDialog> dialog_;
    ui_primitives::dialog::DialogHandle<PasswordResetDialogView> handle_;
    ui::FocusHandle focus_;
};

// What the account settings page keeps to open the reset dialog: placed once in its tree, opened by `open` (each
// opening starts from an empty form).
class PasswordResetDialogHost {
public:
    void open(ui::Window& window, ui::App& app) const;
    operator ui::AnyElement() const;
    const ui_primitives::dialog::DialogHandle<PasswordResetDialogView>& handle() const { return handle_; }

private:
    ui_primitives::dialog::DialogHandle<PasswordResetDialogView> handle_;
};

}  // namespace quorvane::screens::auth
