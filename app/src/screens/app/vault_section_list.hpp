#pragma once
// The list of one vault section until each section's own page takes its place: the items of the section's kinds
// (with a card for each conflicted item missing locally) as name cards in the card grid, those whose name holds the
// search text (any letter case), ordered by the section's sort mode, each with a delete action that asks first, and a
// conflicted card with the conflict mark and "Resolve". The four sort modes are buttons above the list; the hosts,
// keychain and snippets sections start from, and save into, their preferences record. Built anew on every click of its
// sidebar tab.

#include <cstddef>
#include <span>

#include "quorvane/components/ui/confirm.hpp"
#include "quorvane/screens/app/conflict_dialog.hpp"
#include "quorvane/screens/app/shared/collection.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_primitives/input/single_line_input.hpp"

namespace quorvane::screens::app {

// Ids: the sort buttons are keyed ("vault-sort", mode value); each card's id is its item id, its Resolve button
// ("conflict-resolve", position in the list).
class VaultSectionList {
public:
    VaultSectionList(ui::Context<VaultSectionList>& cx, std::span<const shared::VaultItemKind> kinds,
                     std::optional<shared::SortedPage> saved_as);

    ui::AnyElement render(ui::Window& window, ui::Context<VaultSectionList>& cx);

    // Shows the list in `mode` and, for a section that keeps its mode, saves it.
    void set_sort_mode(shared::SortMode mode, ui::Context<VaultSectionList>& cx);
    shared::SortMode sort_mode() const { return sort_mode_; }
    const ConflictDialogState& conflicts() const { return conflicts_; }
    const components::ui::Confirm& confirm() const { return confirm_; }
    const ui::Entity<ui_primitives::input::SingleLineInput>& search() const { return search_; }

private:
    std::span<const shared::VaultItemKind> kinds_;
    std::optional<shared::SortedPage> saved_as_;
    shared::SortMode sort_mode_;
    ConflictDialogState conflicts_;
    components::ui::Confirm confirm_;
    ui::Entity<ui_primitives::input::SingleLineInput> search_;
    ui::Subscription items_subscription_;
    ui::Subscription conflicts_subscription_;
};

// The search field's placeholder of the section whose first kind is `kind` ("Search hosts…", ...).
std::string_view search_placeholder(shared::VaultItemKind kind);

// The mode a section starts in: its saved one, "A-Z" for a section that keeps none.
shared::SortMode initial_sort_mode(ui::App& app, std::optional<shared::SortedPage> saved_as);

}  // namespace quorvane::screens::app
