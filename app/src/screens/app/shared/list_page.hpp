#pragma once
// What every vault list page (hosts, keychain, known hosts, snippets) does the same way on top of its rows: the
// search query, the cut of a page's cards into rows of an equal-column grid, when the page's virtual list starts
// over, and which card the pointer is on.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane/services/app_settings/app_settings.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/list.hpp"
#include "ui_framework/shared_cell.hpp"

namespace quorvane::screens::app::shared {

// The page's query: the search text fully lower-cased and never trimmed, so a lone space is a query (it matches
// every joined search text) and "PROD" finds "prod".
std::string search_query(std::string_view search_text);
// Whether a row whose search text is `text` stays for `query` (as search_query gives it): the lower-cased text
// holds the query as one contiguous run; the empty query keeps every row.
bool search_matches(std::string_view query, std::string_view text);

// Consecutive runs of at most `columns` items out of `count`, one per grid row; the last may be shorter.
std::vector<std::pair<std::size_t, std::size_t>> grid_row_ranges(std::size_t count, int columns);
// One grid row of cards: `columns` equal columns with 0.5 rem gaps across the full width. A row shorter than the
// grid keeps its cards in the first columns at a column's width (a lone card does not stretch over the row).
::ui::Div card_grid_row(int columns, std::vector<::ui::AnyElement> cards);

// The parameters a page's list was last built for; a change of any of them starts the list over at its top.
// `location` is the open group on the hosts page and empty elsewhere.
struct ListKey {
    std::string query;
    int columns = 1;
    std::optional<quorvane_core::Uuid> location;
    services::app_settings::SortMode sort_mode = services::app_settings::SortMode::NewToOld;

    bool operator==(const ListKey&) const = default;
};

// What a change in the number of rows does when the key is the same: the hosts and keychain pages go back to
// their first row, the known-hosts and snippets pages keep the scroll position.
enum class OnRowCountChange : unsigned char { FirstRow, KeepPosition };

// The scroll state of a page's card list and the key it was built for. Rows have no stable identity across
// renders (they are rebuilt from the vault each time), so only the cases above move the list.
class PageList {
public:
    explicit PageList(OnRowCountChange on_count_change);

    // Brings the list in line with this render's key and number of rows and returns the state to draw with.
    ::ui::ListState& sync(const ListKey& key, std::size_t rows);
    const ::ui::ListState& state() const { return state_; }
    const std::optional<ListKey>& key() const { return key_; }

    // The list of every page: top-aligned, rows within 64 px beyond the visible area laid out too.
    static ::ui::ListState new_state(std::size_t rows);

private:
    ::ui::ListState state_;
    std::optional<ListKey> key_;
    OnRowCountChange on_count_change_;
};

// The card under the pointer, shared by a page's cards so that at most one shows its actions.
using HoveredCard = ::ui::SharedCell<std::optional<quorvane_core::Uuid>>;
// A card's hover change: entering takes the cell unless it already holds this card, leaving clears it only when it
// holds this card (a late leave of the previous card keeps the new one). True when the cell changed, that is when
// the page has to render again.
bool update_hovered_card(HoveredCard& cell, const quorvane_core::Uuid& card, bool hovered);
bool is_hovered_card(const HoveredCard& cell, const quorvane_core::Uuid& card);

}  // namespace quorvane::screens::app::shared
