#pragma once
// Deleting a vault item from a list page, without drawing: the texts of the destructive confirmation each kind of
// card asks with, and what its "Delete" answer does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/services/vault/types.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::app::shared {

using services::vault::types::Uuid;
using services::vault::types::VaultItemKind;

inline constexpr std::string_view kDeleteConfirmLabel = "Delete";
inline constexpr std::string_view kDeleteCancelLabel = "Cancel";

struct DeleteConfirmation {
    std::string title;
    std::string message;

    bool operator==(const DeleteConfirmation&) const = default;
};

// The confirmation of deleting an item of `kind` whose card names it `subject`: a host's, identity's, key's or
// snippet's name, cut here for display (its first 48 characters and "..." when longer) so that every page's message
// names an item the same way. A known host's subject is `known_host_subject`, taken as it is. None for the kinds no
// card deletes this way (host groups have their own flow; the preferences have no card).
std::optional<DeleteConfirmation> delete_confirmation(VaultItemKind kind, std::string_view subject);
// "{host}:{port}" with the host name cut for display as above; the port is never cut.
std::string known_host_subject(std::string_view hostname, std::uint16_t port);

// The "Delete" answer: one deletion of the item through `mutate_vault`. A failure is logged at error level as
// "failed to delete {kind}: {error}" and nothing is shown.
void delete_vault_item(ui::App& app, VaultItemKind kind, const Uuid& id);

}  // namespace quorvane::screens::app::shared
