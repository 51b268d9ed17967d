#include "quorvane/screens/app/snippets/view.hpp"

#include <algorithm>

#include "quorvane/screens/app/shared/list_page.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::screens::app::snippets {

using services::vault::types::Snippet;
using services::vault::types::VaultItem;

std::string snippet_preview(std::string_view text) {
    std::string preview(quorvane_core::trim(text));
    std::replace(preview.begin(), preview.end(), '\n', ' ');
    return preview;
}

std::vector<SnippetRow> snippet_rows(ui::App& app, std::string_view search_text, SortMode mode) {
    const auto conflicts = shared::vault_conflict_map(app, services::vault::types::VaultItemKind::Snippet);
    auto items = shared::conflict_only_rows<Snippet>(app);
    const std::string query = shared::search_query(search_text);
    if (!query.empty()) {
        std::erase_if(items, [&](const VaultItem<Snippet>& item) {
            const std::string joined = item.content.name + " " + item.content.text;
            return !shared::search_matches(query, joined);
        });
    }
    shared::sort_rows(
        items, mode, [](const VaultItem<Snippet>& item) { return item.id; },
        [](const VaultItem<Snippet>& item) -> const std::string& { return item.content.name; });
    std::vector<SnippetRow> rows;
    rows.reserve(items.size());
    for (auto& item : items) {
        SnippetRow row;
        row.preview = snippet_preview(item.content.text);
        if (const auto found = conflicts.find(item.id); found != conflicts.end()) row.conflict = *found->second;
        row.id = item.id;
        row.name = std::move(item.content.name);
        row.text = std::move(item.content.text);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace quorvane::screens::app::snippets
