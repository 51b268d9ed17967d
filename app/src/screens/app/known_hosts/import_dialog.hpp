#pragma once
// The known-hosts import dialog's texts and its confirmation, without drawing: every reviewed entry saved as a new
// item in one vault write. A failed save is shown with the import's own failure title (kImportFailedTitle of
// quorvane/shared/known_hosts) and the error's message.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/error.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::app::known_hosts {

inline constexpr std::string_view kImportDialogIcon = "import";
inline constexpr std::string_view kFingerprintLabel = "Fingerprint";
inline constexpr std::string_view kImportSucceededTitle = "Known hosts imported";

// "Import {n} known host{s}": the dialog's title and its confirm button.
std::string import_title(std::size_t count);
// "Review the local known hosts that will be added to your vault from {label}."
std::string import_subtitle(std::string_view path_label);
// "Imported {n} known host{s}."
std::string imported_text(std::size_t count);

// Saves every entry, in order, as a new known host (one upsert without id each) with one `mutate_vault`; the entries
// are not compared with the vault again. A failure is logged at error level as "failed to import known hosts: {}" and
// returned, so the dialog stays open with it.
quorvane_core::Result<void> import_known_hosts(ui::App& app,
                                               const std::vector<services::vault::types::SshKnownHost>& entries);

}  // namespace quorvane::screens::app::known_hosts
