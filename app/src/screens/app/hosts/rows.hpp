#pragma once
// The Hosts page's rows, without drawing: the group and host cards one render shows, with their subtitles, count
// texts and open conflicts, sorted, and cut into the rows of the page's virtual list (section labels and rows of
// cards).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quorvane/screens/app/shared/collection.hpp"
#include "quorvane/screens/app/shared/conflicts.hpp"
#include "quorvane/services/vault/types.hpp"

namespace quorvane::screens::app::hosts {

using services::vault::types::HostGroupColor;
using services::vault::types::SshHost;
using services::vault::types::SshHostAuth;
using services::vault::types::SshHostGroup;
using shared::SortMode;
using shared::Uuid;
using shared::VaultConflict;
using shared::VaultItem;

inline constexpr std::string_view kUnknownIdentity = "Unknown identity";
inline constexpr std::string_view kGroupsLabel = "Groups";
inline constexpr std::string_view kHostsLabel = "Hosts";

struct HostRow {
    Uuid id;
    SshHost host;
    std::string subtitle;
    std::optional<VaultConflict> conflict;
};

struct GroupRow {
    Uuid id;
    std::string name;
    std::optional<HostGroupColor> color;
    std::string count_text;  // "1 host", "{n} hosts"
    std::optional<VaultConflict> conflict;
};

// One row of the page's virtual list: a section label, or the cards [start, end) of the sorted groups or hosts.
struct HostsVirtualRow {
    enum class Kind : unsigned char { Label, Groups, Hosts };
    Kind kind = Kind::Label;
    std::string_view label;
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const HostsVirtualRow&) const = default;
};

// A known host's endpoint as the install check compares it: exactly, no case folding or trimming.
struct Endpoint {
    std::string hostname;
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};
struct EndpointHash {
    std::size_t operator()(const Endpoint& endpoint) const;
};
using KnownEndpoints = std::unordered_set<Endpoint, EndpointHash>;

// Everything one render of the page lists. The row vectors are shared with the list's row builder, which runs
// later and only for the rows in view.
struct HostsPageRows {
    std::shared_ptr<const std::vector<GroupRow>> groups;
    std::shared_ptr<const std::vector<HostRow>> hosts;
    std::vector<HostsVirtualRow> rows;
    // The open group's item, when the page is inside a group that the vault (or a conflict) still holds.
    std::optional<VaultItem<SshHostGroup>> current_group;
    KnownEndpoints known_endpoints;
    bool searching = false;
};

// How a host logs in, as its card and its search text name it: a profile's name ("Unknown identity" for a missing
// one), else the username of the password, key or agent login.
std::string auth_label(const SshHostAuth& auth, const std::unordered_map<Uuid, std::string>& identity_names);
// What a host's card adds after its login: " · via {jump host}" ("via a missing host" when it is gone),
// " · agent forwarding" when on, " · 1 forward" / " · {n} forwards"; empty for a direct host with none of these.
std::string host_connection_details(const SshHost& host, const std::unordered_map<Uuid, std::string>& host_names);
// "{name} {hostname} {port} {auth label} {os} {group name}" lower-cased; an absent system or group is empty text.
std::string host_search_text(const SshHost& host, std::string_view auth_label, std::string_view group_name);
// "1 host" for one, "{n} hosts" otherwise (0 included).
std::string host_count_text(std::size_t count);

// The rows of one render from the vault items, the open conflicts, the search text (lower-cased, never trimmed), the
// open group, the sort mode and the number of card columns.
HostsPageRows hosts_page_rows(ui::App& app, std::string_view search_text, const std::optional<Uuid>& current_group,
                              SortMode mode, int columns);

}  // namespace quorvane::screens::app::hosts
