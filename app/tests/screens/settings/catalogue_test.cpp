#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "catalogue_fixture.hpp"
#include "quorvane/screens/settings/page_data.hpp"
#include "quorvane/services/device_privacy/biometrics.hpp"
#include "quorvane/services/fonts/fonts.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/json.hpp"

namespace quorvane::screens::settings {
namespace {

namespace json = quorvane_core::json;
using testing::bound_items;
using testing::CatalogueFixture;
using testing::find_item;

// A page as "§Section" for headers and ids for the other entries, in order; a dynamic entry's branches follow it as
// "id>child|child/child" (branches separated by "/").
std::vector<std::string> outline(const SettingsPage& page) {
    std::vector<std::string> names;
    for (const SettingsPageItem& item : page.items) {
        if (const auto* section = item.as<SettingsPageItem::Section>()) {
            names.push_back("§" + std::string(section->title));
        } else if (const auto* setting = item.as<SettingsPageItem::Setting>()) {
            names.emplace_back(setting->item.id);
        } else if (const auto* dynamic = item.as<SettingsPageItem::Dynamic>()) {
            std::string name = std::string(dynamic->item.id) + ">";
            for (std::size_t b = 0; b < dynamic->branches.size(); ++b) {
                if (b > 0) name += "/";
                for (std::size_t c = 0; c < dynamic->branches[b].size(); ++c) {
                    if (c > 0) name += "|";
                    name += dynamic->branches[b][c].id;
                }
            }
            names.push_back(name);
        } else if (const auto* custom = item.as<SettingsPageItem::Custom>()) {
            names.push_back("custom:" + std::string(custom->id));
        }
    }
    return names;
}

// A value that differs from `current`, of the binding's type.
bool sample(bool current) { return !current; }
ThemeNameSetting sample(const ThemeNameSetting&) { return {"Dracula"}; }
FontFamilySetting sample(const FontFamilySetting&) { return {"Hack Nerd Font"}; }
std::string sample(const std::string&) { return "/bin/sh"; }
TerminalFontSizeSetting sample(TerminalFontSizeSetting) { return {20}; }
TerminalScrollbackSetting sample(TerminalScrollbackSetting) { return {5000}; }
ThemeMode sample(ThemeMode) { return ThemeMode::Fixed; }
AppFontSizePreset sample(AppFontSizePreset) { return AppFontSizePreset::Large; }
IdleLockMinutes sample(IdleLockMinutes) { return {60}; }
ClipboardClearOption sample(ClipboardClearOption) { return {std::nullopt}; }

// The leaf paths ("terminal/fontSize") where two JSON documents differ.
void differing_paths(const json::Value& a, const json::Value& b, const std::string& prefix,
                     std::vector<std::string>& out) {
    if (a.is_object() && b.is_object()) {
        for (const auto& [key, value] : a.items()) {
            differing_paths(value, b.at(key), prefix.empty() ? key : prefix + "/" + key, out);
        }
    } else if (a != b) {
        out.push_back(prefix);
    }
}

std::vector<std::string> changed_fields(const AppSettings& changed) {
    std::vector<std::string> paths;
    differing_paths(*AppSettings{}.to_json(), *changed.to_json(), "", paths);
    return paths;
}

template <class Privacy>
std::vector<std::string> changed_fields(const Privacy& changed) {
    std::vector<std::string> keys;
    if (auto stored = device_privacy::stored_form(changed)) {
        const auto document = json::parse(*stored);
        EXPECT_TRUE(document) << *stored;
        if (document) {
            for (const auto& [key, value] : document->items()) keys.push_back(key);
        }
    }
    return keys;
}

// Sets a sample value through the item's setter on a default record and names the fields that changed; the getter
// must read the sample back.
std::vector<std::string> fields_written_by(const SettingItem& item) {
    return std::visit(
        [&](const auto& binding) {
            typename std::decay_t<decltype(binding)>::record_type record{};
            const auto value = sample(*binding.get(record));
            binding.set(record, value);
            EXPECT_EQ(binding.get(record), value) << item.id;
            return changed_fields(record);
        },
        item.field.binding);
}

class SettingsCatalogueTest : public CatalogueFixture {};

TEST_F(SettingsCatalogueTest, FivePagesOfSectionsAndEntriesInOrder) {
    const std::vector<std::pair<std::string_view, std::vector<std::string>>> expected = {
        {"General",
         {"§Account", "custom:account-card", "custom:password-reset", "§Version", "custom:version",
          "general-allow-auto-updates"}},
        {"Appearance",
         {"§Theme", "theme-mode>theme-light|theme-dark/theme-fixed", "§Typography", "appearance-app-font-size",
          "appearance-app-font-family", "§Interaction", "appearance-use-pointer-cursor",
          "appearance-use-rounded-selection"}},
        {"Privacy",
         {"§This account", "privacy-auto-lock-idle>/privacy-auto-lock-idle-minutes", "privacy-conceal-secrets",
          "§This device", "privacy-lock-on-system-lock", "privacy-lock-when-minimized", "privacy-block-screen-capture",
          "privacy-clipboard-clear"}},
        {"Terminal",
         {"§Behavior", "terminal-shell-path", "terminal-scrollback-history",
          "terminal-draw-bold-text-with-bright-colors", "terminal-word-characters", "terminal-visual-bell",
          "terminal-bell-urgency", "§Autocomplete", "custom:terminal-autocomplete", "§Typography", "terminal-font-size",
          "terminal-font-family"}},
        {"Keymap Editor", {"custom:keymap-editor"}},
    };
    ASSERT_EQ(pages_.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(pages_[i].title, expected[i].first);
        EXPECT_EQ(outline(pages_[i]), expected[i].second) << expected[i].first;
        EXPECT_EQ(pages_[i].full_page, expected[i].first == "Keymap Editor") << expected[i].first;
    }
}

TEST_F(SettingsCatalogueTest, IdsAreDistinct) {
    std::set<std::string_view> ids;
    std::size_t count = 0;
    for (const SettingItem* item : bound_items(pages_)) {
        ids.insert(item->id);
        ++count;
    }
    for (const SettingsPage& page : pages_) {
        for (const SettingsPageItem& item : page.items) {
            if (const auto* custom = item.as<SettingsPageItem::Custom>()) {
                ids.insert(custom->id);
                ++count;
            }
        }
    }
    EXPECT_EQ(ids.size(), count);
    EXPECT_EQ(count, 29u);
}

TEST_F(SettingsCatalogueTest, EachBindingReadsAndWritesItsOwnField) {
    const std::vector<std::pair<std::string_view, std::string>> expected = {
        {"general-allow-auto-updates", "allowAutoUpdates"},
        {"theme-mode", "theme/mode"},
        {"theme-light", "theme/lightThemeName"},
        {"theme-dark", "theme/darkThemeName"},
        {"theme-fixed", "theme/fixedThemeName"},
        {"appearance-app-font-size", "appearance/appFontSize"},
        {"appearance-app-font-family", "appearance/appFontFamily"},
        {"appearance-use-pointer-cursor", "appearance/usePointerCursor"},
        {"appearance-use-rounded-selection", "appearance/useRoundedSelection"},
        {"terminal-shell-path", "terminal/shellPath"},
        {"terminal-scrollback-history", "terminal/scrollbackHistory"},
        {"terminal-draw-bold-text-with-bright-colors", "terminal/drawBoldTextWithBrightColors"},
        {"terminal-word-characters", "terminal/wordCharacters"},
        {"terminal-visual-bell", "terminal/visualBell"},
        {"terminal-bell-urgency", "terminal/bellUrgency"},
        {"terminal-font-size", "terminal/fontSize"},
        {"terminal-font-family", "terminal/fontFamily"},
        {"privacy-auto-lock-idle", "autoLockIdle"},
        {"privacy-auto-lock-idle-minutes", "autoLockIdleMinutes"},
        {"privacy-conceal-secrets", "concealSecrets"},
        {"privacy-lock-on-system-lock", "lockOnSystemLock"},
        {"privacy-lock-when-minimized", "lockWhenMinimized"},
        {"privacy-block-screen-capture", "blockScreenCapture"},
        {"privacy-clipboard-clear", "clipboardClearSeconds"},
    };
    EXPECT_EQ(bound_items(pages_).size(), expected.size()) << "every bound item is in the table";
    for (const auto& [id, field] : expected) {
        EXPECT_EQ(fields_written_by(find_item(pages_, id)), std::vector<std::string>{field}) << id;
    }
    EXPECT_EQ(fields_written_by(terminal_autocomplete_item()),
              std::vector<std::string>{"terminal/figAutocompleteEnabled"});
}

TEST_F(SettingsCatalogueTest, AnAbsentValueChangesNothingButEmptiesTheShellPath) {
    AppSettings settings;
    settings.terminal.shell_path = "/bin/zsh";
    settings.allow_auto_updates = false;
    find_item(pages_, "general-allow-auto-updates").field.as<SettingField::Toggle>()->set(settings, std::nullopt);
    find_item(pages_, "theme-dark").field.as<SettingField::ThemeName>()->set(settings, std::nullopt);
    AppSettings expected;
    expected.terminal.shell_path = "/bin/zsh";
    expected.allow_auto_updates = false;
    EXPECT_EQ(settings, expected);

    find_item(pages_, "terminal-shell-path").field.as<SettingField::Text>()->set(settings, std::nullopt);
    EXPECT_EQ(settings.terminal.shell_path, "");
}

TEST_F(SettingsCatalogueTest, ScrollbackShowsOnlyOfferedLengthsAndTerminalsKeepAtMostTheCap) {
    const auto& binding =
        *find_item(pages_, "terminal-scrollback-history").field.as<SettingField::TerminalScrollback>();
    const auto options = dropdown_options<TerminalScrollbackSetting>();
    struct Case {
        std::uint64_t stored;
        std::string_view shown;
        std::uint64_t terminal_lines;
    };
    const Case cases[] = {
        {1000, "1,000 lines", 1000},
        {2000, "2,000 lines", 2000},
        {5000, "5,000 lines", 5000},
        {10000, "10,000 lines", 10000},
        {3000, "2,000 lines", 3000},
        {0, "2,000 lines", 0},
        {1'000'000'000'000, "2,000 lines", 100'000},
    };
    for (const Case& c : cases) {
        AppSettings settings;
        settings.terminal.scrollback_history = c.stored;
        EXPECT_EQ(option_label(options, *binding.get(settings)), c.shown) << c.stored;
        EXPECT_EQ(settings.terminal.scrollback_lines(), c.terminal_lines) << c.stored;
    }
    AppSettings settings;
    binding.set(settings, TerminalScrollbackSetting{10000});
    EXPECT_EQ(settings.terminal.scrollback_history, 10000u);
}

TEST_F(SettingsCatalogueTest, DynamicRowsFollowTheThemeModeAndAutoLock) {
    const auto& theme_mode = *pages_[page_index("Appearance")].items[1].as<SettingsPageItem::Dynamic>();
    EXPECT_EQ(theme_mode.selector(app()), 0u) << "system shows the light and dark rows";
    set_theme_mode(ThemeMode::Fixed);
    EXPECT_EQ(theme_mode.selector(app()), 1u) << "fixed shows the one theme row";

    const auto& auto_lock = *pages_[page_index("Privacy")].items[1].as<SettingsPageItem::Dynamic>();
    EXPECT_EQ(auto_lock.selector(app()), 0u);
    EXPECT_TRUE(auto_lock.branches[0].empty()) << "no idle timeout row while auto-lock is off";
    set_auto_lock(true);
    EXPECT_EQ(auto_lock.selector(app()), 1u);
}

// An authenticator that can check the owner, of a given kind.
class FakeBiometrics final : public device_privacy::BiometricAuthenticator {
public:
    explicit FakeBiometrics(device_privacy::BiometryType type) : type_(type) {}
    bool can_evaluate() override { return true; }
    device_privacy::BiometryType biometry_type() override { return type_; }
    quorvane_core::Result<bool> evaluate(std::string_view) override { return true; }

private:
    device_privacy::BiometryType type_;
};

TEST_F(SettingsCatalogueTest, BiometricRowOnlyWhereBiometricsCanBeUsed) {
    const auto linux_default = device_privacy::biometric_authenticator();
    EXPECT_EQ(privacy_items(app()).size(), 8u) << "no biometry on this desktop";

    using device_privacy::BiometryType;
    const std::pair<BiometryType, std::string_view> kinds[] = {
        {BiometryType::FaceId, "Unlock this account on this device with Face ID after signing in with your password."},
        {BiometryType::TouchId,
         "Unlock this account on this device with Touch ID after signing in with your password."},
        {BiometryType::None, "Unlock this account on this device with Touch ID after signing in with your password."},
    };
    for (const auto& [type, description] : kinds) {
        device_privacy::install_biometric_authenticator(std::make_shared<FakeBiometrics>(type));
        const std::vector<SettingsPageItem> items = privacy_items(app());
        ASSERT_EQ(items.size(), 9u);
        const SettingItem& biometric = items[2].as<SettingsPageItem::Setting>()->item;
        EXPECT_EQ(biometric.id, "privacy-biometric-unlock");
        EXPECT_EQ(biometric.description, description);
        EXPECT_EQ(fields_written_by(biometric), std::vector<std::string>{"biometricUnlock"});
        EXPECT_EQ(items[3].as<SettingsPageItem::Setting>()->item.id, "privacy-conceal-secrets");
    }
    device_privacy::install_biometric_authenticator(linux_default);
}

TEST_F(SettingsCatalogueTest, ScreenCaptureBlockingIsMarkedUnsupported) {
    for (const SettingItem* item : bound_items(pages_)) {
        const bool capture = item->id == "privacy-block-screen-capture";
        const bool badged = item->extras && item->extras->badge;
        EXPECT_EQ(badged, capture) << item->id;
        EXPECT_EQ(item->extras && item->extras->unavailable, capture) << item->id;
        if (capture && badged) {
            EXPECT_EQ(item->extras->badge->text, "Not supported on Linux");
        }
    }
    const SettingItem autocomplete = terminal_autocomplete_item();
    ASSERT_TRUE(autocomplete.extras && autocomplete.extras->badge);
    EXPECT_EQ(autocomplete.extras->badge->text, "Beta");
    EXPECT_EQ(autocomplete.extras->badge->variant, 4);
}

TEST_F(SettingsCatalogueTest, PlaceholdersOfTheControls) {
    struct Case {
        std::string_view id;
        std::optional<std::string_view> placeholder;
        std::optional<std::string_view> filter;
    };
    const Case cases[] = {
        {"theme-mode", "System", std::nullopt},
        {"theme-light", "Tokyo Day", "Search themes…"},
        {"theme-dark", "Tokyo Night", "Search themes…"},
        {"appearance-app-font-size", std::nullopt, std::nullopt},
        {"appearance-app-font-family", "Inter", "Search fonts…"},
        {"appearance-use-pointer-cursor", std::nullopt, std::nullopt},
        {"privacy-auto-lock-idle-minutes", "15 minutes", std::nullopt},
        {"privacy-clipboard-clear", "30 seconds", std::nullopt},
        {"terminal-shell-path", "None", std::nullopt},
        {"terminal-word-characters", "Letters and digits only", std::nullopt},
        {"terminal-scrollback-history", "5,000 lines", std::nullopt},
        {"terminal-font-size", "14.0", std::nullopt},
        {"terminal-font-family", "GeistMono Nerd Font", "Search fonts…"},
    };
    for (const Case& c : cases) {
        const SettingItem& item = find_item(pages_, c.id);
        EXPECT_EQ(control_placeholder(item), c.placeholder) << c.id;
        EXPECT_EQ(filter_placeholder(item), c.filter) << c.id;
    }
    // Without extras a kind falls back to its own placeholder; the terminal font size ignores the extras.
    SettingItem bare{SettingField{SettingField::ThemeName{}}, "x", "", "", std::nullopt};
    EXPECT_EQ(control_placeholder(bare), "Tokyo Night");
    SettingItem size{SettingField{SettingField::TerminalFontSize{}}, "y", "", "", SettingItemExtras{"12", {}, false}};
    EXPECT_EQ(control_placeholder(size), "14.0");
}

TEST_F(SettingsCatalogueTest, OptionLists) {
    auto labels = [](const auto& options) {
        std::vector<std::string> out;
        for (const auto& option : options) out.push_back(option.first);
        return out;
    };
    EXPECT_EQ(labels(dropdown_options<ThemeMode>()), (std::vector<std::string>{"System", "Fixed"}));
    EXPECT_EQ(labels(dropdown_options<IdleLockMinutes>()),
              (std::vector<std::string>{"1 minute", "5 minutes", "15 minutes", "30 minutes", "1 hour"}));
    EXPECT_EQ(option_label(dropdown_options<IdleLockMinutes>(), IdleLockMinutes{60}), "1 hour");
    const auto clipboard = dropdown_options<ClipboardClearOption>();
    EXPECT_EQ(labels(clipboard),
              (std::vector<std::string>{"Off", "10 seconds", "30 seconds", "1 minute", "2 minutes"}));
    EXPECT_EQ(option_label(clipboard, ClipboardClearOption{std::nullopt}), "Off");
    EXPECT_EQ(option_label(clipboard, ClipboardClearOption{60}), "1 minute");
    EXPECT_EQ(option_label(clipboard, ClipboardClearOption{45}), std::nullopt);
    // Each offered delay and period is one the privacy service keeps as it is.
    for (const auto& [label, option] : clipboard) {
        DevicePrivacySettings settings;
        settings.clipboard_clear_seconds = option.seconds;
        EXPECT_EQ(device_privacy::normalize(settings), settings) << label;
    }
    for (const auto& [label, option] : dropdown_options<IdleLockMinutes>()) {
        AccountPrivacySettings settings;
        settings.auto_lock_idle_minutes = option.minutes;
        EXPECT_EQ(device_privacy::normalize(settings), settings) << label;
    }

    const auto themes = theme_options();
    ASSERT_EQ(themes.size(), theme::Theme::cached_themes().size());
    for (std::size_t i = 0; i < themes.size(); ++i) {
        EXPECT_EQ(themes[i].first, theme::Theme::cached_themes()[i].name);
        EXPECT_EQ(themes[i].second.name, themes[i].first);
        if (i > 0) {
            EXPECT_LT(themes[i - 1].first, themes[i].first) << "by name";
        }
    }

    EXPECT_EQ(labels(font_family_options("appearance-app-font-family")),
              (std::vector<std::string>{"Inter", ".SystemUIFont"}));
    const auto terminal_fonts = font_family_options("terminal-font-family");
    EXPECT_EQ(
        labels(terminal_fonts),
        (std::vector<std::string>{"SauceCodePro Nerd Font Mono", "Hack Nerd Font", "IoskeleyMonoTerm Nerd Font Mono",
                                  "GeistMono Nerd Font", "SpaceMono Nerd Font Mono", "VictorMono Nerd Font"}));
    for (const auto& [label, family] : terminal_fonts) {
        const bool bundled =
            std::any_of(services::fonts::kKnownFontFamilies.begin(), services::fonts::kKnownFontFamilies.end(),
                        [&](const auto& known) { return known.name == family.name; });
        EXPECT_TRUE(bundled) << label << " is one of the families the program carries";
    }
}

}  // namespace
}  // namespace quorvane::screens::settings
