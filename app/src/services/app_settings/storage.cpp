/*
 * Moves the preferences document between the vault, the application's globals and the theme. A
 * save writes a normalised copy to the vault first; a reload runs the other way, with the vault
 * calling back into the applier registered here as a global. Both load fonts while nothing has
 * changed yet, then replace `AppSettingsState`, then choose the theme. That last order matters,
 * because the theme choice reads the document back from the global.
 */
#include "quorvane/services/app_settings/storage.hpp"

#include "quorvane/services/fonts/fonts.hpp"
#include "quorvane/services/vault/hooks.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/window/windows.hpp"

namespace quorvane::services::app_settings {

using quorvane_core::fail;
namespace vault = quorvane::services::vault;

namespace {

void refresh_windows(ui::App& app) {
    if (ui::Windows* windows = app.try_global<ui::Windows>()) {
        for (const auto& window : windows->all()) {
            window->refresh();
        }
    }
}

// What the vault's reload hands over: the stored content (or none), read, normalised, fonts loaded, installed and
// themed.
Result<void> apply_stored_document(ui::App& app, const vault::AppSettingsDocument& document) {
    AppSettings settings;
    if (document.content) {
        auto read = AppSettings::from_json(*document.content);
        if (!read) {
            return fail(read.error().context("read stored preferences"));
        }
        settings = std::move(*read);
        // Normalised ahead of the font step, so that a blank family has become its default before
        // it is looked up.
        settings.normalize();
    }
    if (auto fonts = load_document_fonts(app, settings); !fonts) {
        return fonts;
    }
    install_app_settings(app, std::move(settings), true);
    apply_theme_settings_for_appearance(app, system_appearance(app));
    return {};
}

void install_applier(ui::App& app) {
    // Reached from the default installation and from each refresh; an applier already present is
    // kept.
    if (!app.has_global<vault::AppSettingsApplier>()) {
        app.set_global(vault::AppSettingsApplier{&apply_stored_document, &reset_app_settings});
    }
}

}  // namespace

const AppSettings& current_settings(const ui::App& app) { return app.global<AppSettingsState>().settings; }

std::optional<bool> known_allow_auto_updates(const ui::App& app) {
    const auto* state = app.try_global<AppSettingsState>();
    if (state == nullptr || !state->from_vault) return std::nullopt;
    return state->settings.allow_auto_updates;
}

void install_default_app_settings(ui::App& app) {
    install_app_settings(app, AppSettings{});
    install_applier(app);
}

void install_app_settings(ui::App& app, AppSettings settings, bool from_vault) {
    // Some callers have normalised already; repeating it changes nothing for them and keeps a raw
    // document from being installed by this path.
    settings.normalize();
    app.set_global(AppSettingsState{std::move(settings), from_vault});
}

Result<void> load_document_fonts(ui::App& app, const AppSettings& settings) {
    for (std::string_view family : {std::string_view(settings.appearance.app_font_family),
                                    std::string_view(settings.terminal.font_family), fonts::kSymbolsFontFamily}) {
        if (auto loaded = fonts::ensure_family_loaded(app, family); !loaded) {
            return loaded;
        }
    }
    return {};
}

Result<void> save_app_settings(ui::App& app, const AppSettings& settings) {
    AppSettings copy = settings;
    copy.normalize();
    if (auto fonts = load_document_fonts(app, copy); !fonts) {
        return fonts;
    }
    auto content = copy.to_json();
    if (!content) {
        return fail(content.error());
    }
    std::vector<vault::VaultMutation> batch{vault::VaultMutation::upsert(
        vault::VaultItemKind::UserPreferences, vault::types::user_preferences_item_id(), std::move(*content))};
    // The steps after this one report no error, so the installed document changes only once the
    // vault has accepted the new one.
    if (auto stored = vault::mutate_vault(app, batch); !stored) {
        return stored;
    }
    install_app_settings(app, std::move(copy), true);
    apply_theme_settings_for_appearance(app, system_appearance(app));
    refresh_windows(app);
    return {};
}

Result<AppSettings> refresh_app_settings(ui::App& app) {
    install_applier(app);
    // The qualifier is needed: unqualified, the name would find this very function and recurse
    // without end.
    if (auto refreshed = vault::refresh_app_settings(app); !refreshed) {
        return fail(refreshed.error());
    }
    return current_settings(app);
}

void apply_theme_settings_for_appearance(ui::App& app, ui::Appearance appearance) {
    const ThemeSettings& wanted = current_settings(app).theme;
    const bool fixed = wanted.mode == ThemeMode::Fixed;
    const bool light = appearance == ui::Appearance::light;
    const std::string& name = fixed   ? wanted.fixed_theme_name
                              : light ? wanted.light_theme_name
                                      : wanted.dark_theme_name;
    std::shared_ptr<const theme::Theme> chosen;
    for (const theme::Theme& candidate : theme::Theme::cached_themes()) {
        if (candidate.name == name) {
            // A copy, so the installed theme does not depend on the list it was found in.
            chosen = std::make_shared<const theme::Theme>(candidate);
            break;
        }
    }
    if (!chosen) {
        // Mode "fixed" ignores the appearance here too: an unknown fixed name on a light desktop
        // makes `!fixed && light` false and gives the dark default, while an unknown light name in
        // mode "system" gives the light one.
        chosen = std::make_shared<const theme::Theme>(!fixed && light ? theme::Theme::default_light()
                                                                      : theme::Theme::default_dark());
    }
    app.set_global(theme::AppTheme{std::move(chosen)});
}

void reset_app_settings(ui::App& app) {
    AppSettings defaults;
    // Unlike a save or a reload, this does not return on a font failure: that would leave the
    // previous document installed after a reset.
    if (auto fonts = load_document_fonts(app, defaults); !fonts) {
        QLOG_ERROR("quorvane::services::app_settings", "failed to load default app font: {}", fonts.error());
    }
    // `from_vault` stays false, so `known_allow_auto_updates` answers nothing until a vault's
    // document is installed again.
    install_app_settings(app, std::move(defaults));
    apply_theme_settings_for_appearance(app, system_appearance(app));
    refresh_windows(app);
}

ui::Appearance system_appearance(ui::App& app) {
    if (ui::Windows* windows = app.try_global<ui::Windows>()) {
        return windows->platform().appearance();
    }
    return ui::Appearance::light;
}

}  // namespace quorvane::services::app_settings
