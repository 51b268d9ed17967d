/*
 * Keeps the sidebar tree and the selection in step. `build` lays the tree out once; after that,
 * clicks and searches change the selected page, the picked target and the expanded flags. Requests
 * to scroll are left as pending values for the drawing code to take out, so moving the selection
 * needs no access to any element.
 */
#include "quorvane/screens/settings/navigation.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "quorvane/screens/settings/page_data.hpp"

namespace quorvane::screens::settings {

namespace {

// A page target needs only an entry for its page in the results, a section target needs its header
// index among the matched sections, and a category is compared by name.
bool target_still_matches(const SettingsSearchTarget& target, const SearchMatches& matches) {
    const PageSearchMatches* page = matches.page(target.page);
    switch (target.kind) {
        case SettingsSearchTarget::Kind::Page:
            return page != nullptr;
        case SettingsSearchTarget::Kind::Section:
            return page != nullptr && page->sections.contains(target.section);
        case SettingsSearchTarget::Kind::KeymapCategory:
            return page != nullptr &&
                   std::any_of(page->extra_entries.begin(), page->extra_entries.end(),
                               [&](const ExtraSearchEntry& entry) { return entry.target == target.category; });
    }
    return false;
}

}  // namespace

SettingsNavigation SettingsNavigation::build(std::span<const SettingsPage> pages,
                                             std::span<const CommandTexts> commands) {
    SettingsNavigation navigation;
    auto keymap = std::find_if(pages.begin(), pages.end(),
                               [](const SettingsPage& page) { return page.title == kKeymapEditorPageTitle; });
    navigation.keymap_page_index = keymap == pages.end() ? 0 : static_cast<std::size_t>(keymap - pages.begin());

    // Holds 0 to n-1, so `command_categories` is given the whole table instead of a subset: three
    // commands give {0, 1, 2}.
    std::vector<std::size_t> every_command(commands.size());
    std::iota(every_command.begin(), every_command.end(), std::size_t{0});
    navigation.keymap_categories = command_categories(commands, every_command);

    for (std::size_t page = 0; page < pages.size(); ++page) {
        navigation.nav_entries.push_back({std::nullopt, std::string(pages[page].title), page, true, false});
        for (std::size_t item = 0; item < pages[page].items.size(); ++item) {
            if (const auto* section = pages[page].items[item].as<SettingsPageItem::Section>()) {
                // The index is the position in the page's items, not a count of sections: items of
                // section, setting, section give 0 and 2. `normal_page` compares it with the
                // header index of the sections it draws.
                navigation.nav_entries.push_back({item, std::string(section->title), page, false, false});
            }
        }
    }
    for (std::size_t ordinal = 0; ordinal < navigation.keymap_categories.size(); ++ordinal) {
        navigation.nav_entries.push_back(
            {ordinal, navigation.keymap_categories[ordinal], navigation.keymap_page_index, false, false});
    }
    return navigation;
}

void SettingsNavigation::expand_page(std::size_t page) {
    for (NavbarEntry& entry : nav_entries) {
        if (entry.is_page && entry.page == page) entry.expanded = true;
    }
}

void SettingsNavigation::toggle_or_open_navbar_entry(std::size_t row) {
    if (row >= nav_entries.size()) return;
    // A copy, so `clicked.expanded` keeps its value from before the click while the loop writes to
    // the same rows.
    const NavbarEntry clicked = nav_entries[row];
    if (clicked.is_page) {
        selected_page = clicked.page;
        selected_target = SettingsSearchTarget::for_page(clicked.page);
        for (NavbarEntry& entry : nav_entries) {
            if (entry.is_page && entry.page == clicked.page) entry.expanded = !clicked.expanded;
        }
    } else if (clicked.page != keymap_page_index) {
        // Off the keymap page `index` is an item position and becomes a section request; on it,
        // the index is read as a category ordinal.
        selected_page = clicked.page;
        selected_target = SettingsSearchTarget::for_page(clicked.page);
        if (clicked.index) pending_section_scroll = clicked.index;
        expand_page(clicked.page);
    } else if (clicked.index) {
        selected_page = clicked.page;
        pending_keymap_category_index = clicked.index;
        expand_page(clicked.page);
    }
}

void SettingsNavigation::open_search_result(const SettingsSearchTarget& target) {
    selected_page = target.page;
    selected_target = target;
    if (target.kind == SettingsSearchTarget::Kind::Section) {
        pending_section_scroll = target.section;
    } else if (target.kind == SettingsSearchTarget::Kind::KeymapCategory) {
        pending_keymap_category_name = target.category;
    }
    expand_page(target.page);
}

void SettingsNavigation::follow_search(const SearchMatches& matches) {
    if (matches.pages.empty()) {
        selected_target.reset();
        pending_keymap_category_name.reset();
        return;
    }
    // Example: page 2 is selected with no target and the best page is 0, so the first query moves
    // to page 0 and makes it the target. Later queries stay there while page 0 still matches, even
    // if another page becomes the best.
    const bool keep =
        selected_target && target_still_matches(*selected_target, matches) && matches.has_page_match(selected_page);
    if (keep || !matches.best_page) return;
    selected_page = *matches.best_page;
    pending_keymap_category_name.reset();
    selected_target = SettingsSearchTarget::for_page(*matches.best_page);
}

void SettingsNavigation::reset() {
    selected_page = 0;
    selected_target.reset();
    for (NavbarEntry& entry : nav_entries) entry.expanded = false;
}

// Both requests are emptied before one is chosen, so the loser cannot fire on a later render. The
// ordinal wins while it is in range; ordinal 2 with two categories falls back to the name.
std::optional<std::string> SettingsNavigation::take_pending_keymap_category() {
    const std::optional<std::size_t> ordinal = std::exchange(pending_keymap_category_index, std::nullopt);
    std::optional<std::string> name = std::exchange(pending_keymap_category_name, std::nullopt);
    if (ordinal && *ordinal < keymap_categories.size()) return keymap_categories[*ordinal];
    return name;
}

}  // namespace quorvane::screens::settings
