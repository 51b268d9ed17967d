#pragma once
// What the vault calls in neighbouring services that are installed by them at start-up:
// - `request_sync` asks for a sync pass of the current vault; the sync driver installs `FlushVaultHook` (which runs
//   its own `sync::flush_vault`). Until then (and in tests that do not install one) a request does nothing.
// - `refresh_app_settings` reloads the preferences item of the current vault and applies it, `reset_app_settings`
//   restores the defaults; the preferences service installs `AppSettingsApplier` to normalise, install and theme.

#include <functional>

#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/error.hpp"

namespace ui {
class App;
}

namespace quorvane::services::vault {

struct FlushVaultHook {
    std::function<void(ui::App&)> flush;
};

// Asks for a sync pass through the installed hook; without one, nothing happens.
void request_sync(ui::App& app);

// The preferences document as read from the vault: the item's content, or none when the vault has no preferences
// item (the defaults apply).
struct AppSettingsDocument {
    std::optional<types::JsonValue> content;
};

struct AppSettingsApplier {
    // Normalises, installs and applies the document (fonts, theme); returns the error that stopped it.
    std::function<quorvane_core::Result<void>(ui::App&, const AppSettingsDocument&)> apply;
    // Installs the default document with its fonts and theme (every account was locked).
    std::function<void(ui::App&)> reset = {};
};

// Reads the preferences item of the current vault with "SELECT blob FROM vault_items WHERE vault_id = ?1 AND id = ?2
// AND is_deleted = FALSE", opens it with `decrypt_raw_vault_item`, and hands the document to the installed
// `AppSettingsApplier`; an item of another kind under the preferences id counts as no document. A database error or
// a decryption failure is returned and nothing is applied.
quorvane_core::Result<AppSettingsDocument> refresh_app_settings(ui::App& app);

// Restores the default preferences through the installed `AppSettingsApplier`; without one, nothing happens.
void reset_app_settings(ui::App& app);

}  // namespace quorvane::services::vault
