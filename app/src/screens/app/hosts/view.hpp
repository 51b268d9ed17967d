#pragma once
// The Hosts page: the vault's host groups and hosts as a grid of cards, searched and sorted, with a step into a group
// and back; "Create host", "Create group" and "Terminal"; and the host, group and install-key dialogs it opens.
//
// For the vault view that shows it (a new page each time its "Hosts" entry is chosen):
//
//     auto page = HostsView::create(app, setup, conflicts);   // setup: how the SSH tab of a double-clicked host is
//                                                             // built; conflicts: the hosting view's conflict dialog
//     ui::AnyView(page)
//
// Nothing of a page survives it but what lives in the vault and the preferences (the sort mode).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quorvane/components/ssh/view/ssh_tab_opener.hpp"
#include "quorvane/components/ui/confirm.hpp"
#include "quorvane/screens/app/hosts/host_dialog.hpp"
#include "quorvane/screens/app/hosts/host_group_dialog.hpp"
#include "quorvane/screens/app/hosts/install_ssh_key_dialog.hpp"
#include "quorvane/screens/app/hosts/rows.hpp"
#include "quorvane/screens/app/shared/list_page.hpp"
#include "quorvane/screens/app/shared/vault_collection.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_primitives/input/single_line_input.hpp"

namespace quorvane::screens::app::hosts {

class HostsView {
public:
    // Without `conflicts` (a page shown on its own) a conflicted card keeps its mark but offers no "Resolve".
    static ::ui::Entity<HostsView> create(::ui::App& app, components::ssh::view::SshTerminalSetupSource ssh_setup,
                                          shared::ConflictActions conflicts = {});

    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<HostsView>& cx);

    // The page's operations (its buttons and its cards run them).
    void show_all_hosts(::ui::Context<HostsView>& cx);
    void open_group(const Uuid& id, ::ui::Context<HostsView>& cx);
    void create_host(::ui::Window& window, ::ui::App& app) const;
    void create_group(::ui::Window& window, ::ui::App& app) const;
    void edit_host(const VaultItem<SshHost>& host, ::ui::Window& window, ::ui::App& app) const;
    void edit_group(const VaultItem<SshHostGroup>& group, ::ui::Window& window, ::ui::App& app) const;
    // The install check: a key must exist and the host's endpoint be trusted, else an information toast.
    void install_key(const VaultItem<SshHost>& host, bool host_key_known, ::ui::Window& window, ::ui::App& app) const;
    void delete_host(const HostRow& row, ::ui::Window& window, ::ui::App& app) const;
    void delete_group(const GroupRow& row, ::ui::Window& window, ::ui::App& app) const;
    void open_host(const VaultItem<SshHost>& host, ::ui::App& app) const;

    const std::optional<Uuid>& current_group() const { return *current_group_; }
    const std::optional<Uuid>& dragging_host() const { return *dragging_host_; }
    const ::ui::Entity<ui_primitives::input::SingleLineInput>& search_input() const { return search_input_; }
    const ::ui::Entity<shared::SortSelectState>& sort_select() const { return sort_select_; }
    const shared::PageList& list() const { return list_; }

    struct Parts;
    explicit HostsView(Parts parts);

private:
    // The page's named parts, as `render` puts them together: the dialogs' anchors, the breadcrumb inside a group,
    // the toolbar's buttons and the list of card rows.
    std::vector<::ui::AnyElement> dialog_anchors() const;
    static std::optional<::ui::Div> breadcrumb(const HostsPageRows& page, ::ui::WeakEntity<HostsView> self,
                                               ::ui::App& app);
    static std::vector<::ui::AnyElement> toolbar(::ui::WeakEntity<HostsView> self);
    ::ui::AnyElement card_list(shared::ListKey key, std::shared_ptr<const HostsPageRows> page, float card_width,
                               ::ui::Window& window, ::ui::Context<HostsView>& cx);

    ::ui::AnyElement host_card(const HostRow& row, std::uint64_t position, const HostsPageRows& page, float card_width,
                               ::ui::App& app) const;
    ::ui::AnyElement group_card(const GroupRow& row, std::uint64_t position, ::ui::App& app) const;

    components::ssh::view::SshTerminalSetupSource ssh_setup_;
    shared::ConflictActions conflicts_;
    HostDialog::Handle host_dialog_;
    HostGroupDialog::Handle group_dialog_;
    InstallSshKeyDialog::Handle install_dialog_;
    EditingHostCell editing_host_;
    EditingGroupCell editing_group_;
    EditingHostCell install_target_;
    std::shared_ptr<std::optional<Uuid>> current_group_;
    std::shared_ptr<std::optional<Uuid>> new_host_group_;
    std::shared_ptr<std::optional<Uuid>> dragging_host_;
    shared::HoveredCard hovered_card_;
    components::ui::Confirm delete_confirm_;
    ::ui::Entity<ui_primitives::input::SingleLineInput> search_input_;
    ::ui::Entity<shared::SortSelectState> sort_select_;
    shared::PageList list_{shared::OnRowCountChange::FirstRow};
    std::optional<::ui::Entity<HostsView>> self_;
    std::vector<::ui::Subscription> subscriptions_;
    friend struct Parts;
};

struct HostsView::Parts {
    components::ssh::view::SshTerminalSetupSource ssh_setup;
    shared::ConflictActions conflicts;
    ::ui::Entity<ui_primitives::input::SingleLineInput> search_input;
    ::ui::Entity<shared::SortSelectState> sort_select;
};

}  // namespace quorvane::screens::app::hosts
