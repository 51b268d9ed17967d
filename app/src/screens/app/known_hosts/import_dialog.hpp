#pragma once
// The known-hosts import dialog: the entries "Import Local" found that the vault lacks, for review, and their
// confirmation: every entry saved as a new item in one vault write. A failed save is shown by an error toast with
// the import's own failure title (kImportFailedTitle of quorvane/shared/known_hosts) and the error's message, and
// the dialog stays open so that the user can confirm again or cancel.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/services/known_hosts/known_hosts.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/error.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/list.hpp"
#include "ui_framework/shared_cell.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"

namespace quorvane::screens::app::known_hosts {

inline constexpr std::string_view kImportDialogIcon = "import";
inline constexpr std::string_view kFingerprintLabel = "Fingerprint";
inline constexpr std::string_view kImportSucceededTitle = "Known hosts imported";

// "" for one, "s" for any other count: the ending of a counted noun in the import texts.
std::string_view plural(std::size_t count);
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

// The notices of the import and its dialog: a toast of `kind` with a title and a text.
void show_import_toast(ui::App& app, services::toasts::ToastKind kind, std::string_view title, std::string text);

// "{n} revoked key{s} left out.": said under the list when the file revokes keys other lines carry.
std::string revoked_left_out_text(std::size_t count);
// "{n} hashed host name{s}: kept hashed, and matched when you connect.": said under the list when some entries are
// hashed, whose names the review cannot show.
std::string hashed_entries_text(std::size_t count);

// Each entry row's height (its 8 px gap included): the list is virtual, so only the rows in view are built, and
// its height shows at most kImportVisibleRows of them.
inline constexpr float kImportRowHeight = 64;
inline constexpr std::size_t kImportVisibleRows = 6;

inline constexpr float kImportDialogWidth = 520;
// Element ids of the footer buttons and of entry row i ("import-entry", i).
inline constexpr const char* kImportCancelId = "import-cancel";
inline constexpr const char* kImportConfirmId = "import-confirm";

class KnownHostsImportDialog;
using ImportDialogHandle = ui_primitives::dialog::DialogHandle<KnownHostsImportDialog>;
// The review the import leaves for the next dialog; the dialog's builder takes it out.
using PendingImport = ui::SharedCell<std::optional<::quorvane::services::known_hosts::ImportReview>>;

class KnownHostsImportDialog {
public:
    KnownHostsImportDialog(::quorvane::services::known_hosts::ImportReview review, ImportDialogHandle handle);

    ui::FocusHandle focus_handle(ui::App&) const { return focus_; }
    ui::AnyElement render(ui::Window& window, ui::Context<KnownHostsImportDialog>& cx);

    // The confirm button: one write of every entry; success says so and closes, a failure says so and stays.
    void confirm(ui::App& app);

    const std::vector<services::vault::types::SshKnownHost>& entries() const { return *entries_; }
    // The list's state: what the last frame built of it.
    const ui::ListState& list() const { return list_; }

private:
    ::quorvane::services::known_hosts::ImportReview review_;  // its entries moved into `entries_`
    std::shared_ptr<const std::vector<services::vault::types::SshKnownHost>> entries_;  // shared with the list's rows
    ui::ListState list_;
    ImportDialogHandle handle_;
    ui::FocusHandle focus_;
};

}  // namespace quorvane::screens::app::known_hosts
