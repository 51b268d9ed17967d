#pragma once
// The drawn frame every vault list page renders itself into: a search row (the page's search field with the
// magnifier over its left padding), a toolbar row (the page's own buttons on the left, the compact "Sorting mode"
// select at the right end), then either the page's content or the centred panel that says why there is nothing to
// show. Also the sort select's state, the mark of a conflicted card, and the hook through which the
// view hosting a page lends it the vault conflict dialog (that dialog lives above the pages).
//
//     shared::render_vault_collection({.search = ..., .sort = ..., .actions = {...}, .content = list, ...}, w, app)

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/screens/app/shared/collection.hpp"
#include "quorvane/screens/app/shared/conflicts.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/input/single_line_input.hpp"
#include "ui_primitives/select/select_state.hpp"

namespace quorvane::screens::app::shared {

using SortSelectState = ui_primitives::select::SelectState<SortMode>;

// The "Sorting mode" select's state: the heading "Sorting mode", then the four modes in value order, each with its
// icon (in the theme's muted colour at every draw) and label, preset to `mode`. `on_change` runs on every pick, also
// of the mode already shown.
SortSelectState sort_select_state(SortMode mode, SortSelectState::ChangeListener on_change = {});

// The conflict dialog as the hosting view lends it to a page: its anchor (placed once in the page's tree) and the
// "Resolve" button of a conflicted card, keyed by the card's position. Without it (a page shown on its own) a
// conflicted card keeps its mark but offers no way to resolve.
struct ConflictActions {
    std::function<::ui::AnyElement()> anchor;
    std::function<::ui::AnyElement(VaultConflict conflict, std::uint64_t key)> resolve_button;
};

// The mark that follows a conflicted card's title: "alert-triangle" in the theme's yellow.
::ui::AnyElement vault_conflict_icon();

// A page's search field: the application's input with `placeholder` and room on its left for the magnifier the
// frame draws over it.
ui_primitives::input::SingleLineInput collection_search_input(::ui::Context<ui_primitives::input::SingleLineInput>& cx,
                                                              std::string placeholder);

// A toolbar action of a page: a primary keyed button with `icon` before `label`, the height of the search field.
// The caller adds its click handler.
ui_primitives::button::Button collection_action(const char* id, std::string_view icon, std::string_view label);

// Element ids of the frame, for tests and the pictures of the pages.
inline constexpr const char* kCollectionId = "vault-collection";
inline constexpr const char* kCollectionSearchId = "vault-collection-search";
inline constexpr const char* kCollectionToolbarId = "vault-collection-toolbar";
inline constexpr const char* kCollectionSortId = "vault-collection-sort";
inline constexpr const char* kCollectionEmptyId = "vault-collection-empty";

struct VaultCollection {
    ::ui::AnyElement search;  // the page's search input
    ::ui::Entity<SortSelectState> sort;
    std::vector<::ui::AnyElement> actions;  // the toolbar's left part, in order
    CollectionState empty_state;            // no rows, no query
    std::optional<CollectionState> search_state = std::nullopt;
    std::optional<CollectionState> override_state = std::nullopt;  // takes the place of both (hosts inside a group)
    bool no_rows = false;
    bool has_query = false;
    ::ui::AnyElement content;             // shown while there are rows
    bool content_scrolls_itself = false;  // else it is wrapped in a scrolling container
};
::ui::AnyElement render_vault_collection(VaultCollection collection, ::ui::Window& window, ::ui::App& app);

}  // namespace quorvane::screens::app::shared
