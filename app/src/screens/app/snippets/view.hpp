#pragma once
// The "Snippets" page of the vault view: the vault's snippets as a grid of cards, searched over name and text,
// ordered by the sort mode kept in the preferences ("snippets.sortMode", saved at every pick), created with "New
// snippet", edited and deleted (after a confirmation) from each card.
//
//     auto page = SnippetsView::create(app, conflicts);   // conflicts: the hosting view's conflict dialog
//     ... .child(ui::view(page))
//
// The vault view builds a new page each time its tab is opened, so search text and scroll position start fresh. A
// sync that only adds or removes cards keeps the scroll position. UI thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/components/ui/confirm.hpp"
#include "quorvane/screens/app/shared/collection.hpp"
#include "quorvane/screens/app/shared/conflicts.hpp"
#include "quorvane/screens/app/shared/list_page.hpp"
#include "quorvane/screens/app/shared/vault_collection.hpp"
#include "quorvane/screens/app/snippets/snippet_dialog.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_primitives/input/single_line_input.hpp"

namespace quorvane::screens::app::snippets {

using shared::SortMode;

inline constexpr std::string_view kSearchPlaceholder = "Search snippets\u2026";
inline constexpr std::string_view kNewSnippetLabel = "New snippet";
inline constexpr std::string_view kEditTooltip = "Edit";
inline constexpr std::string_view kEmptyIcon = "brackets-curly";
inline constexpr std::string_view kEmptyTitle = "No snippets yet...";
inline constexpr std::string_view kEmptyText = "Save reusable terminal commands and notes in your vault.";
inline constexpr std::string_view kNoMatchTitle = "No snippets match";
inline constexpr std::string_view kNoMatchText = "Try a different search to find a snippet.";

// One card.
struct SnippetRow {
    std::string name;
    std::string text;     // as stored
    std::string preview;  // see snippet_preview
    std::optional<shared::VaultConflict> conflict;
    shared::Uuid id;
};

// The card's one-line subtitle: the text trimmed of white space at both ends, then every line feed replaced by one
// space; carriage returns and everything else stay.
std::string snippet_preview(std::string_view text);

// The rows in display order: the query is the search text lower-cased (not trimmed), and a row stays when its name
// and text, joined by one space and lower-cased, contain it; then ordered by `mode`.
std::vector<SnippetRow> snippet_rows(ui::App& app, std::string_view search_text, SortMode mode);

// Element ids: the page and its "New snippet" button; each card's id is its item id, its edit button is keyed
// (card id, "edit").
inline constexpr const char* kSnippetsViewId = "snippets-view";
inline constexpr const char* kNewSnippetId = "snippets-new";

class SnippetsView {
public:
    // A new page: empty search, the stored sort mode, no dialog open; it follows every change of the vault's items
    // and conflicts.
    static ui::Entity<SnippetsView> create(ui::App& app, shared::ConflictActions conflicts = {});
    SnippetsView(ui::Context<SnippetsView>& cx, shared::ConflictActions conflicts);

    ui::AnyElement render(ui::Window& window, ui::Context<SnippetsView>& cx);

    // Opens the dialog to create a snippet (`snippet` none) or to edit `snippet`.
    void open_dialog(std::optional<services::vault::types::VaultItem<services::vault::types::Snippet>> snippet,
                     ui::Window& window, ui::App& app) const;

    const ui::Entity<ui_primitives::input::SingleLineInput>& search_input() const { return search_input_; }
    const ui::Entity<shared::SortSelectState>& sort_select() const { return sort_select_; }
    const SnippetDialog::Handle& snippet_dialog() const { return snippet_dialog_; }
    const EditingSnippetCell& editing_snippet() const { return editing_snippet_; }
    const components::ui::Confirm& delete_confirm() const { return delete_confirm_; }
    const shared::PageList& list() const { return list_; }

private:
    // What every card shares with the page.
    struct CardEnv {
        ui::WeakEntity<SnippetsView> self;
        shared::HoveredCard hovered;
        components::ui::Confirm confirm;
        shared::ConflictActions conflicts;
    };
    static ui::AnyElement card(const SnippetRow& row, std::uint64_t position, const CardEnv& env, ui::App& app);

    ui::Entity<ui_primitives::input::SingleLineInput> search_input_;
    ui::Entity<shared::SortSelectState> sort_select_;
    components::ui::Confirm delete_confirm_;
    shared::ConflictActions conflicts_;
    SnippetDialog::Handle snippet_dialog_;
    EditingSnippetCell editing_snippet_;
    shared::HoveredCard hovered_card_;
    shared::PageList list_;
    std::vector<ui::Subscription> subscriptions_;
};

}  // namespace quorvane::screens::app::snippets
