#include "quorvane/screens/app/known_hosts/view.hpp"

#include <fmt/format.h>

#include "quorvane_core/lib/text.hpp"

namespace quorvane::screens::app::known_hosts {

using services::vault::types::SshKnownHost;
using services::vault::types::VaultItem;

std::vector<KnownHostRow> known_host_rows(ui::App& app, std::string_view search_text, SortMode mode) {
    const auto conflicts = shared::vault_conflict_map(app, services::vault::types::VaultItemKind::SshKnownHost);
    auto items = shared::conflict_only_rows<SshKnownHost>(app);
    const std::string query = quorvane_core::to_lower_full(search_text);
    if (!query.empty()) {
        std::erase_if(items, [&](const VaultItem<SshKnownHost>& item) {
            return quorvane_core::to_lower_full(item.content.hostname).find(query) == std::string::npos;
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
