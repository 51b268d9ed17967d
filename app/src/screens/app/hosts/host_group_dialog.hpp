#pragma once
// The dialog that creates or edits a host group: a name and an optional colour from a row of swatches. It saves one
// group item; a vault write that fails keeps the dialog open with the error on the form (and in the log).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/services/vault/types.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/shared_cell.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"
#include "ui_primitives/form/form_controller.hpp"
#include "ui_primitives/input/single_line_input.hpp"

namespace quorvane::screens::app::hosts {

enum class HostGroupFormField : std::uint8_t { Name };
std::string_view name_of(HostGroupFormField field);

struct HostGroupFormValues {
    std::string name;
};
using HostGroupForm = ui_primitives::form::FormController<HostGroupFormField, HostGroupFormValues>;

// The group being edited, or none to create one; the page writes it, the dialog only reads it.
using EditingGroupCell =
    ::ui::SharedCell<std::optional<services::vault::types::VaultItem<services::vault::types::SshHostGroup>>>;

// Saves the group (name trimmed) as one upsert: a new item without `id`. A failed write is logged as "failed to save
// group: {}" and returned.
quorvane_core::Result<void> save_group(::ui::App& app, const std::optional<quorvane_core::Uuid>& id,
                                       std::string_view name,
                                       const std::optional<services::vault::types::HostGroupColor>& colour);

// The panel width the page's anchor gives the dialog: the name field and the row of colour swatches.
inline constexpr float kHostGroupDialogWidth = 375;

class HostGroupDialog {
public:
    using Handle = ui_primitives::dialog::DialogHandle<HostGroupDialog>;
    using ColourCell = std::shared_ptr<std::optional<services::vault::types::HostGroupColor>>;

    static ::ui::Entity<HostGroupDialog> create(::ui::App& app, Handle dialog, EditingGroupCell editing);

    const ::ui::Entity<HostGroupForm>& form() const { return form_; }
    const std::optional<services::vault::types::HostGroupColor>& colour() const { return *colour_; }
    bool editing() const;

    ::ui::FocusHandle focus_handle(::ui::App&) const { return focus_handle_; }
    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<HostGroupDialog>& cx);

    HostGroupDialog(Handle dialog, EditingGroupCell editing, ColourCell colour, ::ui::Entity<HostGroupForm> form);

private:
    Handle dialog_;
    EditingGroupCell editing_;
    ColourCell colour_;
    ::ui::Entity<HostGroupForm> form_;
    ::ui::FocusHandle focus_handle_;
};

}  // namespace quorvane::screens::app::hosts
