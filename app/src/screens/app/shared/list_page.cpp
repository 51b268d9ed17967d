/*
 * Holds the parts of a list page that do not depend on what its cards show. Search text is
 * lower-cased into a query, rows are filtered with it, and the remaining cards are cut into index
 * ranges, each drawn as one grid row. PageList::sync compares a render's key and row count with
 * the previous ones and decides whether the scroll position survives, so it has to run before the
 * state is drawn.
 */
#include "quorvane/screens/app/shared/list_page.hpp"

#include <algorithm>

#include "quorvane_core/lib/text.hpp"

namespace quorvane::screens::app::shared {

namespace {
constexpr float kOverdrawPx = 64.0f;
}  // namespace

std::string search_query(std::string_view search_text) { return quorvane_core::to_lower_full(search_text); }

bool search_matches(std::string_view query, std::string_view text) {
    // Only the text is lower-cased below, so a query holding capitals would find nothing; it must
    // come from search_query.
    if (query.empty()) return true;
    return quorvane_core::to_lower_full(text).find(query) != std::string::npos;
}

std::vector<std::pair<std::size_t, std::size_t>> grid_row_ranges(std::size_t count, int columns) {
    // At least one column, so a zero or negative value neither divides by zero nor stops the loop
    // from advancing. Seven items in 3 columns reserve (7 + 2) / 3 = 3 ranges: 0-3, 3-6 and 6-7,
    // ends excluded.
    const auto step = static_cast<std::size_t>(std::max(columns, 1));
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    ranges.reserve((count + step - 1) / step);
    for (std::size_t start = 0; start < count; start += step) {
        ranges.emplace_back(start, std::min(start + step, count));
    }
    return ranges;
}

::ui::Div card_grid_row(int columns, std::vector<::ui::AnyElement> cards) {
    ::ui::Div row = ::ui::div().w_full().grid_cols(static_cast<unsigned>(std::max(columns, 1))).gap(::ui::rems(0.5f));
    for (::ui::AnyElement& card : cards) {
        row.child(std::move(card));
    }
    return row;
}

PageList::PageList(OnRowCountChange on_count_change) : state_(new_state(0)), on_count_change_(on_count_change) {}

::ui::ListState PageList::new_state(std::size_t rows) {
    return ::ui::ListState(rows, ::ui::ListAlignment::top, kOverdrawPx);
}

::ui::ListState& PageList::sync(const ListKey& key, std::size_t rows) {
    // key_ is empty until the first call, so that call builds the state here too.
    if (!key_ || *key_ != key) {
        state_ = new_state(rows);
        key_ = key;
        return state_;
    }
    const std::size_t old_rows = state_.item_count();
    // With an equal count the scroll position stays, even under FirstRow.
    if (old_rows == rows) return state_;
    switch (on_count_change_) {
        case OnRowCountChange::FirstRow:
            // Every row replaced: the list shows its first row again.
            state_.splice(0, old_rows, rows);
            state_.scroll_to({});
            break;
        case OnRowCountChange::KeepPosition: {
            // Read before the splice, which replaces the whole range of rows.
            const ::ui::ListOffset top = state_.logical_scroll_top();
            state_.splice(0, old_rows, rows);
            // With no rows, rows - 1 would wrap around. Going from 10 rows to 4, a top at row 7
            // becomes the start of row 3, while a top at row 2 keeps its offset.
            if (rows > 0) {
                state_.scroll_to(top.item < rows ? top : ::ui::ListOffset{rows - 1, 0});
            }
            break;
        }
    }
    return state_;
}

bool update_hovered_card(HoveredCard& cell, const quorvane_core::Uuid& card, bool hovered) {
    auto current = cell.borrow_mut();
    if (hovered) {
        // An empty cell is unequal to any card, so entering from nothing writes the cell, and a
        // leave that finds it empty returns false below.
        if (*current == card) return false;
        *current = card;
        return true;
    }
    if (*current != card) return false;
    current->reset();
    return true;
}

bool is_hovered_card(const HoveredCard& cell, const quorvane_core::Uuid& card) {
    auto current = cell.borrow();
    return *current == card;
}

}  // namespace quorvane::screens::app::shared
