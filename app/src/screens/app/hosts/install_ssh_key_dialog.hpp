#pragma once
// The dialog that appends one of the vault's public keys to a saved host's ~/.ssh/authorized_keys. It connects with
// the host's own saved login, so the work blocks for up to the install's time limit: it runs on the background
// executor over copies of the vault lists taken at the submit, and its outcome comes back to the UI thread as a
// toast (and, for a failure, the form error). While it runs the dialog cannot be closed. When the server refuses the
// host's own login, the dialog asks for the account's password for the next attempt; the password is used once and
// kept nowhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/components/ssh/session/public_key_install.hpp"
#include "quorvane/services/vault/types.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"
#include "ui_primitives/input/single_line_input.hpp"
#include "ui_primitives/select/select_state.hpp"

namespace quorvane::screens::app::hosts {

using quorvane_core::Uuid;

struct InstallableKeyOption {
    std::string label;        // the key's name
    std::string fingerprint;  // as stored
    Uuid key_id;

    bool operator==(const InstallableKeyOption&) const = default;
};

// One option per key of the vault, in stored order, whether or not it carries a public key.
std::vector<InstallableKeyOption> installable_key_options(
    const std::vector<services::vault::types::VaultItem<services::vault::types::SshKey>>& keys);
// The option selected when the dialog opens: the key the host logs in with (directly or through its profile) when
// it is among the options, else the first option; none without options.
std::optional<Uuid> initial_install_key(
    const services::vault::types::SshHost& host,
    const std::vector<services::vault::types::VaultItem<services::vault::types::SshIdentity>>& identities,
    const std::vector<InstallableKeyOption>& options);
// The line under the select: the fingerprint trimmed, or "Fingerprint unavailable" when nothing is left.
std::string fingerprint_line(std::string_view fingerprint);

inline constexpr std::string_view kSelectKeyError = "Select a public key to install.";

// The panel width the page's anchor gives the dialog.
inline constexpr float kInstallSshKeyDialogWidth = 420;

class InstallSshKeyDialog {
public:
    using Handle = ui_primitives::dialog::DialogHandle<InstallSshKeyDialog>;

    // A new dialog for `host` over the vault's current keys and identities.
    static ui::Entity<InstallSshKeyDialog> create(
        ui::App& app, services::vault::types::VaultItem<services::vault::types::SshHost> host, Handle dialog);

    // "Install Key": starts the install unless one runs; without a selected key only sets the form error.
    void submit(ui::Context<InstallSshKeyDialog>& cx);

    // The outcome task's step on the UI thread: the dialog can be closed again; a success shows its toast and
    // closes the dialog, a failure shows its message on the form and in an error toast and keeps it open.
    void finish_install(const quorvane_core::Result<components::ssh::session::InstallPublicKeyStatus>& outcome,
                        const Handle& dialog, ui::Context<InstallSshKeyDialog>& cx);

    bool installing() const { return installing_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::vector<InstallableKeyOption>& key_options() const { return key_options_; }
    const ui::Entity<ui_primitives::select::SelectState<Uuid>>& key_select() const { return key_select_; }
    const ui::Entity<ui_primitives::input::SingleLineInput>& passphrase_input() const { return passphrase_input_; }

    // Shown once the host's own login was refused: the account's password for the next attempt, emptied as it starts.
    const std::optional<ui::Entity<ui_primitives::input::SingleLineInput>>& account_password_input() const {
        return account_password_input_;
    }
    bool password_asked() const { return password_asked_; }

    ui::FocusHandle focus_handle(ui::App&) const { return focus_handle_; }
    ui::AnyElement render(ui::Window& window, ui::Context<InstallSshKeyDialog>& cx);

    InstallSshKeyDialog(services::vault::types::VaultItem<services::vault::types::SshHost> host,
                        std::vector<InstallableKeyOption> options,
                        ui::Entity<ui_primitives::select::SelectState<Uuid>> key_select,
                        ui::Entity<ui_primitives::input::SingleLineInput> passphrase_input, Handle dialog);

private:
    services::vault::types::VaultItem<services::vault::types::SshHost> host_;
    std::vector<InstallableKeyOption> key_options_;
    std::optional<std::string> error_;
    bool installing_ = false;
    ui::FocusHandle focus_handle_;
    Handle dialog_;
    ui::Entity<ui_primitives::select::SelectState<Uuid>> key_select_;
    ui::Entity<ui_primitives::input::SingleLineInput> passphrase_input_;
    std::optional<ui::Entity<ui_primitives::input::SingleLineInput>> account_password_input_;
    bool password_asked_ = false;
};

}  // namespace quorvane::screens::app::hosts
