/*
 * Words the question asked before a vault item is deleted and carries out the deletion. A caller
 * passes an item's kind and subject to get a title and message, building the subject with
 * known_host_subject when the item is a known host. Once the user agrees, the same kind goes with
 * the item's id into the delete call. The functions share no state, so the caller has to keep
 * kind, subject and id belonging to one item.
 */
#include "quorvane/screens/app/shared/delete_item.hpp"

#include <fmt/format.h>

#include <vector>

#include "quorvane/components/ui/display_text.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/log.hpp"

namespace quorvane::screens::app::shared {

std::optional<DeleteConfirmation> delete_confirmation(VaultItemKind kind, std::string_view subject) {
    const std::string name = components::ui::short_display_text(subject);
    switch (kind) {
        case VaultItemKind::SshHost:
            return DeleteConfirmation{
                "Delete host?", fmt::format("{} will be removed from your vault. This action cannot be undone.", name)};
        case VaultItemKind::SshKnownHost:
            // The subject goes in uncut because known_host_subject has already shortened the host.
            // A second cut would lose the port: 48 characters, "..." and ":22" make 54, past the
            // limit of 48.
            return DeleteConfirmation{
                "Delete known host?",
                fmt::format("{} will be removed from your vault. This action cannot be undone.", subject)};
        case VaultItemKind::SshIdentity:
            return DeleteConfirmation{
                "Delete identity?",
                fmt::format("{} will be removed from your vault. Any hosts using this profile will be switched to "
                            "manual password authentication.",
                            name)};
        case VaultItemKind::SshKey:
            return DeleteConfirmation{
                "Delete key?",
                fmt::format("{} will be removed from your vault. Any hosts or profiles using this key will be updated.",
                            name)};
        case VaultItemKind::Snippet:
            return DeleteConfirmation{
                "Delete snippet?",
                fmt::format("{} will be removed from your vault. This action cannot be undone.", name)};
        // These kinds fall out of the switch to nullopt, so a caller must test the result before
        // reading a title.
        case VaultItemKind::SshHostGroup:
        case VaultItemKind::UserPreferences:
            break;
    }
    return std::nullopt;
}

std::string known_host_subject(std::string_view hostname, std::uint16_t port) {
    return fmt::format("{}:{}", components::ui::short_display_text(hostname), port);
}

void delete_vault_item(ui::App& app, VaultItemKind kind, const Uuid& id) {
    // mutate_vault works on batches, so one deletion travels as a batch of one.
    std::vector<services::vault::VaultMutation> batch{services::vault::VaultMutation::remove(kind, id)};
    if (auto deleted = services::vault::mutate_vault(app, batch); !deleted) {
        QLOG_ERROR("quorvane::screens::app::shared", "failed to delete {}: {}", kind, deleted.error());
    }
}

}  // namespace quorvane::screens::app::shared
