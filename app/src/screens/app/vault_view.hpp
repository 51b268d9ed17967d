#pragma once
// The vault page, the content of the main shell's fixed "Vault" tab: a sidebar of the vault's four sections (hosts
// and groups, known hosts, keychain, snippets) on the left, the selected section's list on the right. A section
// whose items have open sync conflicts carries their count. Wider than 650 px the sidebar shows labels and a footer
// with the product name and version; at 650 px and below only icons.
//
//     auto vault = app.make_entity<VaultView>([](ui::Context<VaultView>& cx) { return VaultView(cx); });
//     ... .child(ui::view(vault))
//
// The shell builds one per shell. The sections list the open vault's items (`VaultItems`, `VaultConflicts`) and read
// the preferences; without an open vault they list nothing. UI thread only.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "quorvane/services/vault/types.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/any_view.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_framework/window/window.hpp"

namespace quorvane::screens::app {

using services::vault::types::VaultItemKind;

class VaultView;

// One section of the sidebar: its name, icon, the item kinds it lists (and whose conflicts its badge counts) and
// the builder of its list, a new entity each time.
struct VaultTab {
    std::string_view label;
    std::string_view icon;
    std::span<const VaultItemKind> kinds;
    ui::AnyView (*build)(ui::Context<VaultView>& cx, std::size_t index);
};

// The sections in sidebar order: "Hosts", "Known hosts", "Keychain", "Snippets".
extern const std::array<VaultTab, 4> kVaultTabs;

// At this viewport width and below the sidebar shows icons only.
inline constexpr float kVaultNarrowWidth = 650;
inline constexpr std::string_view kVaultProductName = "Quorvane";

// The number of open conflicts whose kind is one of `tab`'s (the preferences item belongs to no section).
std::size_t section_conflict_count(ui::App& app, const VaultTab& tab);
// "v" followed by the build's version.
std::string vault_version_text();

// Element ids the page draws under, for the shell and for tests: the sidebar, its footer, the tab button i is keyed
// ("sidebar-tab", i) and its badge ("sidebar-tab-badge", i).
inline constexpr const char* kVaultViewId = "vault-view";
inline constexpr const char* kVaultSidebarId = "vault-sidebar";
inline constexpr const char* kVaultSidebarFooterId = "vault-sidebar-footer";

class VaultView {
public:
    // Builds the hosts section's list at once and observes the conflicts (the badges follow every sync pass).
    explicit VaultView(ui::Context<VaultView>& cx);

    ui::AnyElement render(ui::Window& window, ui::Context<VaultView>& cx);

    // Builds the section's list anew (also for the selected one: a click clears its search and state) and selects
    // it. An index outside the table changes nothing.
    void select(std::size_t index, ui::Context<VaultView>& cx);

    std::size_t selected() const { return selected_; }
    const ui::AnyView& section_view() const { return view_; }

private:
    ui::AnyElement sidebar(bool wide, ui::Window& window, ui::Context<VaultView>& cx);

    ui::AnyView view_;
    ui::Subscription conflicts_subscription_;
    std::size_t selected_ = 0;
};

}  // namespace quorvane::screens::app
