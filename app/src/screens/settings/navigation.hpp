#pragma once
// Where the settings screen is: the sidebar's tree rows, the selected page, the search result the user picked, and
// the one-shot requests to bring a section or a keymap category into view. The settings view keeps one
// `SettingsNavigation`; the sidebar's clicks and each render's search move it. UI thread only.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/screens/settings/defs.hpp"
#include "quorvane/screens/settings/search.hpp"

namespace quorvane::screens::settings {

// One row of the sidebar tree: a page row, or under the page row before it a section row (`index`: the header's
// index in the page) or, under the last page row, a keymap category row (`index`: the category's position among
// all the command table's categories).
struct NavbarEntry {
    std::optional<std::size_t> index;
    std::string label;
    std::size_t page = 0;
    bool is_page = false;
    bool expanded = false;
    bool operator==(const NavbarEntry&) const = default;
};

struct SettingsNavigation {
    std::vector<NavbarEntry> nav_entries;
    std::size_t selected_page = 0;
    std::optional<SettingsSearchTarget> selected_target;
    // The first page titled "Keymap Editor" (0 without one).
    std::size_t keymap_page_index = 0;
    // The command table's categories in order of first appearance; the category rows' ordinals index it.
    std::vector<std::string> keymap_categories;
    // One-shot requests, taken by the next render that can honour them.
    std::optional<std::size_t> pending_section_scroll;
    std::optional<std::size_t> pending_keymap_category_index;
    std::optional<std::string> pending_keymap_category_name;

    // The tree of `pages` (each page row collapsed, followed by its section rows) and, after every page row, the
    // categories' rows, which therefore belong to the last page row. Page 0 selected, no target.
    static SettingsNavigation build(std::span<const SettingsPage> pages, std::span<const CommandTexts> commands);

    // The click on tree row `row` (nothing at all for a row past the end): a page row selects its page and toggles
    // it open or closed; a section row selects its page, opens it and asks for the section; a category row selects
    // the keymap page, opens it and asks for the category, leaving the picked target as it was.
    void toggle_or_open_navbar_entry(std::size_t row);

    // The click on a search result row: its page and target are selected, a section or category asked for, and the
    // page's tree rows opened (the tree shows them once the search is cleared).
    void open_search_result(const SettingsSearchTarget& target);

    // Keeps the selection on the picked result while it still matches, else moves it to the best page; clears the
    // target and the pending category name when nothing matches. Called with each non-empty search result.
    void follow_search(const SearchMatches& matches);

    // What opening the overlay does: first page, no target, every row collapsed.
    void reset();

    // The category a pending keymap request names: the pending ordinal's category (among all categories), else the
    // pending name. Taking it clears both requests.
    std::optional<std::string> take_pending_keymap_category();

private:
    void expand_page(std::size_t page);
};

}  // namespace quorvane::screens::settings
