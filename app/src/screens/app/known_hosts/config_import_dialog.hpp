#pragma once
// The SSH config import dialog: each concrete alias of ~/.ssh/config with what it resolves to, to choose from; the
// pattern and Match blocks and the lines that do not come along, listed so that nothing is dropped silently; then a
// passphrase for each sealed key the chosen hosts log in with (or the agent instead); then one vault write.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/services/ssh_config/config_import.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/list.hpp"
#include "ui_framework/shared_cell.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"
#include "ui_primitives/input/single_line_input.hpp"

namespace quorvane::screens::app::known_hosts {

inline constexpr std::string_view kConfigImportTitle = "Import from SSH config";
inline constexpr std::string_view kConfigImportFailedTitle = "SSH config import failed";
inline constexpr std::string_view kConfigImportedTitle = "SSH config imported";
inline constexpr std::string_view kNoConfigHostsText = "No hosts found in ~/.ssh/config.";
// Element ids: the footer buttons, the passphrase step's buttons, host row i's switch ("config-host", i).
inline constexpr const char* kConfigCancelId = "config-import-cancel";
inline constexpr const char* kConfigConfirmId = "config-import-confirm";
inline constexpr const char* kConfigSkipKeyId = "config-import-skip-key";
inline constexpr const char* kConfigPassphraseId = "config-import-passphrase";
inline constexpr float kConfigRowHeight = 72;
inline constexpr std::size_t kConfigVisibleRows = 5;

// "Import {n} host{s}".
std::string config_import_button_text(std::size_t count);
// "Imported {n} host{s} and {k} key{s}." ("Imported {n} host{s}." without new keys).
std::string config_imported_text(std::size_t hosts, std::size_t keys);

class SshConfigImportDialog;
using ConfigImportDialogHandle = ui_primitives::dialog::DialogHandle<SshConfigImportDialog>;
using PendingConfigImport = ui::SharedCell<std::optional<services::ssh_config::ConfigReview>>;

class SshConfigImportDialog {
public:
    SshConfigImportDialog(services::ssh_config::ConfigReview review, ConfigImportDialogHandle handle,
                          ui::Entity<ui_primitives::input::SingleLineInput> passphrase);
    static ui::Entity<SshConfigImportDialog> create(ui::App& app, services::ssh_config::ConfigReview review,
                                                    ConfigImportDialogHandle handle);

    ui::FocusHandle focus_handle(ui::App&) const { return focus_; }
    ui::AnyElement render(ui::Window& window, ui::Context<SshConfigImportDialog>& cx);

    // Host rows the import writes (the aliases the vault lacks are chosen at first).
    const std::vector<bool>& chosen() const { return chosen_; }
    void toggle(std::size_t row, ui::Context<SshConfigImportDialog>& cx);
    // The confirm button: asks for the passphrases still missing, one key at a time, then imports.
    void confirm(ui::Context<SshConfigImportDialog>& cx);
    // The passphrase step's answers: the typed passphrase, or none to leave the key out (its hosts use the agent).
    void answer_passphrase(bool skip, ui::Context<SshConfigImportDialog>& cx);
    // The key whose passphrase is asked for, if any.
    std::optional<std::size_t> asking() const { return asking_; }
    const ui::ListState& list() const { return list_; }
    const services::ssh_config::ConfigReview& review() const { return *review_; }

private:
    std::vector<std::size_t> chosen_rows() const;
    void run_import(ui::Context<SshConfigImportDialog>& cx);
    ui::AnyElement render_review(ui::Window& window, ui::Context<SshConfigImportDialog>& cx);
    ui::AnyElement render_passphrase(ui::Context<SshConfigImportDialog>& cx);

    std::shared_ptr<const services::ssh_config::ConfigReview> review_;
    ConfigImportDialogHandle handle_;
    ui::Entity<ui_primitives::input::SingleLineInput> passphrase_input_;
    std::vector<bool> chosen_;
    ui::ListState list_;
    std::map<std::size_t, std::string> passphrases_;
    std::vector<std::size_t> skipped_;
    std::optional<std::size_t> asking_;
    std::optional<std::string> passphrase_error_;
    bool importing_ = false;
    ui::FocusHandle focus_;
};

}  // namespace quorvane::screens::app::known_hosts
