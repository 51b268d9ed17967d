/*
 * Supplies the settings controls with their choices and placeholders, and carries their changes to
 * storage. Option lists are built anew at each call, from constants or, for themes, from the
 * cached themes. A write copies the current record, lets the caller's function change the copy and
 * hands the whole record to the matching save function. Callers get no result back: a failed save
 * is only logged. Privacy records come from a global state, with default records standing in while
 * it is not set.
 */
#include "quorvane/screens/settings/defs.hpp"

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/device_privacy/state.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::settings {

namespace {

// Compared with the item's id in font_family_options, so it must stay equal to the id that the
// terminal font item carries.
constexpr std::string_view kTerminalFontFamilyItem = "terminal-font-family";

constexpr std::string_view kTerminalFontFamilies[] = {
    "SauceCodePro Nerd Font Mono", "Hack Nerd Font",           "IoskeleyMonoTerm Nerd Font Mono",
    "GeistMono Nerd Font",         "SpaceMono Nerd Font Mono", "VictorMono Nerd Font",
};
// ".SystemUIFont" names the desktop's own interface font; the text system resolves it.
constexpr std::string_view kAppFontFamilies[] = {app_settings::kDefaultAppFontFamily, ".SystemUIFont"};

template <class Binding>
bool holds(const SettingItem& item) {
    return item.field.as<Binding>() != nullptr;
}

}  // namespace

OptionList<ThemeNameSetting> theme_options() {
    OptionList<ThemeNameSetting> options;
    for (const theme::Theme& theme : theme::Theme::cached_themes()) {
        // The name is both the label and the stored value, so a theme that is renamed no longer
        // matches a stored choice.
        options.emplace_back(theme.name, ThemeNameSetting{theme.name});
    }
    return options;
}

OptionList<FontFamilySetting> font_family_options(std::string_view item_id) {
    OptionList<FontFamilySetting> options;
    // Generic because the two arrays differ in length and therefore in type; taking them by
    // reference keeps the length for the loop.
    auto add = [&](auto& families) {
        for (std::string_view family : families) {
            options.emplace_back(std::string(family), FontFamilySetting{std::string(family)});
        }
    };
    if (item_id == kTerminalFontFamilyItem) {
        add(kTerminalFontFamilies);
    } else {
        // Every id other than the terminal font item's ends up here.
        add(kAppFontFamilies);
    }
    return options;
}

template <>
OptionList<TerminalScrollbackSetting> dropdown_options() {
    // The label is fixed text next to the stored number, so the two have to be changed together.
    return {{"1,000 lines", {1000}}, {"2,000 lines", {2000}}, {"5,000 lines", {5000}}, {"10,000 lines", {10000}}};
}

template <>
OptionList<ThemeMode> dropdown_options() {
    return {{"System", ThemeMode::System}, {"Fixed", ThemeMode::Fixed}};
}

template <>
OptionList<IdleLockMinutes> dropdown_options() {
    // Values are in minutes, so the hour is stored as 60.
    return {{"1 minute", {1}}, {"5 minutes", {5}}, {"15 minutes", {15}}, {"30 minutes", {30}}, {"1 hour", {60}}};
}

template <>
OptionList<ClipboardClearOption> dropdown_options() {
    // Values are in seconds, so two minutes is 120. "Off" is an option holding an empty value,
    // which is not the same as having no option selected.
    return {
        {"Off", {std::nullopt}}, {"10 seconds", {10}}, {"30 seconds", {30}}, {"1 minute", {60}}, {"2 minutes", {120}}};
}

std::optional<std::string_view> control_placeholder(const SettingItem& item) {
    // Checked first, so the font size field keeps this text even when the item brings a
    // placeholder of its own.
    if (holds<SettingField::TerminalFontSize>(item)) {
        return "14.0";
    }
    if (item.extras && item.extras->placeholder) {
        return item.extras->placeholder;
    }
    // The cases are bare kind() numbers, so they must follow any change to that numbering; the
    // compiler can't tell when they drift apart. Numbers without a case give no placeholder.
    switch (item.field.kind()) {
        case 3:
            return "15 minutes";
        case 5:
            return "30 seconds";
        case 6:
            return "Inter";
        case 7:
            return "None";
        case 9:
            return "5,000 lines";
        case 10:
            return "System";
        case 11:
            return "Tokyo Night";
        default:
            return std::nullopt;
    }
}

std::optional<std::string_view> filter_placeholder(const SettingItem& item) {
    if (holds<SettingField::FontFamily>(item)) return "Search fonts…";
    if (holds<SettingField::ThemeName>(item)) return "Search themes…";
    return std::nullopt;
}

void write_app_settings(ui::App& app, const std::function<void(AppSettings&)>& change) {
    AppSettings settings = app_settings::current_settings(app);
    change(settings);
    // Runs after the change, so whatever the caller's function wrote is normalized before it is
    // saved.
    settings.normalize();
    if (auto saved = app_settings::save_app_settings(app, settings); !saved) {
        QLOG_ERROR("quorvane::screens::settings::renderers", "failed to save app settings: {:#}", saved.error());
    }
}

AccountPrivacySettings cached_account_privacy(const ui::App& app) {
    const auto* state = app.try_global<device_privacy::DevicePrivacyState>();
    return state ? state->account : AccountPrivacySettings{};
}

DevicePrivacySettings cached_device_privacy(const ui::App& app) {
    const auto* state = app.try_global<device_privacy::DevicePrivacyState>();
    return state ? state->device : DevicePrivacySettings{};
}

void write_account_privacy(ui::App& app, const std::function<void(AccountPrivacySettings&)>& change) {
    const std::optional<quorvane_core::Uuid> account = services::session::active_account_id(app);
    // These settings are saved under an account id. Without an active account the function stops
    // before the change is even applied.
    if (!account) {
        QLOG_ERROR("quorvane::screens::settings::renderers", "failed to save {} privacy settings: {}", "account",
                   "no active account for privacy settings");
        return;
    }
    // The whole record is saved, so fields the change leaves alone are written back with their
    // cached values.
    AccountPrivacySettings settings = cached_account_privacy(app);
    change(settings);
    if (auto saved = device_privacy::save_account_settings(app, *account, settings); !saved) {
        QLOG_ERROR("quorvane::screens::settings::renderers", "failed to save {} privacy settings: {:#}", "account",
                   saved.error());
    }
}

void write_device_privacy(ui::App& app, const std::function<void(DevicePrivacySettings&)>& change) {
    // Saved without an account id, so this also works while no account is active.
    DevicePrivacySettings settings = cached_device_privacy(app);
    change(settings);
    if (auto saved = device_privacy::save_device_settings(app, settings); !saved) {
        QLOG_ERROR("quorvane::screens::settings::renderers", "failed to save {} privacy settings: {:#}", "device",
                   saved.error());
    }
}

}  // namespace quorvane::screens::settings
