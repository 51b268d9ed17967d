#include "quorvane/screens/app/known_hosts/import_dialog.hpp"

#include <fmt/format.h>

#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/log.hpp"

namespace quorvane::screens::app::known_hosts {

namespace {

std::string_view plural(std::size_t count) { return count == 1 ? "" : "s"; }

}  // namespace

std::string import_title(std::size_t count) { return fmt::format("Import {} known host{}", count, plural(count)); }

std::string import_subtitle(std::string_view path_label) {
    return fmt::format("Review the local known hosts that will be added to your vault from {}.", path_label);
}

std::string imported_text(std::size_t count) { return fmt::format("Imported {} known host{}.", count, plural(count)); }

quorvane_core::Result<void> import_known_hosts(ui::App& app,
                                               const std::vector<services::vault::types::SshKnownHost>& entries) {
    std::vector<services::vault::VaultMutation> batch;
    batch.reserve(entries.size());
    for (const auto& entry : entries) {
        batch.push_back(services::vault::VaultMutation::upsert(services::vault::types::VaultItemKind::SshKnownHost,
                                                               std::nullopt,
                                                               services::vault::types::to_content_value(entry)));
    }
    auto saved = services::vault::mutate_vault(app, batch);
    if (!saved) {
        QLOG_ERROR("quorvane::screens::app::known_hosts::import_dialog", "failed to import known hosts: {:#}",
                   saved.error());
    }
    return saved;
}

}  // namespace quorvane::screens::app::known_hosts
