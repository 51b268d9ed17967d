/*
 * Drives the settings navigation through tree clicks, search result clicks and changing queries,
 * and checks what is selected afterwards. Each test starts from a navigation built over the
 * fixture's pages and the real command table. Clicks and searches update the selected page and
 * target, and leave pending requests for a section or keymap category that the page is to scroll
 * to. Those requests are separate from the selection, so the tests check both.
 */
#include "quorvane/screens/settings/navigation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_fixture.hpp"

namespace quorvane::screens::settings {
namespace {

using Target = SettingsSearchTarget;

class SettingsNavigationTest : public testing::CatalogueFixture {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        navigation_ = SettingsNavigation::build(pages_, testing::command_table());
    }

    // Finds a row by label and page together, because labels repeat: "Typography" is under pages 1
    // and 3, and "General" is both page 0 and a category of page 4. A miss records a failure and
    // returns 0, so the test continues with the first row.
    std::size_t row(std::string_view label, std::size_t page) const {
        for (std::size_t i = 0; i < navigation_.nav_entries.size(); ++i) {
            const NavbarEntry& entry = navigation_.nav_entries[i];
            if (entry.label == label && entry.page == page) return i;
        }
        ADD_FAILURE() << "no row " << label;
        return 0;
    }
    // Looks up the page's own row by its title. The expanded state is read from that row, not from
    // its sections.
    bool expanded(std::size_t page) const { return navigation_.nav_entries[row(pages_[page].title, page)].expanded; }
    // Runs the real search over the same pages, so the page and section indices in the result fit
    // this navigation.
    void follow(std::string_view query) { navigation_.follow_search(search_settings(pages_, query, app())); }

    SettingsNavigation navigation_;
};

TEST_F(SettingsNavigationTest, TreeOfPagesWithTheirSectionsAndTheKeymapCategoriesLast) {
    // (label, page, index; page rows have none)
    using Row = std::tuple<std::string, std::size_t, std::optional<std::size_t>>;
    // A section's index is the position of its header among the page's entries: Version is 3
    // because a header and two settings come before it. For the keymap page the index is the
    // category's ordinal instead, which is why it runs from 0 to 6 without gaps.
    const std::vector<Row> expected = {
        {"General", 0, std::nullopt},
        {"Account", 0, 0},
        {"Version", 0, 3},
        {"Appearance", 1, std::nullopt},
        {"Theme", 1, 0},
        {"Typography", 1, 2},
        {"Interaction", 1, 5},
        {"Privacy", 2, std::nullopt},
        {"This account", 2, 0},
        {"This device", 2, 3},
        {"Terminal", 3, std::nullopt},
        {"Behavior", 3, 0},
        {"Autocomplete", 3, 7},
        {"Typography", 3, 9},
        {"Keymap Editor", 4, std::nullopt},
        {"General", 4, 0},
        {"Account", 4, 1},
        {"Tabs", 4, 2},
        {"Appearance", 4, 3},
        {"Hosts", 4, 4},
        {"Snippets", 4, 5},
        {"Terminal", 4, 6},
    };
    std::vector<Row> rows;
    for (const NavbarEntry& entry : navigation_.nav_entries) {
        rows.emplace_back(entry.label, entry.page, entry.index);
        // The two ways to recognise a page row must agree: is_page is set exactly when there is no
        // index.
        EXPECT_EQ(entry.is_page, !entry.index.has_value()) << entry.label;
        EXPECT_FALSE(entry.expanded) << entry.label;
    }
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(navigation_.keymap_page_index, 4u);
    EXPECT_EQ(navigation_.selected_page, 0u);
    EXPECT_FALSE(navigation_.selected_target);
}

TEST_F(SettingsNavigationTest, TreeClicksSelectOpenAndAskForSections) {
    const std::size_t appearance = row("Appearance", 1);
    // The first click on a page row both selects the page and opens it.
    navigation_.toggle_or_open_navbar_entry(appearance);
    EXPECT_EQ(navigation_.selected_page, 1u);
    EXPECT_EQ(navigation_.selected_target, Target::for_page(1));
    EXPECT_TRUE(expanded(1));
    navigation_.toggle_or_open_navbar_entry(appearance);
    EXPECT_EQ(navigation_.selected_page, 1u) << "a second click keeps the page";
    EXPECT_FALSE(expanded(1)) << "and closes it";

    navigation_.toggle_or_open_navbar_entry(row("Typography", 3));
    EXPECT_EQ(navigation_.selected_page, 3u);
    // A click on a section in the tree targets the whole page. The section itself survives only as
    // a scroll request, unlike a search result click, which targets the section.
    EXPECT_EQ(navigation_.selected_target, Target::for_page(3));
    EXPECT_EQ(navigation_.pending_section_scroll, 9u);
    EXPECT_TRUE(expanded(3));

    // A category row moves to the keymap editor and asks for the category, keeping the picked target.
    navigation_.toggle_or_open_navbar_entry(row("Tabs", 4));
    EXPECT_EQ(navigation_.selected_page, 4u);
    EXPECT_EQ(navigation_.pending_keymap_category_index, 2u);
    EXPECT_EQ(navigation_.selected_target, Target::for_page(3));
    EXPECT_TRUE(expanded(4));

    // An index one past the last row is ignored. The copy of the entries shows that no row was
    // opened or closed by it.
    const std::vector<NavbarEntry> before = navigation_.nav_entries;
    navigation_.toggle_or_open_navbar_entry(navigation_.nav_entries.size());
    EXPECT_EQ(navigation_.nav_entries, before);
    EXPECT_EQ(navigation_.selected_page, 4u);

    // Resetting closes pages 3 and 4, which the clicks above left open, as well as dropping the
    // selection.
    navigation_.reset();
    EXPECT_EQ(navigation_.selected_page, 0u);
    EXPECT_FALSE(navigation_.selected_target);
    for (const NavbarEntry& entry : navigation_.nav_entries) EXPECT_FALSE(entry.expanded) << entry.label;
}

TEST_F(SettingsNavigationTest, SearchResultClicksPickTheirTarget) {
    navigation_.open_search_result(Target::for_section(3, 9));
    EXPECT_EQ(navigation_.selected_page, 3u);
    EXPECT_EQ(navigation_.selected_target, Target::for_section(3, 9));
    EXPECT_EQ(navigation_.pending_section_scroll, 9u);
    EXPECT_TRUE(expanded(3)) << "so the tree shows it open once the search is cleared";

    // A search result asks for its category by name, whereas a tree row asks by ordinal.
    navigation_.open_search_result(Target::for_category(4, "Tabs"));
    EXPECT_EQ(navigation_.selected_page, 4u);
    EXPECT_EQ(navigation_.pending_keymap_category_name, "Tabs");
}

TEST_F(SettingsNavigationTest, SelectionFollowsTheSearchUnlessThePickedResultStillMatches) {
    // Appearance and Terminal tie on "font" with two matching rows each, and the later page wins.
    follow("font");
    EXPECT_EQ(navigation_.selected_page, 3u) << "to the best page";
    EXPECT_EQ(navigation_.selected_target, Target::for_page(3));

    // Page 1 would lose that tie, so staying on it shows that a picked target outranks the best
    // page for as long as it matches.
    navigation_.open_search_result(Target::for_section(1, 2));
    follow("font");
    EXPECT_EQ(navigation_.selected_page, 1u) << "the picked section still matches";
    follow("typography");
    EXPECT_EQ(navigation_.selected_page, 1u);
    // Nothing in the picked Typography section matches now, so the pick is given up and the best
    // page takes over.
    follow("privacy");
    EXPECT_EQ(navigation_.selected_page, 2u);
    EXPECT_EQ(navigation_.selected_target, Target::for_page(2));

    navigation_.open_search_result(Target::for_category(4, "Tabs"));
    follow("next tab");
    EXPECT_EQ(navigation_.selected_target, Target::for_category(4, "Tabs"));
    EXPECT_EQ(navigation_.pending_keymap_category_name, "Tabs");
    // The page does not change here, but the target falls back from the category to the page, and
    // the request to scroll to Tabs is dropped with it.
    follow("clear terminal");
    EXPECT_EQ(navigation_.selected_page, 4u) << "the keymap page is still the best";
    EXPECT_EQ(navigation_.selected_target, Target::for_page(4)) << "but Tabs no longer matches";
    EXPECT_FALSE(navigation_.pending_keymap_category_name);

    navigation_.open_search_result(Target::for_category(4, "Tabs"));
    // With no best page to move to, the page is kept while the target and the request are cleared,
    // so no stale category is left behind.
    follow("zzz");
    EXPECT_EQ(navigation_.selected_page, 4u) << "nothing matches: the page stays";
    EXPECT_FALSE(navigation_.selected_target);
    EXPECT_FALSE(navigation_.pending_keymap_category_name);
}

// The ordinal takes precedence over the name: 2 is Tabs in the category order General, Account,
// Tabs. Taking clears both requests, including the unused one, or the next call would return
// Hosts.
TEST_F(SettingsNavigationTest, PendingCategoryOrdinalResolvesByName) {
    navigation_.pending_keymap_category_index = 2;
    navigation_.pending_keymap_category_name = "Hosts";
    EXPECT_EQ(navigation_.take_pending_keymap_category(), "Tabs");
    EXPECT_FALSE(navigation_.take_pending_keymap_category()) << "both requests are taken";

    // An ordinal past the last category does not resolve, so the name is used instead. Both
    // requests are still cleared.
    navigation_.pending_keymap_category_index = 99;
    navigation_.pending_keymap_category_name = "Hosts";
    EXPECT_EQ(navigation_.take_pending_keymap_category(), "Hosts");
    EXPECT_FALSE(navigation_.pending_keymap_category_index);
    EXPECT_FALSE(navigation_.pending_keymap_category_name);
}

}  // namespace
}  // namespace quorvane::screens::settings
