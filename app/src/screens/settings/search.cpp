/*
 * Turns a typed query into scored matches per page, then turns those matches into sidebar rows and
 * into the entries a page body draws. `search_settings` walks each page's items in order and files
 * hits under the index of the latest section header. `search_sidebar_entries` and `shown_sections`
 * look them up by the same indices, so they must be given the pages that were searched, in the
 * same order. The query is lower-cased once at the start, the texts on each test. The command
 * functions use the same substring test to find the keymap's categories.
 */
#include "quorvane/screens/settings/search.hpp"

#include <algorithm>
#include <initializer_list>

#include "quorvane_core/lib/text.hpp"

namespace quorvane::screens::settings {

namespace {

using quorvane_core::to_lower_full;

// Lowers `text` only, so the needle has to arrive lower-cased: "font" is found in "Font size",
// "Font" is not. An empty needle is found in every text, so callers deal with an empty query
// themselves.
bool contains_lowered(std::string_view text, std::string_view lowered_needle) {
    return to_lower_full(text).find(lowered_needle) != std::string::npos;
}

bool any_contains(std::span<const std::string_view> texts, std::string_view lowered_query) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](std::string_view text) { return contains_lowered(text, lowered_query); });
}

// The walk over one page: the page's matches so far, its score, and the section entries are recorded in.
struct PageSearch {
    std::string_view query;  // trimmed and lower-cased
    std::span<const std::string> terms;
    PageSearchMatches matches;
    std::size_t score = 0;
    std::optional<std::size_t> current_section;

    // An entry whose texts hold the query: recorded in the current section and scored; nothing before the first
    // section header.
    void record_item_match(std::size_t entry, std::span<const std::string_view> texts) {
        if (!current_section) return;
        matches.sections[*current_section].items.insert(entry);
        // The page and section titles are among `texts`, so words found only there count too: with
        // the terms "font" and "size" both present this adds 6.
        score += 3 * match_score(terms, texts);
    }
};

void search_page(const SettingsPage& page, PageSearch& search, ui::App& app) {
    std::string_view section_title = page.title;
    for (std::size_t entry = 0; entry < page.items.size(); ++entry) {
        const SettingsPageItem& item = page.items[entry];
        if (const auto* section = item.as<SettingsPageItem::Section>()) {
            section_title = section->title;
            // The page title is tested again at each header, so a query found in it marks every
            // section of the page. For "terminal" on a page "Terminal" with three sections, the
            // titles alone give 10 + 3 * 5 = 25.
            if (contains_lowered(section_title, search.query) || contains_lowered(page.title, search.query)) {
                search.matches.sections[entry].title_matched = true;
                const std::string_view titles[] = {section_title, page.title};
                search.score += 5 * match_score(search.terms, titles);
            }
            search.current_section = entry;
        } else if (const auto* setting = item.as<SettingsPageItem::Setting>()) {
            const std::string_view texts[] = {page.title, section_title, setting->item.title,
                                              setting->item.description};
            if (any_contains(texts, search.query)) search.record_item_match(entry, texts);
        } else if (const auto* dynamic = item.as<SettingsPageItem::Dynamic>()) {
            // Only the branch the selector picks now is searched; without a selector there is
            // none, and just the dynamic entry's own row can match.
            const std::optional<std::size_t> branch = dynamic->selector ? dynamic->selector(app) : std::nullopt;
            const std::string_view texts[] = {page.title, section_title, dynamic->item.title,
                                              dynamic->item.description};
            if (any_contains(texts, search.query)) search.record_item_match(entry, texts);
            // The entry's own row is already handled above, so leaving here drops only the
            // children: there is no branch, its number is past the last one, or no header has been
            // met to file them under.
            if (!branch || *branch >= dynamic->branches.size() || !search.current_section) continue;
            const std::vector<SettingItem>& children = dynamic->branches[*branch];
            for (std::size_t child = 0; child < children.size(); ++child) {
                const std::string_view child_texts[] = {page.title, section_title, children[child].title,
                                                        children[child].description};
                if (!any_contains(child_texts, search.query)) continue;
                // Children are recorded whether or not the parent row matched. The positions count
                // within the branch picked above and mean other settings once the selector picks
                // another.
                search.matches.sections[*search.current_section].dynamic_children[entry].insert(child);
                search.score += 2 * match_score(search.terms, child_texts);
            }
        } else if (const auto* custom = item.as<SettingsPageItem::Custom>()) {
            std::vector<std::string_view> texts{page.title, section_title, custom->id};
            texts.insert(texts.end(), custom->keywords.begin(), custom->keywords.end());
            if (any_contains(texts, search.query)) search.record_item_match(entry, texts);
            // Asked even if the entry's own texts did not match or no header has been met yet.
            // What it returns belongs to the page as a whole and adds nothing to the score.
            if (custom->search_filter) {
                std::vector<ExtraSearchEntry> extra = custom->search_filter(search.query, app);
                search.matches.extra_entries.insert(search.matches.extra_entries.end(),
                                                    std::make_move_iterator(extra.begin()),
                                                    std::make_move_iterator(extra.end()));
            }
        }
    }
}

}  // namespace

std::vector<std::size_t> matching_commands(std::span<const CommandTexts> commands, std::string_view filter) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const CommandTexts& command = commands[i];
        if (filter.empty() || contains_lowered(command.title, filter) ||
            contains_lowered(command.description, filter) || contains_lowered(command.category, filter)) {
            positions.push_back(i);
        }
    }
    return positions;
}

// Compares categories exactly, so "Tabs" and "tabs" stay two entries. Positions index `commands`
// unchecked and must come from the same table.
std::vector<std::string> command_categories(std::span<const CommandTexts> commands,
                                            std::span<const std::size_t> positions) {
    std::vector<std::string> categories;
    for (std::size_t position : positions) {
        const std::string& category = commands[position].category;
        if (std::find(categories.begin(), categories.end(), category) == categories.end()) {
            categories.push_back(category);
        }
    }
    return categories;
}

std::vector<ExtraSearchEntry> keymap_search_entries(std::span<const CommandTexts> commands, std::string_view query) {
    // Lower-cases but does not trim, so blanks around `query` count as part of the needle; an
    // empty query yields every category.
    const std::vector<std::size_t> matched = matching_commands(commands, to_lower_full(query));
    std::vector<ExtraSearchEntry> entries;
    for (std::string& category : command_categories(commands, matched)) {
        // Braced members are initialised left to right: the copy is taken before the string is
        // moved from.
        entries.push_back({category, std::move(category)});
    }
    return entries;
}

bool PageSearchMatches::has_match() const {
    return !extra_entries.empty() || std::any_of(sections.begin(), sections.end(),
                                                 [](const auto& section) { return section.second.has_match(); });
}

const PageSearchMatches* SearchMatches::page(std::size_t page) const {
    auto found = pages.find(page);
    return found == pages.end() ? nullptr : &found->second;
}

std::string_view search_query(std::string_view text) { return quorvane_core::trim(text); }

std::string lowered_query(std::string_view text) { return to_lower_full(search_query(text)); }

SearchMatches search_settings(std::span<const SettingsPage> pages, std::string_view query, ui::App& app) {
    SearchMatches result;
    const std::string lowered = lowered_query(query);
    // Without this return an empty query would be found in every text and match each entry below a
    // header.
    if (lowered.empty()) return result;
    std::vector<std::string> terms;
    for (std::string_view word : quorvane_core::split_at_white_space(lowered)) terms.emplace_back(word);

    std::size_t best_score = 0;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const SettingsPage& page = pages[index];
        PageSearch search{lowered, terms, {}, 0, std::nullopt};
        const std::string_view title[] = {page.title};
        // Scored before it is known whether the page matches. For "font size" a page titled "Font"
        // starts with 10, yet is dropped below if nothing on it matched the whole phrase.
        search.score = 10 * match_score(terms, title);
        search_page(page, search, app);
        if (!search.matches.has_match()) continue;
        // `>=` matters at zero too: a page found only through extra entries can score 0 and must
        // still become the best page when no other has scored.
        if (search.score >= best_score) {
            result.best_page = index;
            best_score = search.score;
        }
        result.pages.emplace(index, std::move(search.matches));
    }
    return result;
}

// Counts terms, not occurrences: "font" and "size" against "Font" and "Font size" give 2, though
// "font" is in both texts. The terms must be lower-cased already.
std::size_t match_score(std::span<const std::string> terms, std::span<const std::string_view> texts) {
    std::vector<std::string> lowered;
    lowered.reserve(texts.size());
    for (std::string_view text : texts) lowered.push_back(to_lower_full(text));
    return static_cast<std::size_t>(std::count_if(terms.begin(), terms.end(), [&](const std::string& term) {
        return std::any_of(lowered.begin(), lowered.end(),
                           [&](const std::string& text) { return text.find(term) != std::string::npos; });
    }));
}

std::vector<SearchSidebarEntry> search_sidebar_entries(std::span<const SettingsPage> pages,
                                                       const SearchMatches& matches) {
    std::vector<SearchSidebarEntry> entries;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const PageSearchMatches* page_matches = matches.page(index);
        if (!page_matches || !page_matches->has_match()) continue;
        const SettingsPage& page = pages[index];
        entries.push_back({SettingsSearchTarget::for_page(index), std::string(page.title), true});
        for (std::size_t entry = 0; entry < page.items.size(); ++entry) {
            const auto* section = page.items[entry].as<SettingsPageItem::Section>();
            auto found = page_matches->sections.find(entry);
            if (section && found != page_matches->sections.end() && found->second.has_match()) {
                entries.push_back(
                    {SettingsSearchTarget::for_section(index, entry), std::string(section->title), false});
            }
        }
        for (const ExtraSearchEntry& extra : page_matches->extra_entries) {
            entries.push_back({SettingsSearchTarget::for_category(index, extra.target), extra.label, false});
        }
    }
    return entries;
}

std::vector<ShownSection> shown_sections(const SettingsPage& page, std::size_t page_index,
                                         const SearchMatches* matches) {
    // Tells a search that found nothing anywhere from one that found only other pages: the first
    // leaves this page's sections empty, the second leaves the page unfiltered.
    const bool no_results = matches && matches->pages.empty();
    const PageSearchMatches* page_matches = matches ? matches->page(page_index) : nullptr;
    std::vector<ShownSection> sections;
    for (std::size_t entry = 0; entry < page.items.size(); ++entry) {
        const SettingsPageItem& item = page.items[entry];
        const bool is_header = item.as<SettingsPageItem::Section>() != nullptr;
        if (is_header) {
            sections.push_back({entry, {}});
        }
        if (no_results) continue;
        if (!page_matches) {
            // Not searching, or the page has no part in the result: everything, unfiltered.
            if (sections.empty()) sections.push_back({std::nullopt, {}});
            sections.back().items.push_back({entry, std::nullopt});
            continue;
        }
        if (sections.empty()) continue;  // before the first header: never shown while searching
        // The last section has a header here: one without is made only in the unfiltered branch,
        // and which branch runs is the same for every entry of the page.
        auto found = page_matches->sections.find(*sections.back().header);
        if (found == page_matches->sections.end()) continue;
        const SectionSearchMatches& section = found->second;
        const bool recorded = section.items.contains(entry);
        if (is_header) {
            if (section.has_match()) sections.back().items.push_back({entry, WholeItem{}});
        } else if (item.as<SettingsPageItem::Dynamic>()) {
            auto children = section.dynamic_children.find(entry);
            const bool has_children = children != section.dynamic_children.end() && !children->second.empty();
            if (recorded || has_children) {
                // With child 2 matched but not the parent row, this holds the set {2} and false;
                // with only the parent row matched, an empty set and true.
                DynamicSearchFilter filter{has_children ? children->second : std::set<std::size_t>{}, recorded};
                sections.back().items.push_back({entry, std::move(filter)});
            }
        } else if (recorded) {
            sections.back().items.push_back({entry, WholeItem{}});
        }
    }
    return sections;
}

}  // namespace quorvane::screens::settings
