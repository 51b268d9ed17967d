#pragma once
// The settings catalogue itself: the five pages ("General", "Appearance", "Privacy", "Terminal", "Keymap Editor"),
// their sections, rows, texts, placeholders, search keywords and bindings. The settings view builds it once and
// keeps it; what the platform offers (biometrics, screen-capture blocking) is asked while building, so it is fixed
// for the life of the view. UI thread only.

#include <string_view>
#include <vector>

#include "quorvane/screens/settings/defs.hpp"
#include "quorvane/screens/settings/search.hpp"

namespace quorvane::screens::settings {

inline constexpr std::string_view kKeymapEditorPageTitle = "Keymap Editor";

// The ids of the custom items; their owners draw them.
inline constexpr std::string_view kAccountCardId = "account-card";
inline constexpr std::string_view kPasswordResetId = "password-reset";
inline constexpr std::string_view kVersionId = "version";
inline constexpr std::string_view kTerminalAutocompleteId = "terminal-autocomplete";
inline constexpr std::string_view kKeymapEditorId = "keymap-editor";

// The badge of a setting the platform cannot carry out (screen-capture blocking on Linux).
inline constexpr std::string_view kUnsupportedBadgeText = "Not supported on Linux";

// The catalogue. `commands` is the command table (in table order) that the keymap editor's search filter reads.
std::vector<SettingsPage> settings_data(ui::App& app, std::vector<CommandTexts> commands);

// The "Privacy" page: the biometric row only when biometrics are available now; the screen-capture row marked
// unavailable, with the unsupported badge, when the platform cannot block capture.
std::vector<SettingsPageItem> privacy_items(ui::App& app);

// The binding of the terminal autocomplete item's toggle (`figAutocompleteEnabled`), which that item builds itself.
SettingItem terminal_autocomplete_item();

}  // namespace quorvane::screens::settings
