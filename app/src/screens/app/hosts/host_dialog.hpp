#pragma once
// The dialog that creates or edits an SSH host: name, address and port, an optional group, how the host logs in
// (a saved profile, a username with a password, a username with a saved key, or a username with the SSH agent's
// keys), the jump host its connection goes through, whether the agent is forwarded, and its forwarding rules. Its
// selects are built from the vault as it is when the dialog opens. It saves one host item; a vault write that fails
// keeps the dialog open with the error on its form (and in the log).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/screens/app/hosts/host_form.hpp"
#include "quorvane/screens/app/keychain/key_option.hpp"
#include "quorvane/services/vault/types.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/shared_cell.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"
#include "ui_primitives/form/form_controller.hpp"
#include "ui_primitives/select/select_state.hpp"

namespace quorvane::screens::app::hosts {

enum class HostFormField : std::uint8_t {
    Name,
    Address,
    Port,
    Group,
    AuthMode,
    Identity,
    Username,
    Password,
    Key,
    JumpHost,
    AgentForwarding,
    ForwardDraft,
};
std::string_view name_of(HostFormField field);
using HostForm = ui_primitives::form::FormController<HostFormField, HostFormValues>;

// The authentication select's value names itself by its text form.
inline std::string display_text(HostAuthMode mode) { return std::string(to_text(mode)); }

// An entry of the group select: a group, or "No group" without an id (its text is empty).
struct GroupOption {
    std::string name;
    std::optional<quorvane_core::Uuid> id;
    bool operator==(const GroupOption&) const = default;
};
std::string display_text(const GroupOption& option);
// An entry of the jump host select: another host, or "No jump host" without an id. Only hosts whose own chain does not
// pass through the edited host are offered.
using JumpHostOption = GroupOption;

struct IdentityOption {
    std::string name;
    quorvane_core::Uuid id;
    bool operator==(const IdentityOption&) const = default;
};
std::string display_text(const IdentityOption& option);

// The host being edited, or none to create one; the page writes it, the dialog only reads it.
using EditingHostCell =
    ::ui::SharedCell<std::optional<services::vault::types::VaultItem<services::vault::types::SshHost>>>;

// Saves the host as one upsert (a new item without `id`). A failed write is logged as "failed to save host: {}" and
// returned.
quorvane_core::Result<void> save_host(::ui::App& app, const std::optional<quorvane_core::Uuid>& id,
                                      const services::vault::types::SshHost& host);

// The panel width the page's anchor gives the dialog.
inline constexpr float kHostDialogWidth = 375;

class HostDialog {
public:
    using Handle = ui_primitives::dialog::DialogHandle<HostDialog>;

    // A new dialog; `preset_group` is the group "Create host" was clicked in (an edited host's own group wins).
    static ::ui::Entity<HostDialog> create(::ui::App& app, Handle dialog, EditingHostCell editing,
                                           std::optional<quorvane_core::Uuid> preset_group);

    const ::ui::Entity<HostForm>& form() const { return form_; }
    bool editing() const;
    const ::ui::Entity<ui_primitives::select::SelectState<HostAuthMode>>& auth_select() const { return auth_; }
    const ::ui::Entity<ui_primitives::select::SelectState<GroupOption>>& group_select() const { return group_; }
    const ::ui::Entity<ui_primitives::select::SelectState<keychain::KeyOption>>& key_select() const { return key_; }
    const ::ui::Entity<ui_primitives::select::SelectState<JumpHostOption>>& jump_host_select() const {
        return jump_host_;
    }
    // Moves the typed rule into the host's rules (the draft's error shown under it when it does not read).
    static void add_forward_draft(HostForm& form, ::ui::Context<HostForm>& cx);

    ::ui::FocusHandle focus_handle(::ui::App&) const { return focus_handle_; }
    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<HostDialog>& cx);

    struct Parts {
        Handle dialog;
        EditingHostCell editing;
        ::ui::Entity<HostForm> form;
        ::ui::Entity<ui_primitives::select::SelectState<GroupOption>> group;
        ::ui::Entity<ui_primitives::select::SelectState<HostAuthMode>> auth;
        ::ui::Entity<ui_primitives::select::SelectState<IdentityOption>> identity;
        ::ui::Entity<ui_primitives::select::SelectState<keychain::KeyOption>> key;
        ::ui::Entity<ui_primitives::select::SelectState<JumpHostOption>> jump_host;
    };
    explicit HostDialog(Parts parts);

private:
    Handle dialog_;
    EditingHostCell editing_;
    ::ui::Entity<HostForm> form_;
    ::ui::Entity<ui_primitives::select::SelectState<GroupOption>> group_;
    ::ui::Entity<ui_primitives::select::SelectState<HostAuthMode>> auth_;
    ::ui::Entity<ui_primitives::select::SelectState<IdentityOption>> identity_;
    ::ui::Entity<ui_primitives::select::SelectState<keychain::KeyOption>> key_;
    ::ui::Entity<ui_primitives::select::SelectState<JumpHostOption>> jump_host_;
    ::ui::FocusHandle focus_handle_;

    ::ui::AnyElement render_forwarding(const HostForm& form, ::ui::Context<HostDialog>& cx);
};

}  // namespace quorvane::screens::app::hosts
