#pragma once
// The preferences document: one JSON object of camel-case keys, stored as the content of the vault item of kind
// `user_preferences` with the fixed id 41f8e54f-0385-4e14-b9a5-88b64c3be5d9 and synchronised like any vault item.
//
// Reading (`AppSettings::from_json`) takes an already parsed value (a key repeated in the stored text has kept its
// last value, at its first place). Every record (the document, each section, each key-binding override) is an
// object, or an array of its fields in declared order (fewer leave the rest at their defaults, more fail). Keys are
// case-sensitive; keys that are not fields are skipped; a missing field takes its default. A present field must have
// its exact JSON type (null is a wrong type everywhere, sections included); `scrollbackHistory` is an integer of 0
// or more without fraction or exponent; `fontSize` any number; an enumeration one of its names (exact case) or an
// object whose only key is such a name, with the value null. Any failure fails the whole read.
//
// Writing (`to_json`) emits every field, in declared order. Reading does not normalise; callers do.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/json.hpp"

namespace quorvane::services::app_settings {

using quorvane_core::Result;
using JsonValue = quorvane_core::json::Value;

inline constexpr std::string_view kDefaultDarkThemeName = "Quorvane Dark";
inline constexpr std::string_view kDefaultLightThemeName = "Quorvane Light";
inline constexpr std::string_view kDefaultAppFontFamily = "Inter";
inline constexpr std::string_view kDefaultTerminalFontFamily = "SauceCodePro Nerd Font Mono";
// Stored as UTF-8; the terminal's own default, which this mirrors, is the engine's.
inline constexpr std::string_view kDefaultWordCharacters = "-./_~:@%+#?&=";
// The most scrollback lines a terminal keeps, whatever the stored number says.
inline constexpr std::uint64_t kMaxScrollbackHistory = 100'000;

enum class ThemeMode : std::uint8_t { System, Fixed };
enum class AppFontSizePreset : std::uint8_t { Small, Default, Large };
// The order of a vault list view (hosts, keychain, snippets).
enum class SortMode : std::uint8_t { NewToOld, OldToNew, AlphabeticalAsc, AlphabeticalDesc };

constexpr std::array<quorvane_core::json::EnumText<ThemeMode>, 2> json_enum_texts(ThemeMode) {
    return {{{ThemeMode::System, "system"}, {ThemeMode::Fixed, "fixed"}}};
}
constexpr std::array<quorvane_core::json::EnumText<AppFontSizePreset>, 3> json_enum_texts(AppFontSizePreset) {
    return {{{AppFontSizePreset::Small, "small"},
             {AppFontSizePreset::Default, "default"},
             {AppFontSizePreset::Large, "large"}}};
}
constexpr std::array<quorvane_core::json::EnumText<SortMode>, 4> json_enum_texts(SortMode) {
    return {{{SortMode::NewToOld, "newToOld"},
             {SortMode::OldToNew, "oldToNew"},
             {SortMode::AlphabeticalAsc, "alphabeticalAsc"},
             {SortMode::AlphabeticalDesc, "alphabeticalDesc"}}};
}

struct ThemeSettings {
    ThemeMode mode = ThemeMode::System;
    std::string fixed_theme_name{kDefaultDarkThemeName};
    std::string light_theme_name{kDefaultLightThemeName};
    std::string dark_theme_name{kDefaultDarkThemeName};

    bool operator==(const ThemeSettings&) const = default;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        using S = ThemeSettings;
        return json::record("ThemeSettings", json::defaulted("mode", &S::mode),
                            json::defaulted("fixedThemeName", &S::fixed_theme_name),
                            json::defaulted("lightThemeName", &S::light_theme_name),
                            json::defaulted("darkThemeName", &S::dark_theme_name));
    }
};

struct AppearanceSettings {
    bool use_pointer_cursor = false;
    bool use_rounded_selection = true;
    AppFontSizePreset app_font_size = AppFontSizePreset::Default;
    std::string app_font_family{kDefaultAppFontFamily};

    bool operator==(const AppearanceSettings&) const = default;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        using S = AppearanceSettings;
        return json::record("AppearanceSettings", json::defaulted("usePointerCursor", &S::use_pointer_cursor),
                            json::defaulted("useRoundedSelection", &S::use_rounded_selection),
                            json::defaulted("appFontSize", &S::app_font_size),
                            json::defaulted("appFontFamily", &S::app_font_family));
    }
};

struct TerminalSettings {
    std::string shell_path;  // empty: the local backend's default shell
    // As stored: any value is kept (and synchronised); terminals read it through `scrollback_lines`.
    std::uint64_t scrollback_history = 2000;
    bool draw_bold_text_with_bright_colors = false;
    bool fig_autocomplete_enabled = false;
    float font_size = 14.0f;  // 8 to 32 after normalisation
    std::string font_family{kDefaultTerminalFontFamily};
    // Characters a double click selects as part of a word besides letters and digits.
    std::string word_characters{kDefaultWordCharacters};
    // The bell: a short flash of the terminal, and the window's urgency hint while it is not active.
    bool visual_bell = true;
    bool bell_urgency = true;

    // The scrollback lines a terminal keeps: `scrollback_history` clamped to 0..kMaxScrollbackHistory.
    std::uint64_t scrollback_lines() const;

    bool operator==(const TerminalSettings&) const = default;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        using S = TerminalSettings;
        return json::record("TerminalSettings", json::defaulted("shellPath", &S::shell_path),
                            json::defaulted("scrollbackHistory", &S::scrollback_history),
                            json::defaulted("drawBoldTextWithBrightColors", &S::draw_bold_text_with_bright_colors),
                            json::defaulted("figAutocompleteEnabled", &S::fig_autocomplete_enabled),
                            json::defaulted("fontSize", &S::font_size), json::defaulted("fontFamily", &S::font_family),
                            json::defaulted("wordCharacters", &S::word_characters),
                            json::defaulted("visualBell", &S::visual_bell),
                            json::defaulted("bellUrgency", &S::bell_urgency));
    }
};

// The user's keys for one command; the first override of a command id wins, an empty list leaves it without keys.
struct KeybindingOverride {
    std::string command_id;
    std::vector<std::string> keys;  // canonical keystroke texts such as "secondary-shift-p"

    bool operator==(const KeybindingOverride&) const = default;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("KeybindingOverride", json::defaulted("commandId", &KeybindingOverride::command_id),
                            json::defaulted("keys", &KeybindingOverride::keys));
    }
};

struct KeyboardSettings {
    std::vector<KeybindingOverride> bindings;

    bool operator==(const KeyboardSettings&) const = default;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("KeyboardSettings", json::defaulted("bindings", &KeyboardSettings::bindings));
    }
};

// The sort order of one vault list view.
struct ListSettings {
    SortMode sort_mode = SortMode::NewToOld;

    bool operator==(const ListSettings&) const = default;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("ListSettings", json::defaulted("sortMode", &ListSettings::sort_mode));
    }
};
using HostsSettings = ListSettings;
using KeychainSettings = ListSettings;
using SnippetsSettings = ListSettings;

struct AppSettings {
    bool allow_auto_updates = true;
    ThemeSettings theme;
    AppearanceSettings appearance;
    TerminalSettings terminal;
    KeyboardSettings keyboard;
    HostsSettings hosts;
    KeychainSettings keychain;
    SnippetsSettings snippets;

    bool operator==(const AppSettings&) const = default;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        using S = AppSettings;
        return json::record("AppSettings", json::defaulted("allowAutoUpdates", &S::allow_auto_updates),
                            json::defaulted("theme", &S::theme), json::defaulted("appearance", &S::appearance),
                            json::defaulted("terminal", &S::terminal), json::defaulted("keyboard", &S::keyboard),
                            json::defaulted("hosts", &S::hosts), json::defaulted("keychain", &S::keychain),
                            json::defaulted("snippets", &S::snippets));
    }

    // Reads a parsed document (see the top of this file); the error names the offending field or value.
    static Result<AppSettings> from_json(const JsonValue& value);
    // The document as a JSON object, every key in declared order. Fails only on text that is not UTF-8.
    Result<JsonValue> to_json() const;
    // In place and idempotent: theme names, font families and the shell path lose surrounding Unicode white space
    // (blank names and families take their defaults, a blank shell path stays empty); the terminal font size is
    // clamped to 8..32; overrides with a blank command id are dropped and the others' ids trimmed. Nothing else
    // changes: unknown theme or font names stay, keys are untouched, duplicate ids remain.
    void normalize();
};

}  // namespace quorvane::services::app_settings
