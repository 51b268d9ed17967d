#include "quorvane/screens/app/keychain/view.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>

#include "quorvane/screens/app/keychain/key_dialog.hpp"
#include "quorvane/screens/app/shared/list_page.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::screens::app::keychain {

namespace types = services::vault::types;

std::string_view auth_label(bool has_key, bool has_password) {
    if (has_key) return has_password ? "Key + password" : "Key only";
    return has_password ? "Password only" : "No auth configured";
}

namespace {

std::optional<shared::VaultConflict> conflict_of(const shared::VaultConflictMap& map, const shared::Uuid& id) {
    const auto found = map.find(id);
    if (found == map.end()) return std::nullopt;
    return *found->second;
}

template <typename Row>
void keep_matching(std::vector<Row>& rows, std::string_view query) {
    std::erase_if(rows, [&](const Row& row) { return !shared::search_matches(query, row.search_text); });
}

void cut_into_rows(std::vector<KeychainVirtualRow>& out, KeychainVirtualRow::Kind kind, std::size_t count,
                   int columns) {
    for (const auto& [start, end] : shared::grid_row_ranges(count, columns)) out.push_back({kind, {}, start, end});
}

}  // namespace

KeychainRows keychain_rows(ui::App& app, std::string_view search_text, SortMode mode, int columns) {
    const auto identity_conflicts = shared::vault_conflict_map(app, types::VaultItemKind::SshIdentity);
    const auto key_conflicts = shared::vault_conflict_map(app, types::VaultItemKind::SshKey);
    const auto identities = shared::conflict_only_rows<types::SshIdentity>(app);
    const auto keys = shared::conflict_only_rows<types::SshKey>(app);

    const std::string query = shared::search_query(search_text);
    KeychainRows out;
    out.searching = !query.empty();
    out.section_labels = !identities.empty() && !keys.empty();

    std::unordered_set<shared::Uuid> key_ids;
    for (const auto& key : keys) key_ids.insert(key.id);

    std::vector<IdentityRow> profiles;
    profiles.reserve(identities.size());
    for (const auto& item : identities) {
        IdentityRow row{item.content, {}, std::nullopt, conflict_of(identity_conflicts, item.id), item.id};
        if (!item.content.username.empty()) row.subtitle = item.content.username;
        if (out.searching) {
            const bool has_key = item.content.key_id && key_ids.contains(*item.content.key_id);
            row.search_text =
                quorvane_core::to_lower_full(fmt::format("{} {} {}", item.content.name, item.content.username,
                                                         auth_label(has_key, item.content.password.has_value())));
        }
        profiles.push_back(std::move(row));
    }
    std::vector<KeyRow> key_rows;
    key_rows.reserve(keys.size());
    for (const auto& item : keys) {
        KeyRow row{item.content, {}, std::nullopt, conflict_of(key_conflicts, item.id), item.id};
        if (!item.content.fingerprint.empty()) row.subtitle = item.content.fingerprint;
        if (out.searching) {
            row.search_text = quorvane_core::to_lower_full(fmt::format(
                "{} {} {}", item.content.name, key_type_label(item.content.key_type), item.content.fingerprint));
        }
        key_rows.push_back(std::move(row));
    }
    if (out.searching) {
        keep_matching(profiles, query);
        keep_matching(key_rows, query);
    }
    shared::sort_rows(
        profiles, mode, [](const IdentityRow& r) { return r.id; },
        [](const IdentityRow& r) -> const std::string& { return r.identity.name; });
    shared::sort_rows(
        key_rows, mode, [](const KeyRow& r) { return r.id; },
        [](const KeyRow& r) -> const std::string& { return r.key.name; });

    if (!profiles.empty()) {
        if (out.section_labels) out.rows.push_back({KeychainVirtualRow::Kind::SectionLabel, kProfilesLabel, 0, 0});
        cut_into_rows(out.rows, KeychainVirtualRow::Kind::ProfileCards, profiles.size(), columns);
    }
    if (!key_rows.empty()) {
        if (out.section_labels) out.rows.push_back({KeychainVirtualRow::Kind::SectionLabel, kKeysLabel, 0, 0});
        cut_into_rows(out.rows, KeychainVirtualRow::Kind::KeyCards, key_rows.size(), columns);
    }
    out.profiles = std::make_shared<const std::vector<IdentityRow>>(std::move(profiles));
    out.keys = std::make_shared<const std::vector<KeyRow>>(std::move(key_rows));
    return out;
}

}  // namespace quorvane::screens::app::keychain
