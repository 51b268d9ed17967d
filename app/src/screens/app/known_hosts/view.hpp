#pragma once
// The known-hosts page's rows and texts, without drawing: the stored known hosts and the conflicted ones missing
// locally, filtered by host name and ordered by the page's sort mode (A-Z at every visit, never stored).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/screens/app/shared/collection.hpp"
#include "quorvane/screens/app/shared/conflicts.hpp"

namespace quorvane::screens::app::known_hosts {

using shared::SortMode;

// The mode each new page starts with; the page neither reads nor stores a sort setting.
inline constexpr SortMode kInitialSortMode = SortMode::AlphabeticalAsc;

inline constexpr std::string_view kSearchPlaceholder = "Search known hosts\u2026";
inline constexpr std::string_view kImportButtonLabel = "Import Local";
inline constexpr std::string_view kEmptyIcon = "archive-bookmark";
inline constexpr std::string_view kEmptyTitle = "No known hosts...";
inline constexpr std::string_view kEmptyText =
    "Known hosts are added when you connect to a new server and accept its fingerprint.";
inline constexpr std::string_view kNoMatchTitle = "No known hosts match";
inline constexpr std::string_view kNoMatchText = "Try a different search to find a known host.";

// One card.
struct KnownHostRow {
    std::string hostname;
    std::string title;     // "{host}:{port}"
    std::string subtitle;  // "{key type} — {fingerprint}"
    std::optional<shared::VaultConflict> conflict;
    shared::Uuid id;
    std::uint16_t port = 0;
};

// The rows in display order: the query is the search text lower-cased (not trimmed), and a row stays when its
// lower-cased host name contains it (port, key type and fingerprint are not searched); then ordered by `mode`.
std::vector<KnownHostRow> known_host_rows(ui::App& app, std::string_view search_text, SortMode mode);

}  // namespace quorvane::screens::app::known_hosts
