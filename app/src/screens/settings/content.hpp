#pragma once
// What the settings screen's own items compute before they draw: the keymap editor's rows and texts, the version
// row's button, the account card's date line and the product web site's pages.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/screens/settings/search.hpp"
#include "quorvane/services/auto_update/auto_updater.hpp"
#include "quorvane_core/lib/date_time.hpp"

namespace quorvane::screens::settings {

// ---- The keymap editor.

// One row of the editor's list: a category heading, a command (by its position in the command table), or the empty
// row that closes the list.
struct KeymapVirtualRow {
    enum class Kind : unsigned char { CategoryHeader, Command, EndSpacer };
    Kind kind = Kind::EndSpacer;
    bool is_first = false;      // CategoryHeader: the first category of the list
    std::string category;       // CategoryHeader
    bool is_recording = false;  // Command: its shortcut is being recorded
    bool is_last = false;       // Command: the last command row of the list
    std::size_t ordinal = 0;    // Command: numbers the command rows from 0 across categories
    std::size_t command = 0;    // Command: position in the command table
    bool operator==(const KeymapVirtualRow&) const = default;
};

struct KeymapRows {
    std::vector<KeymapVirtualRow> rows;
    std::map<std::string, std::size_t> header_rows;  // category -> row index of its heading
    std::size_t command_count = 0;                   // matched commands
    std::vector<std::string> categories;             // shown, in order
};

// The rows for `filter` (the filter input's text as `lowered_query` gives it): the matching commands grouped by
// category (categories in order of their first match, commands in table order), then the end spacer.
KeymapRows keymap_rows(std::span<const CommandTexts> commands, std::string_view filter,
                       std::optional<std::string_view> recording_command_id);

// "{n} keybindings", counting commands.
std::string keymap_count_text(std::size_t commands);

// The text of a command row's key box: "Press shortcut" while recording; else its first key in the one display form
// of shortcuts ("Ctrl+Shift+P", with `secondary` as the command tables mean it on Linux; a text that does not parse
// as written); "Unbound" without keys.
std::string keymap_key_text(std::span<const std::string> effective_keys, bool is_recording);

// Which actions a command row offers: "Clear binding" while it has keys, "Restore default" while an override gives
// it other keys than its defaults; neither while recording.
struct KeymapRowActions {
    bool clear_binding = false;
    bool restore_default = false;
    bool operator==(const KeymapRowActions&) const = default;
};
KeymapRowActions keymap_row_actions(std::span<const std::string> effective_keys,
                                    std::span<const std::string> default_keys, bool has_override, bool is_recording);

// ---- The version row.

struct VersionButton {
    std::string label;
    bool busy = false;  // spinner shown, button disabled
    services::auto_update::AutoUpdateAction action = services::auto_update::AutoUpdateAction::None;
    bool operator==(const VersionButton&) const = default;
};

// The button for the updater's status; none: no updater installed ("Check for updates", which then does nothing).
VersionButton version_button(const services::auto_update::AutoUpdateStatus* status);

// "v" and the running version.
std::string version_text();
// The version row's description when the package manager installed the program and alone updates it.
inline constexpr std::string_view kPackageManagedUpdatesText =
    "Current app build. Updates come from the package manager that installed Quorvane, with your system's updates.";

// ---- The account card.

// "Created on M/D/YYYY" of the UTC calendar date, without leading zeros.
std::string created_on_text(quorvane_core::UtcDateTime created_at);

// ---- The product web site (its base is fixed by the build).

inline constexpr std::string_view kProfilePath = "dashboard";
inline constexpr std::string_view kAutocompleteDocsPath = "docs/autocomplete/ssh";

// The site's base, "/" and `path`.
std::string site_url(std::string_view path);

}  // namespace quorvane::screens::settings
