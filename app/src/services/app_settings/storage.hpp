#pragma once
// Keeps the preferences document in force: the installed document every view reads, its storage as the encrypted
// `user_preferences` item of the open vault, reloading it from the local store, resetting it when all accounts are
// locked, and applying the theme the document and the desktop's appearance call for. The fonts a document names
// are loaded before it is installed. UI thread only.
//
// The vault's own `refresh_app_settings` (services/vault/hooks.hpp) reads and decrypts the stored item; the
// `AppSettingsApplier` installed here reads, normalises, loads fonts, installs and themes what it found, so a sync
// pull, a conflict resolution and an unlock all apply preferences the same way.

#include <optional>

#include "quorvane/services/app_settings/app_settings.hpp"
#include "ui_framework/platform/platform.hpp"

namespace ui {
class App;
}

namespace quorvane::services::app_settings {

// The application-wide holder of the installed document.
struct AppSettingsState {
    AppSettings settings;
    // Whether `settings` is an open vault's document (its stored item, or the defaults of a vault that holds none).
    // Before the first unlock and after "Lock all" the defaults stand in for a choice nobody can read yet.
    bool from_vault = false;
};

// The installed document; `AppSettingsState` must be installed (start-up installs it before anything reads it).
const AppSettings& current_settings(const ui::App& app);

// `allowAutoUpdates` of an open vault's document; nothing while no vault's document is installed, so that the
// default's "on" is never taken for the user's choice.
std::optional<bool> known_allow_auto_updates(const ui::App& app);

// Installs the default document and registers the applier that the vault's preference reloads go through. Loads no
// fonts and applies no theme.
void install_default_app_settings(ui::App& app);

// Normalises `settings` and makes it the installed document (observers of `AppSettingsState` are notified), read
// from an open vault when `from_vault`. Loads no fonts and applies no theme.
void install_app_settings(ui::App& app, AppSettings settings, bool from_vault = false);

// Loads the fonts a document names: its interface family, its terminal family, then the symbol font; the first
// failure is returned.
Result<void> load_document_fonts(ui::App& app, const AppSettings& settings);

// Normalises a copy, loads its fonts, stores it in the open vault (`mutate_vault`: the encrypted item, its outbox
// operation and a sync pass), then installs it, applies the theme and redraws every window. A font or vault failure
// is returned and leaves the installed document and theme as they were.
Result<void> save_app_settings(ui::App& app, const AppSettings& settings);

// Reloads the open vault's document from the local store (no item, a deleted item or an item of another kind: the
// defaults, which are not written back), loads its fonts, installs it and applies the theme; returns what was
// installed. A database, decryption, reading or font failure is returned and changes nothing.
Result<AppSettings> refresh_app_settings(ui::App& app);

// Chooses the theme for the installed document and `appearance` (mode "fixed": `fixedThemeName`; mode "system": the
// light or dark name) among the built-in themes by exact name, falling back to "Quorvane Dark" ("fixed", or a dark
// appearance) or "Quorvane Light" (a light appearance), and installs it as `AppTheme`.
void apply_theme_settings_for_appearance(ui::App& app, ui::Appearance appearance);

// Installs the defaults (fonts loaded first; a font failure is logged as "failed to load default app font: ..." and
// the rest goes on), applies their theme and redraws every window.
void reset_app_settings(ui::App& app);

// The desktop's appearance as the platform reports it; light when the application has no platform.
ui::Appearance system_appearance(ui::App& app);

}  // namespace quorvane::services::app_settings
