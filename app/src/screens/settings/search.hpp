#pragma once
// The settings search: which pages, sections, rows and keymap categories a query finds, and which page fits best.
//
// A plain substring search on lower-cased texts (full Unicode lower-casing): an entry matches when the whole trimmed
// query occurs in one of its texts (the page title and the current section title count as texts of every entry).
// The query's words only weigh the score that picks the best page: a word in the page title 10, in a matched
// section's or the page's title 5, in a matched entry's texts 3, in a matched dynamic child's texts 2; ties go to
// the later page. Entries before a page's first section header are never recorded. Nothing is cached: each call
// walks the catalogue and asks the dynamic selectors and search filters anew. UI thread only.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvane/screens/settings/defs.hpp"

namespace quorvane::screens::settings {

// ---- The command table as the keymap editor filters it.

// The texts of one registered command that the keymap editor shows and filters by.
struct CommandTexts {
    std::string id;
    std::string title;
    std::string description;
    std::string category;
};

// The texts of a command table (a range of anything with `id`, `title`, `description` and `category`), in its order.
template <class Commands>
std::vector<CommandTexts> command_texts(const Commands& commands) {
    std::vector<CommandTexts> texts;
    for (const auto& command : commands) {
        texts.push_back({std::string(command.id), std::string(command.title), std::string(command.description),
                         std::string(command.category)});
    }
    return texts;
}

// Positions (in table order) of the commands whose lower-cased title, description or category contains `filter`
// (already trimmed and lower-cased); every command for an empty filter. Ids and keys are not searched.
std::vector<std::size_t> matching_commands(std::span<const CommandTexts> commands, std::string_view filter);

// The categories of the commands at `positions`, each once, in order of first appearance.
std::vector<std::string> command_categories(std::span<const CommandTexts> commands,
                                            std::span<const std::size_t> positions);

// The keymap editor's search filter: one entry (label and target the category) per distinct category of the
// commands matching the lower-cased `query`, in order of their first match.
std::vector<ExtraSearchEntry> keymap_search_entries(std::span<const CommandTexts> commands, std::string_view query);

// ---- The result.

struct SectionSearchMatches {
    std::set<std::size_t> items;                                    // entry indices whose own texts matched
    std::map<std::size_t, std::set<std::size_t>> dynamic_children;  // dynamic entry -> matched child positions
    bool title_matched = false;                                     // the query is in the section or page title

    bool has_match() const { return title_matched || !items.empty() || !dynamic_children.empty(); }
    bool operator==(const SectionSearchMatches&) const = default;
};

struct PageSearchMatches {
    std::vector<ExtraSearchEntry> extra_entries;           // from the custom items' search filters, in order
    std::map<std::size_t, SectionSearchMatches> sections;  // by the index of the section's header

    bool has_match() const;
    bool operator==(const PageSearchMatches&) const = default;
};

struct SearchMatches {
    std::optional<std::size_t> best_page;
    std::map<std::size_t, PageSearchMatches> pages;  // only the pages with a match

    bool has_page_match(std::size_t page) const { return pages.contains(page); }
    const PageSearchMatches* page(std::size_t page) const;
};

// How much of an entry a search shows: all of it, or for a dynamic entry its own row or not and some children.
struct DynamicSearchFilter {
    std::set<std::size_t> children;
    bool show_parent = false;
    bool operator==(const DynamicSearchFilter&) const = default;
};
struct WholeItem {
    bool operator==(const WholeItem&) const = default;
};
using PageItemSearchFilter = std::variant<WholeItem, DynamicSearchFilter>;

// The query trimmed of Unicode white space at both ends; empty means no search.
std::string_view search_query(std::string_view text);
// The query as the search and the keymap filter compare it: trimmed and lower-cased (full Unicode lower-casing).
std::string lowered_query(std::string_view text);

// Searches `pages` for `query`; an empty or blank query matches nothing and has no best page.
SearchMatches search_settings(std::span<const SettingsPage> pages, std::string_view query, ui::App& app);

// How many of `terms` occur in at least one of `texts`, each text lower-cased for the test.
std::size_t match_score(std::span<const std::string> terms, std::span<const std::string_view> texts);

// ---- What the sidebar and the content show of a result.

// What a sidebar row points at: a page, a section of a page (its header's index) or a keymap category.
struct SettingsSearchTarget {
    enum class Kind : unsigned char { Page, Section, KeymapCategory };
    Kind kind = Kind::Page;
    std::size_t page = 0;
    std::size_t section = 0;  // Section: the header's index in the page's items
    std::string category;     // KeymapCategory: the category text

    static SettingsSearchTarget for_page(std::size_t page) { return {Kind::Page, page, 0, {}}; }
    static SettingsSearchTarget for_section(std::size_t page, std::size_t header) {
        return {Kind::Section, page, header, {}};
    }
    static SettingsSearchTarget for_category(std::size_t page, std::string category) {
        return {Kind::KeymapCategory, page, 0, std::move(category)};
    }
    bool operator==(const SettingsSearchTarget&) const = default;
};

// One row of the sidebar's result list.
struct SearchSidebarEntry {
    SettingsSearchTarget target;
    std::string label;
    bool is_page = false;
    bool operator==(const SearchSidebarEntry&) const = default;
};

// The result list: per page with a matching section or sub-entry, in page order, the page row, then its matching
// sections in item order, then its sub-entries in their order.
std::vector<SearchSidebarEntry> search_sidebar_entries(std::span<const SettingsPage> pages,
                                                       const SearchMatches& matches);

// One entry a page body draws, with the search's filter for it (none: the whole entry).
struct ShownItem {
    std::size_t index = 0;
    std::optional<PageItemSearchFilter> filter;
    bool operator==(const ShownItem&) const = default;
};

// One section of a page body: its header's index (none for entries before the first header) and the entries drawn
// in it, the header first when it is drawn. A section may be handed over with nothing to draw.
struct ShownSection {
    std::optional<std::size_t> header;
    std::vector<ShownItem> items;
    bool operator==(const ShownSection&) const = default;
};

// The sections a normal page draws. Without `matches` (no search): every entry unfiltered. With matches that hold
// the page: the entries the search recorded, dynamic entries filtered to their matched children, entries before
// the first header dropped. With matches that do not hold the page: every entry unfiltered, unless nothing matched
// anywhere (`no_results`), when every section is empty.
std::vector<ShownSection> shown_sections(const SettingsPage& page, std::size_t page_index,
                                         const SearchMatches* matches);

}  // namespace quorvane::screens::settings
