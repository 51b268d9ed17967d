#pragma once
// The snippets page's rows and texts, without drawing: the stored snippets and the conflicted ones missing locally,
// filtered over name and text and ordered by the sort mode kept in the preferences.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/screens/app/shared/collection.hpp"
#include "quorvane/screens/app/shared/conflicts.hpp"

namespace quorvane::screens::app::snippets {

using shared::SortMode;

inline constexpr std::string_view kSearchPlaceholder = "Search snippets\u2026";
inline constexpr std::string_view kNewSnippetLabel = "New snippet";
inline constexpr std::string_view kEditTooltip = "Edit";
inline constexpr std::string_view kEmptyIcon = "brackets-curly";
inline constexpr std::string_view kEmptyTitle = "No snippets yet...";
inline constexpr std::string_view kEmptyText = "Save reusable terminal commands and notes in your vault.";
inline constexpr std::string_view kNoMatchTitle = "No snippets match";
inline constexpr std::string_view kNoMatchText = "Try a different search to find a snippet.";

// One card.
struct SnippetRow {
    std::string name;
    std::string text;     // as stored
    std::string preview;  // see snippet_preview
    std::optional<shared::VaultConflict> conflict;
    shared::Uuid id;
};

// The card's one-line subtitle: the text trimmed of white space at both ends, then every line feed replaced by one
// space; carriage returns and everything else stay.
std::string snippet_preview(std::string_view text);

// The rows in display order: the query is the search text lower-cased (not trimmed), and a row stays when its name
// and text, joined by one space and lower-cased, contain it; then ordered by `mode`.
std::vector<SnippetRow> snippet_rows(ui::App& app, std::string_view search_text, SortMode mode);

}  // namespace quorvane::screens::app::snippets
