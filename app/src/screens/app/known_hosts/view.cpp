#include "quorvane/screens/app/known_hosts/view.hpp"

#include <fmt/format.h>

#include "quorvane/screens/app/shared/list_page.hpp"

namespace quorvane::screens::app::known_hosts {

using services::vault::types::SshKnownHost;
using services::vault::types::VaultItem;

std::vector<KnownHostRow> known_host_rows(ui::App& app, std::string_view search_text, SortMode mode) {
    const auto conflicts = shared::vault_conflict_map(app, services::vault::types::VaultItemKind::SshKnownHost);
    auto items = shared::conflict_only_rows<SshKnownHost>(app);
    const std::string query = shared::search_query(search_text);
    if (!query.empty()) {
        std::erase_if(items, [&](const VaultItem<SshKnownHost>& item) {
            return !shared::search_matches(query, item.content.hostname);
        });
    }
    shared::sort_rows(
        items, mode, [](const VaultItem<SshKnownHost>& item) { return item.id; },
        [](const VaultItem<SshKnownHost>& item) -> const std::string& { return item.content.hostname; });
    std::vector<KnownHostRow> rows;
    rows.reserve(items.size());
    for (auto& item : items) {
        KnownHostRow row;
        row.title = fmt::format("{}:{}", item.content.hostname, item.content.port);
        row.subtitle = fmt::format("{} \u2014 {}", item.content.key_type, item.content.fingerprint);
        if (const auto found = conflicts.find(item.id); found != conflicts.end()) row.conflict = *found->second;
        row.id = item.id;
        row.port = item.content.port;
        row.hostname = std::move(item.content.hostname);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace quorvane::screens::app::known_hosts
