/*
 * Checks the settings search from the query to what is shown. search_settings matches the query
 * against the pages and records, for each matching page, its sections, entries, dynamic children
 * and extra categories, along with the best page. The sidebar and the page body are then derived
 * from that record, so the later tests feed search results into them. Expected values name pages
 * by title and entries by their index in the page. Ranking is tested separately on small made-up
 * pages, where each score can be added up by hand.
 */
#include "quorvane/screens/settings/search.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue_fixture.hpp"

namespace quorvane::screens::settings {
namespace {

using testing::CatalogueFixture;
using testing::command_table;

// What a test expects of one section: its matched entries, matched dynamic children and title flag.
struct SectionExpectation {
    // Index of the section's header in the page's entries. It is also the key under which a search
    // records the section.
    std::size_t header;
    std::set<std::size_t> items;
    // Maps the index of a dynamic entry to the positions of its matched children. Positions count
    // within the active branch, not within the page.
    std::map<std::size_t, std::set<std::size_t>> children;
    bool title_matched = false;
};

struct PageExpectation {
    std::string_view title;
    std::vector<SectionExpectation> sections;
    // Found by the keymap page's own filter, in the order it returned them. They belong to no
    // section.
    std::vector<std::string> categories;  // extra entries (label = target = category)
};

SectionExpectation matched(std::size_t header, std::set<std::size_t> items, bool title_matched = false) {
    return {header, std::move(items), {}, title_matched};
}
// A section in which only children of one dynamic entry matched: the entry itself is absent from
// the items.
SectionExpectation children(std::size_t header, std::size_t dynamic, std::set<std::size_t> positions) {
    return {header, {}, {{dynamic, std::move(positions)}}, false};
}
PageExpectation page(std::string_view title, std::vector<SectionExpectation> sections,
                     std::vector<std::string> categories = {}) {
    return {title, std::move(sections), std::move(categories)};
}

// Searches the fixture's pages with the fixture's application, whose settings decide which dynamic
// branches are active.
class SettingsSearchTest : public CatalogueFixture {
protected:
    SearchMatches search(std::string_view query) { return search_settings(pages_, query, app()); }

    // Builds the full expected record and compares it in one step, so a page, section or child
    // that matched without being listed fails as well.
    void expect_matches(std::string_view query, const SearchMatches& result, std::optional<std::string_view> best,
                        const std::vector<PageExpectation>& pages) {
        SCOPED_TRACE(std::string("query \"") + std::string(query) + "\"");
        if (best) {
            // A failed assertion leaves only this helper, so a caller's loop still runs its
            // remaining queries. The trace tells which query failed.
            ASSERT_TRUE(result.best_page);
            EXPECT_EQ(pages_[*result.best_page].title, *best);
        } else {
            EXPECT_FALSE(result.best_page);
        }
        std::map<std::size_t, PageSearchMatches> expected;
        for (const PageExpectation& page : pages) {
            PageSearchMatches matches;
            for (const SectionExpectation& section : page.sections) {
                // An expectation without matches would still create an entry here, so only
                // sections that the search records should be listed.
                matches.sections[section.header] = {section.items, section.children, section.title_matched};
            }
            for (const std::string& category : page.categories) matches.extra_entries.push_back({category, category});
            expected.emplace(page_index(page.title), std::move(matches));
        }
        EXPECT_EQ(result.pages, expected);
    }
};

TEST_F(SettingsSearchTest, WholeQueryInOneTextAndTheBestPage) {
    // Indices are those of the entries in their page (headers included).
    struct Case {
        std::string_view query;
        std::optional<std::string_view> best;
        std::vector<PageExpectation> pages;
    };
    // A title match takes in the whole section: "typography" records both rows and sets the flag,
    // so each page scores 5 + 3 + 3 = 11 and the later one is best. Blank queries, including one
    // with an ideographic space, match nothing.
    const std::vector<Case> cases = {
        {"", std::nullopt, {}},
        {" \t\u3000", std::nullopt, {}},
        // "App font size" holds both words, but not the query.
        {"app size", std::nullopt, {}},
        // Both pages score 6 (two rows of 3); the later one wins.
        {" FONT ", "Terminal", {page("Appearance", {matched(2, {3, 4})}), page("Terminal", {matched(9, {10, 11})})}},
        {"typography",
         "Terminal",
         {page("Appearance", {matched(2, {3, 4}, true)}), page("Terminal", {matched(9, {10, 11}, true)})}},
        {"privacy", "Privacy", {page("Privacy", {matched(0, {1, 2}, true), matched(3, {4, 5, 6, 7}, true)})}},
        {"ssh server", "Terminal", {page("Terminal", {matched(7, {8})})}},
        // A keyword of the keymap editor: it stands before any section, so only its filter could find it.
        {"shortcuts", std::nullopt, {}},
        // Commands' texts give the keymap page its categories; that page scores 0, so the bold row's page wins.
        {"PALETTE",
         "Terminal",
         {page("Terminal", {matched(0, {3})}),
          page("Keymap Editor", {}, {"General", "Appearance", "Hosts", "Snippets"})}},
        {"tab", "Terminal", {page("Terminal", {matched(9, {10, 11})}), page("Keymap Editor", {}, {"Tabs", "General"})}},
    };
    for (const Case& c : cases) {
        expect_matches(c.query, search(c.query), c.best, c.pages);
    }
}

// The same query is run before and after a setting changes, so the result must come from the state
// at the time of the search.
TEST_F(SettingsSearchTest, DynamicChildrenAreSearchedOnlyInTheirActiveBranch) {
    expect_matches("idle timeout", search("idle timeout"), std::nullopt, {});
    set_auto_lock(true);
    // The match is recorded as child 0 of entry 1 in section 0. The entry's own row did not match
    // and is therefore not among the items.
    expect_matches("idle timeout", search("idle timeout"), "Privacy", {page("Privacy", {children(0, 1, {0})})});

    // The theme rows follow the mode: system shows light and dark, fixed the one theme row.
    expect_matches("light theme", search("light theme"), "Appearance", {page("Appearance", {children(0, 1, {0})})});
    // In fixed mode the light and dark rows are gone from the active branch. Child 0 now means the
    // single theme row, so equal positions can stand for different rows in different modes.
    set_theme_mode(ThemeMode::Fixed);
    expect_matches("light theme", search("light theme"), std::nullopt, {});
    expect_matches("regardless", search("regardless"), "Appearance", {page("Appearance", {children(0, 1, {0})})});
}

// Covers the scoring helper on its own, then a ranking over the real pages, then queries about
// pages that have no match.
TEST_F(SettingsSearchTest, ScoresCountTermsByWhereTheyOccur) {
    const std::vector<std::string> terms = {"ssh", "server", "zzz"};
    // "ssh" and "server" occur in the second text and "zzz" in neither, so the score is 2 out of
    // three terms.
    const std::string_view texts[] = {"Terminal", "SSH Server"};
    EXPECT_EQ(match_score(terms, texts), 2u) << "texts are lower-cased, each term counts once";
    EXPECT_EQ(match_score(terms, std::span<const std::string_view>{}), 0u);

    // "lock": three Privacy rows (9) beat the account card's keyword on General (3) and the Account category,
    // which adds nothing to the keymap page's score.
    const SearchMatches lock = search("lock");
    ASSERT_TRUE(lock.best_page);
    EXPECT_EQ(pages_[*lock.best_page].title, "Privacy");
    EXPECT_TRUE(lock.has_page_match(page_index("General"))) << "the account card's keyword";
    EXPECT_TRUE(lock.has_page_match(page_index("Keymap Editor")));
    // A page index beyond the catalogue is answered with false, as is any page of an empty result.
    EXPECT_FALSE(lock.has_page_match(99));
    EXPECT_FALSE(SearchMatches{}.has_page_match(0));
}

// Hand-made pages whose entries are titled by what they should weigh, for the query "q".
SettingsPageItem header(std::string_view title) { return {SettingsPageItem::Section{title}}; }
// Only the title varies. The description is empty and no keywords are given, so a row matches by
// its title or through its section's title.
SettingsPageItem row(std::string_view title) {
    return {SettingsPageItem::Setting{SettingItem{SettingField{SettingField::Toggle{}}, "row", title, "", {}}}};
}
// Makes one dynamic entry with a single branch that is always active, because the last function
// returns 0. The parent's title "p" does not contain "q", so the weight comes from the children
// alone.
SettingsPageItem with_children(std::vector<std::string_view> titles) {
    std::vector<SettingItem> children;
    for (std::string_view title : titles) {
        children.push_back(SettingItem{SettingField{SettingField::Toggle{}}, "child", title, "", {}});
    }
    return {SettingsPageItem::Dynamic{SettingItem{SettingField{SettingField::Toggle{}}, "parent", "p", "", {}},
                                      {std::move(children)},
                                      [](ui::App&) -> std::optional<std::size_t> { return 0; }}};
}
// Returns a category whatever the query is. Its page therefore always counts as matching, but
// without adding to the score.
SettingsPageItem finding_one_category() {
    return {SettingsPageItem::Custom{"custom", {}, [](std::string_view, ui::App&) {
                                         return std::vector<ExtraSearchEntry>{{"c", "c"}};
                                     }}};
}

// The weights are 10 for a page title, 5 for a section title, 3 for a row and 2 for a child, and a
// page's score is their sum.
TEST_F(SettingsSearchTest, WeightsOfPageTitlesSectionsRowsAndChildren) {
    struct Case {
        const char* name;
        std::vector<SettingsPage> pages;
        std::optional<std::size_t> best;
    };
    // A tie goes to the later page, so most cases put the expected winner first: best page 0 then
    // proves a strictly higher score. Rows below a matching section title count even when their
    // own title is "x", so that section with three rows makes 5 + 9 = 14, against 10 + 5 = 15 for
    // the matching page title. A fourth row makes 17 and turns the result.
    const Case cases[] = {
        {"a child (2) beats a match of no weight",
         {{"a", {header("s"), with_children({"q"})}}, {"b", {finding_one_category()}}},
         0},
        {"two children (4) beat a row (3)",
         {{"a", {header("s"), with_children({"q", "q"})}}, {"b", {header("s"), row("q")}}},
         0},
        {"a row (3) beats a child (2)",
         {{"a", {header("s"), row("q")}}, {"b", {header("s"), with_children({"q"})}}},
         0},
        {"a section title (5) beats two children (4)",
         {{"a", {header("q")}}, {"b", {header("s"), with_children({"q", "q"})}}},
         0},
        {"two rows (6) beat a section title (5)", {{"a", {header("q")}}, {"b", {header("s"), row("q"), row("q")}}}, 1},
        {"also from the earlier page", {{"a", {header("s"), row("q"), row("q")}}, {"b", {header("q")}}}, 0},
        {"a page title (10) and its section (5) beat a section with three rows (14)",
         {{"q", {header("s")}}, {"b", {header("q"), row("x"), row("x"), row("x")}}},
         0},
        {"but not one with four (17)",
         {{"q", {header("s")}}, {"b", {header("q"), row("x"), row("x"), row("x"), row("x")}}},
         1},
        {"equal scores: the later page", {{"a", {header("s"), row("q")}}, {"b", {header("s"), row("q")}}}, 1},
        {"rows before the first section are never recorded", {{"a", {row("q"), header("s")}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(search_settings(c.pages, "q", app()).best_page, c.best) << c.name;
    }
}

// The filter lower-cases the query itself, and an empty query gives every category. Categories
// come in order of their first matching command.
TEST_F(SettingsSearchTest, KeymapFilterGivesEachMatchingCategoryOnce) {
    // The table as the key-binding service lists it: views of its texts among other fields.
    struct Registered {
        // These are views into the strings of `table`, which therefore has to outlive
        // `registered`.
        std::string_view id, title, description, category;
        std::vector<std::string_view> default_keys;
    };
    const std::vector<CommandTexts> table = command_table();
    std::vector<Registered> registered;
    for (const CommandTexts& command : table) {
        registered.push_back({command.id, command.title, command.description, command.category, {"secondary-x"}});
    }
    // Converting from a different struct shows that command_texts needs only the four text fields
    // and ignores the default keys.
    const std::vector<CommandTexts> commands = command_texts(registered);
    // Asserted so that the indexing below stays within the list.
    ASSERT_EQ(commands.size(), 12u);
    EXPECT_EQ(commands[7].title, "Open local terminal");
    EXPECT_EQ(commands[7].description, "Open a new local terminal tab.");

    // "tab" matches three commands in Tabs but lists the category once. "terminal" puts General
    // first, because "Open local terminal" stands before the Terminal command in the table.
    const std::vector<std::pair<std::string_view, std::vector<std::string>>> cases = {
        {"tab", {"Tabs", "General"}},
        {"TAB", {"Tabs", "General"}},
        {"terminal", {"General", "Terminal"}},
        {"hosts", {"Hosts"}},
        {"", {"General", "Account", "Tabs", "Appearance", "Hosts", "Snippets", "Terminal"}},
        {"app.tab", {}},  // ids are not searched
        {"zzz", {}},
    };
    for (const auto& [query, categories] : cases) {
        std::vector<ExtraSearchEntry> expected;
        // An entry's label and its target are both the category name.
        for (const std::string& category : categories) expected.push_back({category, category});
        EXPECT_EQ(keymap_search_entries(commands, query), expected) << query;
    }
}

// Rows follow page order, not score: Appearance is listed before Terminal although Terminal is the
// best page for "font". The flag is true for a page row and false for the rows below it.
TEST_F(SettingsSearchTest, SidebarListsMatchingPagesSectionsAndCategories) {
    const auto rows = [](std::initializer_list<SearchSidebarEntry> entries) { return std::vector(entries); };
    using Target = SettingsSearchTarget;
    EXPECT_EQ(search_sidebar_entries(pages_, search("font")), rows({{Target::for_page(1), "Appearance", true},
                                                                    {Target::for_section(1, 2), "Typography", false},
                                                                    {Target::for_page(3), "Terminal", true},
                                                                    {Target::for_section(3, 9), "Typography", false}}));
    // The keymap page has no matching sections, so its categories take their place, in the order
    // its filter gave them.
    EXPECT_EQ(search_sidebar_entries(pages_, search("tab")),
              rows({{Target::for_page(3), "Terminal", true},
                    {Target::for_section(3, 9), "Typography", false},
                    {Target::for_page(4), "Keymap Editor", true},
                    {Target::for_category(4, "Tabs"), "Tabs", false},
                    {Target::for_category(4, "General"), "General", false}}));
    EXPECT_TRUE(search_sidebar_entries(pages_, search("zzz")).empty());
}

// A page body is a list of sections, each with its header index and the entries to draw, the
// header included. Sections without a match stay in the list with no entries, so positions in the
// list do not depend on the query.
TEST_F(SettingsSearchTest, PageBodyShowsWhatTheSearchRecorded) {
    const std::size_t appearance = page_index("Appearance");
    const std::size_t privacy = page_index("Privacy");
    using Shown = std::vector<ShownSection>;

    // Without a search no entry carries a filter. With one, an entry shown in full carries
    // WholeItem instead, so the two cases can be told apart.
    const Shown everything = {{0, {{0, std::nullopt}, {1, std::nullopt}}},
                              {2, {{2, std::nullopt}, {3, std::nullopt}, {4, std::nullopt}}},
                              {5, {{5, std::nullopt}, {6, std::nullopt}, {7, std::nullopt}}}};
    EXPECT_EQ(shown_sections(pages_[appearance], appearance, nullptr), everything) << "no search";

    const SearchMatches font = search("font");
    // The header at index 2 is drawn along with its two rows, even though only the rows contain
    // "font".
    EXPECT_EQ(shown_sections(pages_[appearance], appearance, &font),
              (Shown{{0, {}}, {2, {{2, WholeItem{}}, {3, WholeItem{}}, {4, WholeItem{}}}}, {5, {}}}));
    // The result holds other pages but not this one, so the page is shown unfiltered: a header and
    // two rows in its first section.
    EXPECT_EQ(shown_sections(pages_[privacy], privacy, &font).size(), 2u);
    EXPECT_EQ(shown_sections(pages_[privacy], privacy, &font)[0].items.size(), 3u)
        << "a page the result does not hold shows everything";

    const SearchMatches nothing = search("zzz");
    // An empty result differs from a result that merely lacks this page: here everything is
    // hidden, and the page is not shown in full.
    EXPECT_EQ(shown_sections(pages_[appearance], appearance, &nothing), (Shown{{0, {}}, {2, {}}, {5, {}}}))
        << "no results: empty sections only";

    set_auto_lock(true);
    // The filter lists the children to draw and says whether the parent row is drawn. Here it is
    // child 0 without the parent.
    const SearchMatches idle = search("idle timeout");
    EXPECT_EQ(shown_sections(pages_[privacy], privacy, &idle),
              (Shown{{0, {{0, WholeItem{}}, {1, DynamicSearchFilter{{0}, false}}}}, {3, {}}}))
        << "the timeout row alone, under its section, without the auto-lock row";
    // The reverse case: the parent row matches and its child does not, so the child list is empty
    // and the parent is drawn alone, even though the timeout branch is active.
    const SearchMatches auto_lock = search("auto-lock");
    EXPECT_EQ(shown_sections(pages_[privacy], privacy, &auto_lock),
              (Shown{{0, {{0, WholeItem{}}, {1, DynamicSearchFilter{{}, true}}}}, {3, {}}}));
}

}  // namespace
}  // namespace quorvane::screens::settings
