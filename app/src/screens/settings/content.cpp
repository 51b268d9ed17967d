/*
 * Turns settings data into plain values a view can draw: the flat row list of the keymap editor,
 * the state of the update button, and short texts. Nothing here keeps state or draws; results
 * follow from the arguments and two build macros. The longest path is keymap_rows, which has
 * matching_commands pick table positions and command_categories group them, then flattens both
 * into one list.
 */
#include "quorvane/screens/settings/content.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "quorvane/services/keybindings/commands.hpp"

namespace quorvane::screens::settings {

namespace auto_update = services::auto_update;

KeymapRows keymap_rows(std::span<const CommandTexts> commands, std::string_view filter,
                       std::optional<std::string_view> recording_command_id) {
    KeymapRows result;
    const std::vector<std::size_t> matched = matching_commands(commands, filter);
    result.command_count = matched.size();
    result.categories = command_categories(commands, matched);
    std::size_t ordinal = 0;
    for (const std::string& category : result.categories) {
        // Taken before the push, so it is the index the heading is about to get: with two commands
        // in the first category, the headings land at rows 0 and 3.
        result.header_rows.emplace(category, result.rows.size());
        result.rows.push_back({KeymapVirtualRow::Kind::CategoryHeader, result.rows.empty(), category});
        for (std::size_t position : matched) {
            if (commands[position].category != category) continue;
            KeymapVirtualRow row;
            row.kind = KeymapVirtualRow::Kind::Command;
            row.is_recording = recording_command_id && *recording_command_id == commands[position].id;
            // Counts command rows only, so it lags behind the row index: in that same list the
            // first command under the second heading is row 4 with ordinal 2.
            row.ordinal = ordinal++;
            row.command = position;
            result.rows.push_back(std::move(row));
        }
    }
    auto last_command = std::find_if(result.rows.rbegin(), result.rows.rend(), [](const KeymapVirtualRow& row) {
        return row.kind == KeymapVirtualRow::Kind::Command;
    });
    // Without a match there is no command row, and the end iterator must not be dereferenced.
    if (last_command != result.rows.rend()) last_command->is_last = true;
    // A default row has kind EndSpacer, so even an empty match yields one row.
    result.rows.push_back({});
    return result;
}

std::string keymap_count_text(std::size_t commands) { return fmt::format("{} keybindings", commands); }

std::string keymap_key_text(std::span<const std::string> effective_keys, bool is_recording) {
    if (is_recording) return "Press shortcut";
    if (effective_keys.empty()) return "Unbound";
    return services::keybindings::display_key(effective_keys.front());
}

KeymapRowActions keymap_row_actions(std::span<const std::string> effective_keys,
                                    std::span<const std::string> default_keys, bool has_override, bool is_recording) {
    if (is_recording) return {};
    // The four-iterator form compares lengths too, and order counts: the same keys in another
    // order are not the default.
    const bool matches_default =
        std::equal(effective_keys.begin(), effective_keys.end(), default_keys.begin(), default_keys.end());
    return {!effective_keys.empty(), has_override && !matches_default};
}

VersionButton version_button(const auto_update::AutoUpdateStatus* status) {
    using Action = auto_update::AutoUpdateAction;
    using Kind = auto_update::AutoUpdateStatus::Kind;
    if (!status) return {"Check for updates", false, Action::Check};
    switch (status->kind) {
        case Kind::Idle:
            return {"Check for updates", false, Action::Check};
        case Kind::Checking:
            return {"Checking...", true, Action::None};
        case Kind::Available:
            return {fmt::format("Update to v{}", status->payload), false, Action::Install};
        case Kind::Downloading:
            return {"Downloading...", true, Action::None};
        case Kind::Installing:
            return {"Installing...", true, Action::None};
        case Kind::ReadyToRestart:
            return {"Restart to update", false, Action::Restart};
        case Kind::Failed:
            return {"Retry update", false, Action::Retry};
    }
    return {"Check for updates", false, Action::Check};
}

std::string version_text() { return fmt::format("v{}", QUORVANE_VERSION); }

std::string created_on_text(quorvane_core::UtcDateTime created_at) {
    // Flooring rounds towards the earlier day even before 1970, where a plain cast would round up
    // towards the epoch.
    const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(created_at.time_point())};
    return fmt::format("Created on {}/{}/{}", static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       static_cast<int>(date.year()));
}

std::string site_url(std::string_view path) {
    // Trailing slashes go, so exactly one is put before the path, which is appended as it is.
    std::string_view base = QUORVANE_SITE_BASE_URL;
    while (base.ends_with('/')) base.remove_suffix(1);
    return fmt::format("{}/{}", base, path);
}

}  // namespace quorvane::screens::settings
