/*
 * Turns vault conflicts into what the list pages and the conflict dialog need. For the lists,
 * conflicts are indexed by item id, and those without a local row get one built from the content
 * at hand. For the dialog, each side goes through a redacted copy before it becomes text, so both
 * panels treat secrets and absent sides alike. No state is kept here: reads go to the vault's own
 * state, and a chosen resolution is handed to the vault service.
 */
#include "quorvane/screens/app/shared/conflicts.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/log.hpp"

namespace quorvane::screens::app::shared {

namespace types = services::vault::types;

VaultConflictMap vault_conflict_map(ui::App& app, VaultItemKind kind) {
    VaultConflictMap map;
    // The loop variable must stay a reference: the map stores its address, and a copy made for
    // each pass would leave every pointer dangling.
    for (const VaultConflict& conflict : services::vault::vault_conflicts(app).conflicts) {
        if (conflict.kind == kind) map.insert_or_assign(conflict.item_id, &conflict);
    }
    return map;
}

std::optional<JsonValue> conflict_placeholder_content(VaultItemKind kind) {
    JsonValue content = JsonValue::object();
    switch (kind) {
        case VaultItemKind::SshHost:
            content["name"] = "Deleted host";
            content["hostname"] = "";
            content["port"] = 22;
            content["os"] = nullptr;
            content["icon"] = nullptr;
            content["group_id"] = nullptr;
            // Each inner pair starts with a string, which makes the JSON library build an object
            // here and not an array of arrays.
            content["auth"] = JsonValue{{"type", "Password"}, {"username", ""}, {"password", ""}};
            return content;
        case VaultItemKind::SshHostGroup:
            content["name"] = "Deleted group";
            content["color"] = nullptr;
            return content;
        case VaultItemKind::SshIdentity:
            content["name"] = "Deleted identity";
            content["username"] = "";
            content["password"] = nullptr;
            content["key_id"] = nullptr;
            return content;
        case VaultItemKind::SshKey:
            content["name"] = "Deleted key";
            content["key_type"] = "ed25519";
            content["private_key"] = "";
            content["public_key"] = "";
            content["passphrase"] = nullptr;
            content["fingerprint"] = "";
            content["is_encrypted"] = false;
            return content;
        case VaultItemKind::SshKnownHost:
            content["hostname"] = "Deleted known host";
            content["port"] = 0;
            content["key_type"] = "";
            content["fingerprint"] = "";
            return content;
        case VaultItemKind::Snippet:
            content["name"] = "Deleted snippet";
            content["text"] = "";
            return content;
        case VaultItemKind::UserPreferences:
            break;
    }
    return std::nullopt;
}

// Starts from the local rows and appends to them, so a local item is listed with its own stored
// content even while it is in conflict.
template <typename Content>
std::vector<VaultItem<Content>> conflict_only_rows(ui::App& app) {
    constexpr VaultItemKind kind = types::ContentTraits<Content>::kind;
    std::vector<VaultItem<Content>> rows = services::vault::list_of<Content>(services::vault::vault_items(app));
    std::unordered_set<Uuid> local_ids;
    for (const auto& row : rows) local_ids.insert(row.id);
    // The map is unordered, so the appended rows come in no fixed order; a page that needs one has
    // to sort the result. Each id occurs once in the map, so the set of local ids need not grow as
    // rows are added.
    for (const auto& [id, conflict] : vault_conflict_map(app, kind)) {
        if (local_ids.contains(id)) continue;
        std::optional<JsonValue> content;
        if (conflict->local) {
            content = conflict->local->content;
        } else if (conflict->remote) {
            // An item deleted locally but still present remotely lands here: it has no local row
            // and no local side, so it is listed with the remote content.
            content = conflict->remote->content;
        } else {
            content = conflict_placeholder_content(kind);
        }
        if (!content) continue;
        auto record = types::deserialize<Content>(*content);
        if (!record) {
            QLOG_ERROR("quorvane::screens::app::shared", "failed to parse conflicted vault item {}: {}", id,
                       record.error());
            // Content that cannot be read costs only its own row; the remaining conflicts are
            // still listed.
            continue;
        }
        rows.push_back(VaultItem<Content>{id, std::move(*record)});
    }
    return rows;
}

// The template's body is in this source file, so other files can link only against the content
// types instantiated here. A new type needs its own line, or its users fail to link.
template std::vector<VaultItem<types::SshHost>> conflict_only_rows(ui::App&);
template std::vector<VaultItem<types::SshHostGroup>> conflict_only_rows(ui::App&);
template std::vector<VaultItem<types::SshIdentity>> conflict_only_rows(ui::App&);
template std::vector<VaultItem<types::SshKey>> conflict_only_rows(ui::App&);
template std::vector<VaultItem<types::SshKnownHost>> conflict_only_rows(ui::App&);
template std::vector<VaultItem<types::Snippet>> conflict_only_rows(ui::App&);

void redact_sensitive_fields(JsonValue& value) {
    if (value.is_array()) {
        for (auto& element : value) redact_sensitive_fields(element);
    } else if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
            const std::string& key = member.key();
            if (key == "private_key" || key == "password" || key == "passphrase") {
                // The value is replaced whole and not searched further. A null becomes the same
                // text, so the panel does not tell an unset password from a set one.
                member.value() = "[redacted]";
            } else {
                // This reaches nested secrets: in a host, "auth" is not a listed name, so the walk
                // goes into it, replaces its "password" and leaves "type" and "username" as they
                // are.
                redact_sensitive_fields(member.value());
            }
        }
    }
}

std::string conflict_snapshot_text(const std::optional<JsonValue>& value) {
    if (!value) return "Deleted";
    // Redaction overwrites values in place, so it must work on a copy; the original still holds
    // the real secrets that resolving the conflict may need.
    JsonValue copy = *value;
    redact_sensitive_fields(copy);
    try {
        return copy.dump(2);
    } catch (const JsonValue::exception&) {
        // Text that is not UTF-8 cannot be written; the panel stays empty rather than showing half of it.
        return {};
    }
}

namespace {

// An absent side stays absent here, which is what makes its panel read "Deleted" and not show an
// empty object.
std::optional<JsonValue> side_content(const std::optional<services::vault::DecryptedVaultItem>& side) {
    if (!side) return std::nullopt;
    return side->content;
}

}  // namespace

ConflictPanel local_conflict_panel(const VaultConflict& conflict) {
    return {"Local version", "The pending local change that could not be pushed.",
            conflict_snapshot_text(side_content(conflict.local))};
}

ConflictPanel remote_conflict_panel(const VaultConflict& conflict) {
    return {"Remote version", fmt::format("The synced vault snapshot at version {}.", conflict.remote_version),
            conflict_snapshot_text(side_content(conflict.remote))};
}

// With no local side the list is Keep Remote, Keep Local; with one, Duplicate Local comes before
// them.
std::vector<ConflictResolution> offered_resolutions(const VaultConflict& conflict) {
    std::vector<ConflictResolution> offered;
    if (conflict.local) offered.push_back({ConflictChoice::DuplicateLocal, "Duplicate Local"});
    offered.push_back({ConflictChoice::KeepRemote, "Keep Remote"});
    offered.push_back({ConflictChoice::KeepLocal, "Keep Local"});
    return offered;
}

void resolve_conflict(ui::App& app, const Uuid& item_id, ConflictChoice choice) {
    auto resolved = services::vault::resolve_vault_conflict_inner(app, item_id, choice, true);
    if (resolved) return;
    // The prefix is chosen only after a failure. It starts empty, so a choice outside the switch
    // would still log the error's own message.
    std::string_view prefix;
    switch (choice) {
        case ConflictChoice::KeepLocal:
            prefix = "failed to keep local conflict: ";
            break;
        case ConflictChoice::KeepRemote:
            prefix = "failed to keep remote conflict: ";
            break;
        case ConflictChoice::DuplicateLocal:
            prefix = "failed to duplicate local conflict: ";
            break;
    }
    QLOG_ERROR("quorvane::screens::app::shared", "{}{}", prefix, resolved.error());
}

}  // namespace quorvane::screens::app::shared
