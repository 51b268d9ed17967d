/*
 * Builds the settings catalogue as data: texts, ids, search keywords and bindings, with no
 * drawing. `bind` makes a getter and setter for one field of a settings record, `item` adds the
 * texts, and `section`, `setting` and `custom` wrap the results as page items, which
 * `settings_data` gathers into pages. A binding is handed its record on each call and keeps no
 * value of its own, so saving a changed record is up to whoever called the setter. The rows that
 * depend on another setting carry a selector that looks up the current value through the app it is
 * given. Platform support is asked only in `privacy_items`.
 */
#include "quorvane/screens/settings/page_data.hpp"

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/device_privacy/biometrics.hpp"

namespace quorvane::screens::settings {

namespace {

using app_settings::AppearanceSettings;
using app_settings::TerminalSettings;
using app_settings::ThemeSettings;

// Field values to and from the values the controls carry.
std::string raw(ThemeNameSetting value) { return std::move(value.name); }
std::string raw(FontFamilySetting value) { return std::move(value.name); }
// The unwrapped number must suit the type of the field it is assigned to in `bind`. A new wrapper
// type needs its own overload here, or the template below hands the wrapper itself to the
// assignment.
float raw(TerminalFontSizeSetting value) { return value.points; }
std::uint32_t raw(IdleLockMinutes value) { return value.minutes; }
// Two kinds of absence meet here. An absent option never reaches this function, because the setter
// in `bind` skips it; a present option without seconds comes out as an empty optional and is
// stored, replacing a former number such as 30.
std::optional<std::uint32_t> raw(ClipboardClearOption value) { return value.seconds; }
// Fallback for values stored as they are, such as bool, std::string and ThemeMode. Overload
// resolution prefers the plain functions above on an exact match, so the wrapper types never end
// up here.
template <class T>
T raw(T value) {
    return value;
}

// The plain binding of the field at `Path` (member pointers from the record down): the getter copies the field,
// the setter stores a present value.
template <class Record, class Value, auto... Path>
FieldBinding<Record, Value> bind() {
    // The fold applies the pointers from left to right: for `&AppSettings::theme,
    // &ThemeSettings::mode` it reads `(record.theme).mode`. The braces around the result reject a
    // narrowing conversion at compile time, so a field whose type does not fit `Value` fails to
    // build. The getter always returns a present value.
    return {[](const Record& record) -> std::optional<Value> { return Value{(record.*....*Path)}; },
            [](Record& record, std::optional<Value> value) {
                // An absent value leaves the field as it was. A field for which absence means
                // "clear" needs a setter of its own, as the shell path in `terminal_page` has.
                if (value) (record.*....*Path) = raw(std::move(*value));
            }};
}

// Without a placeholder the item has no extras at all, so code reading `extras` must test it
// first. Callers that need a badge assign `extras` afterwards.
SettingItem item(SettingField::Binding binding, std::string_view id, std::string_view title,
                 std::string_view description, std::optional<std::string_view> placeholder = std::nullopt) {
    std::optional<SettingItemExtras> extras;
    if (placeholder) extras = SettingItemExtras{placeholder, std::nullopt, false};
    return SettingItem{SettingField{std::move(binding)}, id, title, description, std::move(extras)};
}

SettingsPageItem section(std::string_view title) { return {SettingsPageItem::Section{title}}; }
SettingsPageItem setting(SettingItem item) { return {SettingsPageItem::Setting{std::move(item)}}; }
// The catalogue holds just the id and the search data of a custom item. `filter` is an empty
// function unless given, so it has to be tested before it is called; the keymap editor is the one
// item here that passes one.
SettingsPageItem custom(std::string_view id, std::vector<std::string_view> keywords,
                        std::function<std::vector<ExtraSearchEntry>(std::string_view, ui::App&)> filter = {}) {
    return {SettingsPageItem::Custom{id, std::move(keywords), std::move(filter)}};
}

// These bindings and texts depend on nothing at run time, so the page needs neither the app nor
// any settings to be built. The account, password and version entries have ids but no binding,
// while the auto-update row is an ordinary bound toggle.
SettingsPage general_page() {
    return {
        "General",
        {section("Account"), custom(kAccountCardId, {"account", "profile", "lock", "forget", "signed in account"}),
         custom(kPasswordResetId, {"password", "reset password", "trusted device", "vault access", "account recovery"}),
         section("Version"),
         custom(kVersionId, {"version", "build", "app version", "manual update", "check for updates"}),
         setting(item(bind<AppSettings, bool, &AppSettings::allow_auto_updates>(), "general-allow-auto-updates",
                      "Allow Auto Updates",
                      "Automatically check for app updates. Download and install only when you choose Update."))},
        false};
}

SettingsPage appearance_page() {
    // A dynamic item is a controlling row, a list of row groups and a selector returning the index
    // of the group to show. Group 0 is the light and dark pair, group 1 the single fixed theme.
    // The selector's numbers refer to this order, so the groups and the selector must change
    // together.
    SettingsPageItem::Dynamic theme_mode{
        item(bind<AppSettings, ThemeMode, &AppSettings::theme, &ThemeSettings::mode>(), "theme-mode", "Theme mode",
             "Choose whether Quorvane follows the system appearance or always uses one theme.", "System"),
        {{item(bind<AppSettings, ThemeNameSetting, &AppSettings::theme, &ThemeSettings::light_theme_name>(),
               "theme-light", "Light theme", "Theme used when your system appearance is light.", "Tokyo Day"),
          item(bind<AppSettings, ThemeNameSetting, &AppSettings::theme, &ThemeSettings::dark_theme_name>(),
               "theme-dark", "Dark theme", "Theme used when your system appearance is dark.", "Tokyo Night")},
         {item(bind<AppSettings, ThemeNameSetting, &AppSettings::theme, &ThemeSettings::fixed_theme_name>(),
               "theme-fixed", "Theme", "Use one theme regardless of your system appearance.", "Tokyo Night")}},
        [](ui::App& context) -> std::optional<std::size_t> {
            // Reads the current settings on each call instead of capturing the mode, so the choice
            // follows a change made after the catalogue was built. Any mode other than Fixed gives
            // 0, the light and dark pair.
            return app_settings::current_settings(context).theme.mode == ThemeMode::Fixed ? 1 : 0;
        }};
    return {
        "Appearance",
        {section("Theme"),
         {std::move(theme_mode)},
         section("Typography"),
         setting(
             item(bind<AppSettings, AppFontSizePreset, &AppSettings::appearance, &AppearanceSettings::app_font_size>(),
                  "appearance-app-font-size", "App font size",
                  "Choose the overall text size used across the Quorvane interface.")),
         setting(item(
             bind<AppSettings, FontFamilySetting, &AppSettings::appearance, &AppearanceSettings::app_font_family>(),
             "appearance-app-font-family", "App font", "Choose the font family used across the Quorvane interface.",
             "Inter")),
         section("Interaction"),
         setting(item(bind<AppSettings, bool, &AppSettings::appearance, &AppearanceSettings::use_pointer_cursor>(),
                      "appearance-use-pointer-cursor", "Use pointer cursor",
                      "Show the pointer cursor for buttons, links, and other clickable controls.")),
         setting(item(bind<AppSettings, bool, &AppSettings::appearance, &AppearanceSettings::use_rounded_selection>(),
                      "appearance-use-rounded-selection", "Use rounded selection",
                      "Show rounded corners for text selection in inputs and terminals."))},
        false};
}

// Two bindings are written out by hand because their fields need more than a plain copy; the other
// bound rows use `bind`. The autocomplete entry is a custom item with keywords only, and its
// toggle comes from `terminal_autocomplete_item`.
SettingsPage terminal_page() {
    SettingField::Text shell_path{
        [](const AppSettings& settings) -> std::optional<std::string> { return settings.terminal.shell_path; },
        [](AppSettings& settings, std::optional<std::string> value) {
            // Unlike the setter from `bind`, an absent value is stored too, as an empty string.
            // That is how clearing the control drops an earlier override; ignoring it would leave
            // the old path in force.
            settings.terminal.shell_path = value ? std::move(*value) : std::string();
        }};
    // The choice offers four lengths; any other stored length (a synchronised one included) shows as the default.
    SettingField::TerminalScrollback scrollback{
        [](const AppSettings& settings) -> std::optional<TerminalScrollbackSetting> {
            // The substitution affects only what is shown. A stored 3000 is returned as 2000, yet
            // stays 3000 in the record until a choice goes through the setter below. A length
            // added to the choice must be added to this test as well, or it would be stored and
            // still show as 2000.
            const std::uint64_t lines = settings.terminal.scrollback_history;
            const bool offered = lines == 1000 || lines == 2000 || lines == 5000 || lines == 10000;
            return TerminalScrollbackSetting{offered ? lines : 2000};
        },
        [](AppSettings& settings, std::optional<TerminalScrollbackSetting> value) {
            // Stores the length as given, without comparing it to the offered ones; the getter
            // alone deals with other lengths.
            if (value) settings.terminal.scrollback_history = value->lines;
        }};
    return {
        "Terminal",
        {section("Behavior"),
         setting(item(shell_path, "terminal-shell-path", "Shell path",
                      "Override the shell used for local terminals. Leave blank to use the system default.", "None")),
         setting(item(scrollback, "terminal-scrollback-history", "Scrollback history",
                      "Choose how many lines each terminal keeps in scrollback.", "5,000 lines")),
         setting(item(
             bind<AppSettings, bool, &AppSettings::terminal, &TerminalSettings::draw_bold_text_with_bright_colors>(),
             "terminal-draw-bold-text-with-bright-colors", "Draw bold text with bright colors",
             "When enabled, bold ANSI text uses the bright color palette instead of keeping normal "
             "colors.")),
         setting(item(bind<AppSettings, std::string, &AppSettings::terminal, &TerminalSettings::word_characters>(),
                      "terminal-word-characters", "Word characters",
                      "Characters a double click selects as part of a word, besides letters and digits, so that "
                      "paths, URLs and addresses are selected whole.",
                      "Letters and digits only")),
         setting(item(bind<AppSettings, bool, &AppSettings::terminal, &TerminalSettings::visual_bell>(),
                      "terminal-visual-bell", "Visual bell", "Flash the terminal briefly when it rings the bell.")),
         setting(item(bind<AppSettings, bool, &AppSettings::terminal, &TerminalSettings::bell_urgency>(),
                      "terminal-bell-urgency", "Bell urgency hint",
                      "Ask for attention on the taskbar when a terminal rings the bell while the window is not "
                      "active.")),
         section("Autocomplete"),
         custom(kTerminalAutocompleteId,
                {"autocomplete", "terminal autocomplete", "ssh autocomplete", "shell companion", "server install",
                 "remote install", "~/.quorvane", "ssh server"}),
         section("Typography"),
         setting(item(
             bind<AppSettings, TerminalFontSizeSetting, &AppSettings::terminal, &TerminalSettings::font_size>(),
             "terminal-font-size", "Terminal font size", "Choose the text size used for newly opened terminal tabs.")),
         setting(item(bind<AppSettings, FontFamilySetting, &AppSettings::terminal, &TerminalSettings::font_family>(),
                      "terminal-font-family", "Terminal font",
                      "Choose the font family used for newly opened terminal tabs.", "GeistMono Nerd Font"))},
        false};
}

// The command table is moved into the filter, which then owns it, so searches do not depend on the
// caller's vector staying alive. It is a snapshot: commands registered later appear only in a
// catalogue built anew. This page is also the only one whose last field is true.
SettingsPage keymap_page(std::vector<CommandTexts> commands) {
    return {kKeymapEditorPageTitle,
            {custom(kKeymapEditorId,
                    {"keyboard", "shortcuts", "keybindings", "hotkeys", "command palette", "tabs", "terminal",
                     "navigation"},
                    [commands = std::move(commands)](std::string_view query, ui::App&) {
                        return keymap_search_entries(commands, query);
                    })},
            true};
}

}  // namespace

std::vector<SettingsPageItem> privacy_items(ui::App& app) {
    using Account = AccountPrivacySettings;
    using Device = DevicePrivacySettings;
    // Rows are pushed one by one, unlike on the other pages, because some depend on the platform.
    // The first section binds to the account's record and the second to the device's, so a row
    // moved between them needs its record type changed too.
    std::vector<SettingsPageItem> items;
    items.push_back(section("This account"));
    // Group 0 is deliberately empty: with auto-lock off the selector returns 0 and no row follows,
    // with it on the selector returns 1 and the idle timeout appears. Removing the empty group
    // would shift the timeout to index 0 and leave index 1 out of range.
    items.push_back({SettingsPageItem::Dynamic{
        item(bind<Account, bool, &Account::auto_lock_idle>(), "privacy-auto-lock-idle", "Auto-lock on idle",
             "Automatically lock unlocked accounts after a period without activity in Quorvane. Applies to this "
             "account on this device."),
        {{},
         {item(bind<Account, IdleLockMinutes, &Account::auto_lock_idle_minutes>(), "privacy-auto-lock-idle-minutes",
               "Idle timeout", "How long Quorvane can stay idle before locking this account.", "15 minutes")}},
        [](ui::App& context) -> std::optional<std::size_t> {
            // Looks up the cached account settings at each call, so the timeout row follows the
            // toggle without the page being rebuilt.
            return cached_account_privacy(context).auto_lock_idle ? 1 : 0;
        }}});
    // Without biometrics the row is left out altogether, whereas the screen-capture row below
    // stays and is marked. The label only selects the description: "Face ID" gets its own sentence
    // and every other label gets the Touch ID one.
    if (device_privacy::biometric_available()) {
        items.push_back(setting(
            item(bind<Account, bool, &Account::biometric_unlock>(), "privacy-biometric-unlock", "Biometric unlock",
                 device_privacy::biometric_label() == "Face ID"
                     ? "Unlock this account on this device with Face ID after signing in with your password."
                     : "Unlock this account on this device with Touch ID after signing in with your password.")));
    }
    items.push_back(setting(item(bind<Account, bool, &Account::conceal_secrets>(), "privacy-conceal-secrets",
                                 "Conceal secrets by default",
                                 "Hide private keys and other secrets for this account until you choose to reveal "
                                 "them.")));
    items.push_back(section("This device"));
    items.push_back(setting(item(bind<Device, bool, &Device::lock_on_system_lock>(), "privacy-lock-on-system-lock",
                                 "Lock on system lock or sleep",
                                 "Lock all unlocked accounts when this device locks, sleeps, or turns off its "
                                 "displays.")));
    items.push_back(
        setting(item(bind<Device, bool, &Device::lock_when_minimized>(), "privacy-lock-when-minimized",
                     "Lock when minimized", "Lock all unlocked accounts when the Quorvane window is minimized.")));
    // Kept in a local variable so that its extras can still be set before it is moved into the
    // list.
    SettingItem capture = item(bind<Device, bool, &Device::block_screen_capture>(), "privacy-block-screen-capture",
                               "Block screen capture",
                               "Prevent other apps from capturing the Quorvane window when the system supports it.");
    if (!device_privacy::screen_capture_blocking_supported(app)) {
        // Replaces the extras as a whole. Nothing is lost, because this item was built without a
        // placeholder; for an item that has one, the placeholder would have to be repeated here.
        capture.extras = SettingItemExtras{std::nullopt, SettingBadge{kUnsupportedBadgeText, 0}, true};
    }
    items.push_back(setting(std::move(capture)));
    // The binding carries a ClipboardClearOption while the field holds optional seconds. An option
    // without seconds is therefore a real choice that gets stored, not a missing value.
    items.push_back(
        setting(item(bind<Device, ClipboardClearOption, &Device::clipboard_clear_seconds>(), "privacy-clipboard-clear",
                     "Clear clipboard after copy",
                     "Automatically clear copied secrets from the clipboard after a short delay.", "30 seconds")));
    return items;
}

// The order of the calls is the order of the pages in the result. Only the privacy page takes the
// app, and `commands` is moved into the keymap page, so it must not be read after that call.
std::vector<SettingsPage> settings_data(ui::App& app, std::vector<CommandTexts> commands) {
    std::vector<SettingsPage> pages;
    pages.push_back(general_page());
    pages.push_back(appearance_page());
    pages.push_back({"Privacy", privacy_items(app), false});
    pages.push_back(terminal_page());
    pages.push_back(keymap_page(std::move(commands)));
    return pages;
}

// Shares its id with the custom entry on the terminal page, which ties this toggle to the place
// and keywords listed there. The catalogue does not contain this item, so a change to its texts
// has no effect on those keywords.
SettingItem terminal_autocomplete_item() {
    SettingItem toggle =
        item(bind<AppSettings, bool, &AppSettings::terminal, &TerminalSettings::fig_autocomplete_enabled>(),
             kTerminalAutocompleteId, "Terminal autocomplete",
             "Enable terminal completions for local sessions and SSH sessions. SSH autocomplete requires the Quorvane "
             "shell companion on the remote server, and Quorvane will ask before installing it under ~/.quorvane. Some "
             "shells and completion generators may not be supported.");
    // The badge's number is cast to `kit::BadgeVariant` when the row is drawn, so it has to stay
    // in step with that enum. The final false keeps the row from being marked unavailable, in
    // contrast to the unsupported screen-capture row.
    toggle.extras = SettingItemExtras{std::nullopt, SettingBadge{"Beta", 4}, false};
    return toggle;
}

}  // namespace quorvane::screens::settings
