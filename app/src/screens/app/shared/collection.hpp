#pragma once
// The ordering vocabulary and the state choice every vault list page shares, without drawing: the four sort modes
// with their labels and icons, the one ordering rule, the number of card columns for a window width, which empty
// panel a page shows, and saving a page's chosen mode into the preferences.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/services/app_settings/app_settings.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::app::shared {

using services::app_settings::SortMode;

struct SortModeOption {
    SortMode mode;
    std::string_view label;
    std::string_view icon;
};
// In value order, as the "Sorting mode" select lists them.
inline constexpr std::array<SortModeOption, 4> kSortModeOptions = {{
    {SortMode::NewToOld, "Newest to oldest", "sort-ascending"},
    {SortMode::OldToNew, "Oldest to newest", "sort-descending"},
    {SortMode::AlphabeticalAsc, "A-Z", "string-starts-with"},
    {SortMode::AlphabeticalDesc, "Z-A", "string-ends-with"},
}};
inline constexpr std::string_view kSortSelectLabel = "Sorting mode";
const SortModeOption& sort_mode_option(SortMode mode);

// Orders `rows` in place, stably (equal rows keep their order): by item id for the two time orders (UUIDs compare as
// their 16 bytes, unsigned, so version-7 ids give creation order), by the name text for the two alphabetical ones,
// compared byte by byte with no case folding ("B" < "a" < "b"; a prefix comes first).
template <typename Rows, typename IdOf, typename NameOf>
void sort_rows(Rows& rows, SortMode mode, IdOf id_of, NameOf name_of) {
    using Row = typename Rows::value_type;
    const auto by_name = [&](const Row& a, const Row& b) {
        return std::string_view(name_of(a)) < std::string_view(name_of(b));
    };
    switch (mode) {
        case SortMode::NewToOld:
            std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return id_of(b) < id_of(a); });
            break;
        case SortMode::OldToNew:
            std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return id_of(a) < id_of(b); });
            break;
        case SortMode::AlphabeticalAsc:
            std::stable_sort(rows.begin(), rows.end(), by_name);
            break;
        case SortMode::AlphabeticalDesc:
            std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return by_name(b, a); });
            break;
    }
}

// Cards per grid row: floor(width / 320), kept within 1..6.
int grid_columns(float viewport_width);

// The texts of one empty-state panel.
struct CollectionState {
    std::string icon;
    std::string title;
    std::string description;

    bool operator==(const CollectionState&) const = default;
};
// The panel a page with nothing to show draws: the override when there is one, else the no-match panel while a
// query is active and the page gave one, else the empty panel.
const CollectionState& chosen_collection_state(const CollectionState& empty_state,
                                               const std::optional<CollectionState>& search_state,
                                               const std::optional<CollectionState>& override_state, bool has_query);

// The pages whose sort mode is kept in the preferences (the known-hosts page keeps none).
enum class SortedPage : std::uint8_t { Hosts, Keychain, Snippets };

// Sets the page's "sortMode" in a copy of the installed preferences and saves it. A failed save is logged at error
// level as "failed to save sort mode: {error}"; the page goes on showing the chosen mode.
void save_sort_mode(ui::App& app, SortedPage page, SortMode mode);

}  // namespace quorvane::screens::app::shared
