/*
 * Fixes the behaviour of the helpers behind a page of cards: text search, cutting cards into grid
 * rows, the scrollable list state and the hovered card. All of it runs on plain values without
 * opening a window. Search works in two steps, with search_query lowering the typed text and
 * search_matches comparing it with a card's text. The PageList tests share one pattern: sync,
 * scroll, keep a copy of the state, sync again with one thing changed, then compare.
 */
#include "quorvane/screens/app/shared/list_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvane::screens::app::shared {
namespace {

using quorvane_core::Uuid;
using services::app_settings::SortMode;

// Spaces survive, so "  Web " becomes "  web ", and lowering has to go beyond ASCII for "ÉCOLE" to
// become "école".
TEST(SearchQuery, LowerCasesWithoutTrimming) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" ", " "}, {"PROD", "prod"}, {"  Web ", "  web "}, {"ÉCOLE", "école"}, {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(search_query(text), expected) << text;
    }
}

// The queries here are already lower case; only the text is lowered during the match, which is how
// "prod" finds "Web PROD-1". A space is an ordinary character: " " is found in "web 22" but not in
// "web". An empty query matches, while a non-empty one cannot match an empty text.
TEST(SearchQuery, MatchesAContiguousRunOfTheLowerCasedText) {
    struct Case {
        std::string query;
        std::string text;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"", "anything", true},           {" ", "web 22", true}, {" ", "web", false}, {"prod", "Web PROD-1", true},
        {"web prod", "web  prod", false},  // the run must be contiguous
        {"école", "ÉCOLE", true},         {"x", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(search_matches(c.query, c.text), c.matches) << '"' << c.query << "\" in \"" << c.text << '"';
    }
}

// Each pair is a half-open range of item indexes. Seven items in three columns give 0-3, 3-6 and a
// short last row 6-7; no items give no rows at all.
TEST(GridRowRanges, CutsIntoRunsOfTheColumnCount) {
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(grid_row_ranges(7, 3), (Ranges{{0, 3}, {3, 6}, {6, 7}}));
    EXPECT_EQ(grid_row_ranges(6, 3), (Ranges{{0, 3}, {3, 6}}));
    EXPECT_EQ(grid_row_ranges(1, 6), (Ranges{{0, 1}}));
    EXPECT_EQ(grid_row_ranges(0, 2), Ranges{});
    EXPECT_EQ(grid_row_ranges(2, 0), (Ranges{{0, 1}, {1, 2}}));  // never fewer than one column
}

// The defaults form the base key, so a test names only the part it varies.
ListKey key(std::string query, int columns = 2, SortMode mode = SortMode::NewToOld,
            std::optional<Uuid> location = std::nullopt) {
    return ListKey{std::move(query), columns, location, mode};
}

TEST(PageList, AnyChangeOfTheKeyStartsANewListAtTheTop) {
    const Uuid group = Uuid::new_v7();
    // Each entry differs from key("") in exactly one part: query, columns, sort mode, then
    // location. A part left out of the key comparison would fail its own entry.
    const std::vector<ListKey> changed = {key("a"), key("", 3), key("", 2, SortMode::AlphabeticalAsc),
                                          key("", 2, SortMode::NewToOld, group)};
    for (const ListKey& next : changed) {
        // KeepPosition is the mode that holds the scroll offset when rows change, yet a new key
        // must still drop it. The row count stays at 10, so the key alone causes the reset.
        PageList list(OnRowCountChange::KeepPosition);
        list.sync(key(""), 10).scroll_to({4, 12.0f});
        // A copy, not a reference, because sync may replace the state in place. Equality tells
        // whether it is the same list, not whether the contents match: a later test finds the two
        // equal although the row count has changed.
        const ::ui::ListState before = list.state();
        ::ui::ListState& after = list.sync(next, 10);
        EXPECT_FALSE(after == before) << next.query << ' ' << next.columns;
        EXPECT_EQ(after.logical_scroll_top(), ::ui::ListOffset{});
        EXPECT_EQ(after.item_count(), 10u);
        EXPECT_EQ(list.key(), next);
    }
}

TEST(PageList, SameKeyAndRowCountKeepsTheStateAndItsPosition) {
    // With nothing changed the mode must not matter, so FirstRow may not jump to the top here
    // either.
    for (const auto mode : {OnRowCountChange::FirstRow, OnRowCountChange::KeepPosition}) {
        PageList list(mode);
        list.sync(key("q"), 10).scroll_to({4, 12.0f});
        const ::ui::ListState before = list.state();
        ::ui::ListState& after = list.sync(key("q"), 10);
        EXPECT_TRUE(after == before);
        EXPECT_EQ(after.logical_scroll_top(), (::ui::ListOffset{4, 12.0f}));
    }
}

TEST(PageList, ARowCountChangeGoesToTheFirstRowOrKeepsThePositionAsTheParameterSays) {
    struct Case {
        OnRowCountChange mode;
        std::size_t rows;
        ::ui::ListOffset expected;
    };
    // Every case starts at row 4, offset 12, of 10 rows. FirstRow returns to the top even with 12
    // rows, where row 4 still exists. KeepPosition with 3 rows lands on index 2, the last one, and
    // the offset into the vanished row is dropped to 0.
    const std::vector<Case> cases = {
        {OnRowCountChange::FirstRow, 12, {}},
        {OnRowCountChange::FirstRow, 3, {}},
        {OnRowCountChange::KeepPosition, 12, {4, 12.0f}},
        {OnRowCountChange::KeepPosition, 3, {2, 0.0f}},  // the old row is gone: the last one there is
    };
    for (const auto& c : cases) {
        PageList list(c.mode);
        list.sync(key(""), 10).scroll_to({4, 12.0f});
        const ::ui::ListState before = list.state();
        ::ui::ListState& after = list.sync(key(""), c.rows);
        EXPECT_TRUE(after == before) << "the same list is kept, only its rows change";
        EXPECT_EQ(after.item_count(), c.rows);
        EXPECT_EQ(after.logical_scroll_top(), c.expected) << c.rows;
    }
}

// The result says whether the hovered card changed, and so whether a render is needed. Entering a
// card replaces the previous one without waiting for its leave; a leave clears the cell only if it
// names the card held there.
TEST(HoveredCard, AtMostOneCardAndALateLeaveOfAnotherCardKeepsIt) {
    HoveredCard cell;
    const Uuid a = Uuid::new_v7();
    const Uuid b = Uuid::new_v7();
    EXPECT_TRUE(update_hovered_card(cell, a, true));
    EXPECT_FALSE(update_hovered_card(cell, a, true));  // no second render for the same card
    EXPECT_TRUE(update_hovered_card(cell, b, true));
    EXPECT_FALSE(update_hovered_card(cell, a, false));  // a's leave arriving after b's enter
    EXPECT_TRUE(is_hovered_card(cell, b));
    EXPECT_FALSE(is_hovered_card(cell, a));
    EXPECT_TRUE(update_hovered_card(cell, b, false));
    EXPECT_FALSE(is_hovered_card(cell, b));
}

}  // namespace
}  // namespace quorvane::screens::app::shared
