#pragma once
// What the vault list views show of sync conflicts, without drawing it: the open conflicts of one kind by item id,
// the rows that keep a conflicted item visible when it has no local item, the content standing in for an item whose
// conflict has neither side, and the redacted text of one side as the conflict dialog shows it with the dialog's
// other texts and the resolutions it offers.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvane/services/vault/conflicts.hpp"
#include "quorvane/services/vault/state.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::app::shared {

using services::vault::ConflictChoice;
using services::vault::VaultConflict;
using services::vault::types::JsonValue;
using services::vault::types::Uuid;
using services::vault::types::VaultItem;
using services::vault::types::VaultItemKind;

// The open conflicts of one kind by item id; a later conflict of the list replaces an earlier one of the same id.
// The pointers are into the `VaultConflicts` global and stay valid until it is next changed (one render).
using VaultConflictMap = std::unordered_map<Uuid, const VaultConflict*>;
VaultConflictMap vault_conflict_map(ui::App& app, VaultItemKind kind);

// Valid content of the kind standing in for an item whose conflict carries neither side ("Deleted host", "Deleted
// known host", ...), keys in the order the kind's record writes them; none for the preferences kind.
std::optional<JsonValue> conflict_placeholder_content(VaultItemKind kind);

// The local items of `Content`'s kind in stored order, followed by one row for each conflicted item of that kind that
// is missing from them, made from the conflict's local side, else its remote side, else the placeholder. A side that
// does not read as `Content` gives no row and is logged at error level as
// "failed to parse conflicted vault item {id}: {error}".
template <typename Content>
std::vector<VaultItem<Content>> conflict_only_rows(ui::App& app);

// Replaces, at any depth, the value of every object member named exactly "private_key", "password" or "passphrase"
// by the string "[redacted]" (whatever the value was); keys keep their order.
void redact_sensitive_fields(JsonValue& value);

// The body of one side's panel: "Deleted" for an absent side, else the redacted content as JSON indented by two
// spaces, one member per line, keys in stored order; empty when the content cannot be written.
std::string conflict_snapshot_text(const std::optional<JsonValue>& value);

// One side of the conflict dialog.
struct ConflictPanel {
    std::string_view title;
    std::string subtitle;
    std::string body;  // as conflict_snapshot_text gives it
};
inline constexpr std::string_view kConflictDialogTitle = "Resolve vault conflict";
inline constexpr std::string_view kConflictDialogSubtitle = "Choose which version should continue syncing.";
inline constexpr std::string_view kConflictDialogHint =
    "Keep Local overwrites remote. Keep Remote discards the local change. Duplicate Local keeps both.";
ConflictPanel local_conflict_panel(const VaultConflict& conflict);
// Its subtitle names the server version: "The synced vault snapshot at version {n}.".
ConflictPanel remote_conflict_panel(const VaultConflict& conflict);

// The dialog's buttons in footer order: "Duplicate Local" (only when there is a local version to keep as a copy),
// "Keep Remote", "Keep Local".
struct ConflictResolution {
    ConflictChoice choice;
    std::string_view label;
};
std::vector<ConflictResolution> offered_resolutions(const VaultConflict& conflict);

// A button's click: resolves the conflict with `choice` and starts a sync pass. A failure is only logged, at error
// level, as "failed to keep local conflict: ", "failed to keep remote conflict: " or "failed to duplicate local
// conflict: " followed by the error's message; the dialog closes either way.
void resolve_conflict(ui::App& app, const Uuid& item_id, ConflictChoice choice);

}  // namespace quorvane::screens::app::shared
