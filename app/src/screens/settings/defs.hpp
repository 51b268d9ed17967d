#pragma once
// The shapes of the settings catalogue: pages of entries (section headers, bound settings, settings with dependent
// child rows, custom items), the bindings through which a control reads and writes one field of the preferences or
// of the privacy settings, the option lists of the choices, and the two write paths a control uses.
//
// A binding is a pair of plain functions over one settings record: the getter reads the field, the setter stores a
// value into a copy of the record (an absent value changes nothing, except for the shell path, which it empties).
// Neither keeps state, validates or normalises: preferences are normalised when they are saved, privacy values by
// the privacy service. UI thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvane/services/app_settings/app_settings.hpp"
#include "quorvane/services/device_privacy/settings.hpp"

namespace ui {
class App;
}

namespace quorvane::screens::settings {

namespace app_settings = quorvane::services::app_settings;
namespace device_privacy = quorvane::services::device_privacy;

using app_settings::AppFontSizePreset;
using app_settings::AppSettings;
using app_settings::ThemeMode;
using device_privacy::AccountPrivacySettings;
using device_privacy::DevicePrivacySettings;

// ---- Values of the choices and inputs. Equal when they carry the same value (names byte for byte).

struct ThemeNameSetting {
    std::string name;
    bool operator==(const ThemeNameSetting&) const = default;
};

struct FontFamilySetting {
    std::string name;
    bool operator==(const FontFamilySetting&) const = default;
};

// What a searchable list shows and filters by for a name.
inline std::string display_text(const ThemeNameSetting& value) { return value.name; }
inline std::string display_text(const FontFamilySetting& value) { return value.name; }

struct TerminalScrollbackSetting {
    std::uint64_t lines = 0;
    bool operator==(const TerminalScrollbackSetting&) const = default;
};

struct TerminalFontSizeSetting {
    float points = 0;
    bool operator==(const TerminalFontSizeSetting&) const = default;
};

// One of device_privacy::kIdleLockMinutes.
struct IdleLockMinutes {
    std::uint32_t minutes = 15;
    bool operator==(const IdleLockMinutes&) const = default;
};

// No clearing, or a delay of one of device_privacy::kClipboardClearSeconds.
struct ClipboardClearOption {
    std::optional<std::uint32_t> seconds;
    bool operator==(const ClipboardClearOption&) const = default;
};

// ---- Bindings.

template <class Record, class Value>
struct FieldBinding {
    using record_type = Record;
    using value_type = Value;

    std::optional<Value> (*get)(const Record&) = nullptr;
    void (*set)(Record&, std::optional<Value>) = nullptr;
};

// The twelve kinds of binding, in the order of their kind numbers (`kind()`); each selects the control that edits it.
struct SettingField {
    using AppFontSize = FieldBinding<AppSettings, AppFontSizePreset>;                         // 0: three size buttons
    using Toggle = FieldBinding<AppSettings, bool>;                                           // 1: toggle
    using AccountPrivacyToggle = FieldBinding<AccountPrivacySettings, bool>;                  // 2: privacy toggle
    using IdleLockMinutes = FieldBinding<AccountPrivacySettings, settings::IdleLockMinutes>;  // 3: privacy choice
    using DevicePrivacyToggle = FieldBinding<DevicePrivacySettings, bool>;                    // 4: privacy toggle
    using ClipboardClear = FieldBinding<DevicePrivacySettings, ClipboardClearOption>;         // 5: privacy choice
    using FontFamily = FieldBinding<AppSettings, FontFamilySetting>;                          // 6: searchable choice
    using Text = FieldBinding<AppSettings, std::string>;                                      // 7: text input
    using TerminalFontSize = FieldBinding<AppSettings, TerminalFontSizeSetting>;              // 8: numeric input
    using TerminalScrollback = FieldBinding<AppSettings, TerminalScrollbackSetting>;          // 9: drop-down choice
    using ThemeMode = FieldBinding<AppSettings, settings::ThemeMode>;                         // 10: drop-down choice
    using ThemeName = FieldBinding<AppSettings, ThemeNameSetting>;                            // 11: searchable choice

    using Binding =
        std::variant<AppFontSize, Toggle, AccountPrivacyToggle, IdleLockMinutes, DevicePrivacyToggle, ClipboardClear,
                     FontFamily, Text, TerminalFontSize, TerminalScrollback, ThemeMode, ThemeName>;

    Binding binding;

    std::size_t kind() const { return binding.index(); }
    template <class B>
    const B* as() const {
        return std::get_if<B>(&binding);
    }
};

// A label drawn after a row's title; `variant` picks the badge's colours.
struct SettingBadge {
    std::string_view text;
    int variant = 0;
};

struct SettingItemExtras {
    // Shown by the control while it has nothing to show (not the setting's default); none: the kind's own.
    std::optional<std::string_view> placeholder;
    std::optional<SettingBadge> badge;
    // The platform cannot do what the setting asks: the control shows off and disabled and writes nothing.
    bool unavailable = false;
};

// One bound setting; `id` is unique in the catalogue and keys the control's element and cached state.
struct SettingItem {
    SettingField field;
    std::string_view id;
    std::string_view title;
    std::string_view description;
    std::optional<SettingItemExtras> extras;
};

// A sub-entry a custom item adds to a page's search result: a keymap category for the keymap editor.
struct ExtraSearchEntry {
    std::string label;
    std::string target;
    bool operator==(const ExtraSearchEntry&) const = default;
};

struct SettingsPageItem {
    // Starts a section: the entries after it up to the next header. A section is known by its header's index.
    struct Section {
        std::string_view title;
    };
    struct Setting {
        SettingItem item;
    };
    // A setting with dependent rows: `selector` names the branch whose rows show under it (none, or an index past
    // `branches`: no rows). Asked again at every render and search, so the rows follow the current value.
    struct Dynamic {
        SettingItem item;
        std::vector<std::vector<SettingItem>> branches;
        std::optional<std::size_t> (*selector)(ui::App&) = nullptr;
    };
    // An item that draws itself; `keywords` (lower case) are what the search finds it by. `search_filter`, given the
    // lower-cased query, adds sub-entries to its page's result.
    struct Custom {
        std::string_view id;
        std::vector<std::string_view> keywords;
        std::function<std::vector<ExtraSearchEntry>(std::string_view, ui::App&)> search_filter;
    };

    std::variant<Section, Setting, Dynamic, Custom> entry;

    template <class T>
    const T* as() const {
        return std::get_if<T>(&entry);
    }
};

struct SettingsPage {
    std::string_view title;
    std::vector<SettingsPageItem> items;
    // The page is its first custom item alone, without heading or sections.
    bool full_page = false;
};

// ---- Option lists: (label, value) in the order the controls offer them.

template <class Value>
using OptionList = std::vector<std::pair<std::string, Value>>;

// Every built-in theme by name, in the built-in list's order (by name, byte order).
OptionList<ThemeNameSetting> theme_options();
// "terminal-font-family": the six terminal families; any other id: "Inter" and ".SystemUIFont".
OptionList<FontFamilySetting> font_family_options(std::string_view item_id);

template <class Value>
OptionList<Value> dropdown_options();
template <>
OptionList<TerminalScrollbackSetting> dropdown_options();  // "1,000 lines" .. "10,000 lines"
template <>
OptionList<ThemeMode> dropdown_options();  // "System", "Fixed"
template <>
OptionList<IdleLockMinutes> dropdown_options();  // "1 minute" .. "1 hour"
template <>
OptionList<ClipboardClearOption> dropdown_options();  // "Off", "10 seconds" .. "2 minutes"

// The label of the option carrying `value`, none when no option does.
template <class Value>
std::optional<std::string> option_label(const OptionList<Value>& options, const Value& value) {
    for (const auto& [label, option] : options) {
        if (option == value) return label;
    }
    return std::nullopt;
}

// What a control shows while it has no value: the item's placeholder, else its kind's ("14.0" always for the
// terminal font size); none for the kinds without one (toggles, the size buttons).
std::optional<std::string_view> control_placeholder(const SettingItem& item);
// The placeholder of the filter input of a searchable choice: "Search fonts…", "Search themes…"; none otherwise.
std::optional<std::string_view> filter_placeholder(const SettingItem& item);

// ---- Writing.

// Applies `change` to a copy of the installed preferences, normalises and saves it (`save_app_settings`). A failure
// is logged ("failed to save app settings: ...") and leaves the installed preferences as they were.
void write_app_settings(ui::App& app, const std::function<void(AppSettings&)>& change);

// The one way a control writes a preferences field: `set` with `value` through `write_app_settings`.
template <class Value>
void write_setting_field(void (*set)(AppSettings&, std::optional<Value>), Value value, ui::App& app) {
    write_app_settings(app, [&](AppSettings& settings) { set(settings, std::move(value)); });
}

// The privacy write paths: a copy of the cached settings (the live account's, or the device's) with `set` applied,
// saved by the privacy service. Without a live account the account path fails with "no active account for privacy
// settings". A failure is logged ("failed to save account privacy settings: ...", "... device ...").
void write_account_privacy(ui::App& app, const std::function<void(AccountPrivacySettings&)>& change);
void write_device_privacy(ui::App& app, const std::function<void(DevicePrivacySettings&)>& change);

template <class Value>
void write_privacy_field(void (*set)(AccountPrivacySettings&, std::optional<Value>), Value value, ui::App& app) {
    write_account_privacy(app, [&](AccountPrivacySettings& settings) { set(settings, std::move(value)); });
}
template <class Value>
void write_privacy_field(void (*set)(DevicePrivacySettings&, std::optional<Value>), Value value, ui::App& app) {
    write_device_privacy(app, [&](DevicePrivacySettings& settings) { set(settings, std::move(value)); });
}

// The cached settings the privacy getters read: the live account's copy and the device's, from
// `DevicePrivacyState` (the defaults when it is not installed).
AccountPrivacySettings cached_account_privacy(const ui::App& app);
DevicePrivacySettings cached_device_privacy(const ui::App& app);

}  // namespace quorvane::screens::settings
