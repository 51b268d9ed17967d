#pragma once
// The "Known hosts" page of the vault view: the trusted host keys of the vault as a grid of cards, searched by host
// name, ordered A-Z at every visit (the choice is never stored), each deleted after a confirmation, and "Import
// Local", which reads the user's own known-hosts file and opens the review dialog for the entries the vault lacks.
//
//     auto page = KnownHostsView::create(app, conflicts);   // conflicts: the hosting view's conflict dialog
//     ... .child(ui::view(page))
//
// The vault view builds a new page each time its tab is opened, so search text, order and scroll position start
// fresh. A sync that only adds or removes cards keeps the scroll position. UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/components/ui/confirm.hpp"
#include "quorvane/screens/app/known_hosts/config_import_dialog.hpp"
#include "quorvane/screens/app/known_hosts/import_dialog.hpp"
#include "quorvane/screens/app/shared/collection.hpp"
#include "quorvane/screens/app/shared/conflicts.hpp"
#include "quorvane/screens/app/shared/list_page.hpp"
#include "quorvane/screens/app/shared/vault_collection.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_primitives/input/single_line_input.hpp"

namespace quorvane::screens::app::known_hosts {

using shared::SortMode;

// The mode each new page starts with; the page neither reads nor stores a sort setting.
inline constexpr SortMode kInitialSortMode = SortMode::AlphabeticalAsc;

inline constexpr std::string_view kSearchPlaceholder = "Search known hosts\u2026";
inline constexpr std::string_view kImportButtonLabel = "Import Local";
inline constexpr std::string_view kEmptyIcon = "archive-bookmark";
inline constexpr std::string_view kEmptyTitle = "No known hosts...";
inline constexpr std::string_view kEmptyText =
    "Known hosts are added when you connect to a new server and accept its fingerprint.";
inline constexpr std::string_view kNoMatchTitle = "No known hosts match";
inline constexpr std::string_view kNoMatchText = "Try a different search to find a known host.";

// One card.
struct KnownHostRow {
    std::string hostname;
    std::string title;     // "{host}:{port}"
    std::string subtitle;  // "{key type} — {fingerprint}"
    std::optional<shared::VaultConflict> conflict;
    shared::Uuid id;
    std::uint16_t port = 0;
};

// The rows in display order: the query is the search text lower-cased (not trimmed), and a row stays when its
// lower-cased host name contains it (port, key type and fingerprint are not searched); then ordered by `mode`.
std::vector<KnownHostRow> known_host_rows(ui::App& app, std::string_view search_text, SortMode mode);

// Element ids: the page, its "Import Local" and "Import SSH config" buttons; each card's id is its item id.
inline constexpr const char* kKnownHostsViewId = "known-hosts-view";
inline constexpr const char* kImportButtonId = "known-hosts-import";
inline constexpr const char* kImportConfigButtonId = "known-hosts-import-config";
inline constexpr std::string_view kImportConfigButtonLabel = "Import SSH config";

class KnownHostsView {
public:
    // A new page: empty search, A-Z, no dialog open; it follows every change of the vault's items and conflicts.
    static ::ui::Entity<KnownHostsView> create(::ui::App& app, shared::ConflictActions conflicts = {});
    KnownHostsView(::ui::Context<KnownHostsView>& cx, shared::ConflictActions conflicts);

    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<KnownHostsView>& cx);

    // "Import Local": reads and parses the user's file off the UI thread; says by a toast why there is nothing to
    // review, else puts the new entries up for the review dialog and opens it (replacing one still open).
    void import_local_known_hosts(::ui::Window& window, ::ui::App& app);
    // "Import SSH config": reads ~/.ssh/config, its Includes and the key files it names off the UI thread; says by a
    // toast when it cannot be read or names no host, else opens its review dialog.
    void import_ssh_config(::ui::Window& window, ::ui::App& app);

    const ::ui::Entity<ui_primitives::input::SingleLineInput>& search_input() const { return search_input_; }
    const ::ui::Entity<shared::SortSelectState>& sort_select() const { return sort_select_; }
    const ImportDialogHandle& import_dialog() const { return import_dialog_; }
    const ConfigImportDialogHandle& config_import_dialog() const { return config_dialog_; }
    const components::ui::Confirm& delete_confirm() const { return delete_confirm_; }
    const shared::PageList& list() const { return list_; }

private:
    // What every card shares with the page.
    struct CardEnv {
        ::ui::WeakEntity<KnownHostsView> self;
        shared::HoveredCard hovered;
        components::ui::Confirm confirm;
        shared::ConflictActions conflicts;
    };
    static ::ui::AnyElement card(const KnownHostRow& row, std::uint64_t position, const CardEnv& env, ::ui::App& app);

    ::ui::Entity<ui_primitives::input::SingleLineInput> search_input_;
    ::ui::Entity<shared::SortSelectState> sort_select_;
    components::ui::Confirm delete_confirm_;
    shared::ConflictActions conflicts_;
    ImportDialogHandle import_dialog_;
    PendingImport pending_import_;
    std::shared_ptr<bool> import_running_;  // set while an import reads its file
    ConfigImportDialogHandle config_dialog_;
    PendingConfigImport pending_config_;
    shared::HoveredCard hovered_card_;
    shared::PageList list_;
    std::vector<::ui::Subscription> subscriptions_;
};

}  // namespace quorvane::screens::app::known_hosts
