/*
 * Turns the vault's hosts, groups, identities and known hosts into the cards and list rows of one
 * render. hosts_page_rows gathers name and conflict lookups by id, filters and fills the two card
 * vectors, sorts them, and only then cuts them into index ranges, since the ranges point into the
 * sorted order. The text functions before it supply both the subtitles and the searched text, so a
 * search finds a login under the name its card shows. Nothing is kept between calls.
 */
#include "quorvane/screens/app/hosts/rows.hpp"

#include <fmt/format.h>

#include <functional>
#include <variant>

#include "quorvane/screens/app/shared/list_page.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::screens::app::hosts {

using services::vault::types::VaultItemKind;

// Uses the same two fields as Endpoint's equality, so equal endpoints always hash alike.
std::size_t EndpointHash::operator()(const Endpoint& endpoint) const {
    return std::hash<std::string>()(endpoint.hostname) * 31u + endpoint.port;
}

std::string auth_label(const SshHostAuth& auth, const std::unordered_map<Uuid, std::string>& identity_names) {
    if (const auto* identity = std::get_if<SshHostAuth::Identity>(&auth.value)) {
        const auto found = identity_names.find(identity->identity_id);
        return found != identity_names.end() ? found->second : std::string(kUnknownIdentity);
    }
    if (const auto* password = std::get_if<SshHostAuth::Password>(&auth.value)) return password->username;
    if (const auto* agent = std::get_if<SshHostAuth::Agent>(&auth.value)) return agent->username;
    // The last alternative is fetched without a test: std::get throws for a login that is not a
    // key, so a new kind of login needs its own branch before this line.
    return std::get<SshHostAuth::Key>(auth.value).username;
}

// Each part brings its own leading separator, so the result can be appended straight to a login
// label: a jump host "bastion" and two forwards give " · via bastion · 2 forwards".
std::string host_connection_details(const SshHost& host, const std::unordered_map<Uuid, std::string>& host_names) {
    std::string text;
    if (host.jump_host_id) {
        const auto found = host_names.find(*host.jump_host_id);
        text += found != host_names.end() ? " · via " + found->second : std::string(" · via a missing host");
    }
    if (host.agent_forwarding) text += " · agent forwarding";
    if (const std::size_t n = host.port_forwards.size(); n > 0) {
        text += n == 1 ? std::string(" · 1 forward") : fmt::format(" · {} forwards", n);
    }
    return text;
}

// The fields are joined by single spaces, so a query can run across neighbours: "alpha 22" finds
// hostname "alpha" with port 22.
std::string host_search_text(const SshHost& host, std::string_view auth_label, std::string_view group_name) {
    return quorvane_core::to_lower_full(fmt::format("{} {} {} {} {} {}", host.name, host.hostname, host.port,
                                                    auth_label, host.os.value_or(std::string()), group_name));
}

std::string host_count_text(std::size_t count) {
    return count == 1 ? std::string("1 host") : fmt::format("{} hosts", count);
}

HostsPageRows hosts_page_rows(ui::App& app, std::string_view search_text, const std::optional<Uuid>& current_group,
                              SortMode mode, int columns) {
    const auto host_conflicts = shared::vault_conflict_map(app, VaultItemKind::SshHost);
    const auto group_conflicts = shared::vault_conflict_map(app, VaultItemKind::SshHostGroup);
    const auto group_items = shared::conflict_only_rows<SshHostGroup>(app);
    const auto host_items = shared::conflict_only_rows<SshHost>(app);
    const auto& items = services::vault::vault_items(app);

    HostsPageRows page;
    // Known hosts with the same hostname and port collapse into one entry, as only their presence
    // is asked for later.
    for (const auto& known : items.ssh_known_hosts) {
        page.known_endpoints.insert(Endpoint{known.content.hostname, known.content.port});
    }
    const std::string query = shared::search_query(search_text);
    // The query is not trimmed, so a lone space already counts as a search.
    page.searching = !query.empty();
    const bool at_root = !current_group.has_value();

    std::unordered_map<Uuid, std::string> group_names;
    for (const auto& group : group_items) {
        group_names.emplace(group.id, group.content.name);
        if (current_group && group.id == *current_group) page.current_group = group;
    }
    std::unordered_map<Uuid, std::string> identity_names;
    for (const auto& identity : items.ssh_identities) identity_names.emplace(identity.id, identity.content.name);
    std::unordered_map<Uuid, std::string> host_names;
    for (const auto& host : host_items) host_names.emplace(host.id, host.content.name);

    auto groups = std::make_shared<std::vector<GroupRow>>();
    // Group cards appear only at the root without a search. During a search a group still counts
    // through its hosts' search text.
    if (at_root && !page.searching) {
        std::unordered_map<Uuid, std::size_t> counts;
        for (const auto& host : host_items) {
            if (host.content.group_id) ++counts[*host.content.group_id];
        }
        groups->reserve(group_items.size());
        for (const auto& group : group_items) {
            // Indexing counts adds a zero for a group no host points to, which gives "0 hosts".
            GroupRow row{group.id, group.content.name, group.content.color, host_count_text(counts[group.id]), {}};
            if (const auto found = group_conflicts.find(group.id); found != group_conflicts.end()) {
                row.conflict = *found->second;
            }
            groups->push_back(std::move(row));
        }
    }

    auto hosts = std::make_shared<std::vector<HostRow>>();
    for (const auto& host : host_items) {
        const auto& group_id = host.content.group_id;
        // Inside a group only its own hosts pass, with or without a search. At the root a host
        // whose group id matches no listed group is kept, so it does not vanish along with its
        // group; a search at the root looks through all hosts.
        if (current_group) {
            if (group_id != current_group) continue;
        } else if (!page.searching && group_id && group_names.contains(*group_id)) {
            continue;  // listed inside its group
        }
        std::string label = auth_label(host.content.auth, identity_names);
        const std::string* group_name = nullptr;
        if (group_id) {
            if (const auto found = group_names.find(*group_id); found != group_names.end()) group_name = &found->second;
        }
        if (page.searching &&
            host_search_text(host.content, label, group_name ? *group_name : std::string()).find(query) ==
                std::string::npos) {
            continue;
        }
        HostRow row{host.id, host.content, {}, {}};
        // The label may be moved away here, so the search test above has to come first. The
        // group's name is put in front only in a search at the root, where hosts of different
        // groups are mixed: "Servers · admin".
        row.subtitle =
            page.searching && at_root && group_name ? fmt::format("{} · {}", *group_name, label) : std::move(label);
        row.subtitle += host_connection_details(host.content, host_names);
        if (const auto found = host_conflicts.find(host.id); found != host_conflicts.end()) {
            row.conflict = *found->second;
        }
        hosts->push_back(std::move(row));
    }

    shared::sort_rows(
        *groups, mode, [](const GroupRow& row) { return row.id; },
        [](const GroupRow& row) -> const std::string& { return row.name; });
    shared::sort_rows(
        *hosts, mode, [](const HostRow& row) { return row.id; },
        [](const HostRow& row) -> const std::string& { return row.host.name; });

    // Section labels are needed only to tell two sections apart. As groups is empty inside a group
    // and during a search, labels occur only at the root without a query.
    const bool labelled = !groups->empty() && !hosts->empty();
    if (labelled) page.rows.push_back({HostsVirtualRow::Kind::Label, kGroupsLabel, 0, 0});
    for (const auto& [start, end] : shared::grid_row_ranges(groups->size(), columns)) {
        page.rows.push_back({HostsVirtualRow::Kind::Groups, {}, start, end});
    }
    if (labelled) page.rows.push_back({HostsVirtualRow::Kind::Label, kHostsLabel, 0, 0});
    for (const auto& [start, end] : shared::grid_row_ranges(hosts->size(), columns)) {
        page.rows.push_back({HostsVirtualRow::Kind::Hosts, {}, start, end});
    }
    // From here on the vectors are shared as const: reordering them would make the ranges in
    // page.rows point at other cards.
    page.groups = std::move(groups);
    page.hosts = std::move(hosts);
    return page;
}

}  // namespace quorvane::screens::app::hosts
