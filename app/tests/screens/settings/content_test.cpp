/*
 * Checks the values the settings pages display, without opening a window: keymap editor rows, key
 * captions, row actions, the updater button, the creation date and site links. The keymap tests
 * feed the application's command table and a query to keymap_rows, then flatten the result with
 * titles() so a whole list compares as strings. The remaining tests are tables of inputs and
 * expected values. They share no state, so each can be read and changed alone.
 */
#include "quorvane/screens/settings/content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_table.hpp"

namespace quorvane::screens::settings {
namespace {

using Row = KeymapVirtualRow;
using services::auto_update::AutoUpdateAction;
using services::auto_update::AutoUpdateStatus;

// The rows as "# Category" and command titles, "*" marking the recorded one and "$" the last, then "end".
std::vector<std::string> titles(const KeymapRows& rows, const std::vector<CommandTexts>& commands) {
    // The markers expose row flags that a plain title would hide. A header with is_first gets one
    // space after "#" and later headers get two, so a wrong flag shows up as a string mismatch.
    std::vector<std::string> out;
    for (const Row& row : rows.rows) {
        switch (row.kind) {
            case Row::Kind::CategoryHeader:
                out.push_back((row.is_first ? "# " : "#  ") + row.category);
                break;
            case Row::Kind::Command:
                // row.command indexes the command vector, so callers must pass the same vector the
                // rows were built from.
                out.push_back(commands[row.command].title + (row.is_recording ? "*" : "") + (row.is_last ? "$" : ""));
                break;
            case Row::Kind::EndSpacer:
                out.push_back("end");
                break;
        }
    }
    return out;
}

// The category order comes from the matches, not from a fixed list. For "tab" the Tabs commands
// match before "Open local terminal", so General, which leads the unfiltered list, drops to second
// place.
TEST(KeymapEditorRowsTest, CommandsGroupedByCategoryInOrderOfFirstMatch) {
    const std::vector<CommandTexts> commands = testing::command_table();
    struct Case {
        std::string_view input;
        std::vector<std::string> rows;
        std::string count;
    };
    // The unfiltered counts per category are 4, 1, 3, 1, 1, 1 and 1, which gives the 12 in the
    // caption. The last command carries the "$" mark even when other categories precede it, and
    // the end row remains when nothing matches. The caption keeps its plural for a count of one.
    const Case cases[] = {
        {"",
         {"# General",
          "Command palette",
          "Open settings",
          "Open local terminal",
          "Reveal logs in file manager",
          "#  Account",
          "Lock all accounts",
          "#  Tabs",
          "Close tab",
          "Next tab",
          "Previous tab",
          "#  Appearance",
          "Open theme selector",
          "#  Hosts",
          "Open host picker",
          "#  Snippets",
          "Open snippet picker",
          "#  Terminal",
          "Clear terminal$",
          "end"},
         "12 keybindings"},
        // Tabs first: its commands come first in the table; then the local terminal, found by its description.
        {" TAB ",
         {"# Tabs", "Close tab", "Next tab", "Previous tab", "#  General", "Open local terminal$", "end"},
         "4 keybindings"},
        {"snippet", {"# Snippets", "Open snippet picker$", "end"}, "1 keybindings"},
        {"zzz", {"end"}, "0 keybindings"},
    };
    for (const Case& c : cases) {
        // keymap_rows gets the query through lowered_query, which is what lets " TAB " match with
        // its capitals and outer spaces.
        const KeymapRows rows = keymap_rows(commands, lowered_query(c.input), std::nullopt);
        EXPECT_EQ(titles(rows, commands), c.rows) << c.input;
        EXPECT_EQ(keymap_count_text(rows.command_count), c.count) << c.input;
        // header_rows maps a category to its position in rows.rows, headers and commands counted
        // together. Any row inserted or dropped has to move these positions too.
        for (const auto& [category, index] : rows.header_rows) {
            EXPECT_EQ(rows.rows[index].category, category) << c.input;
        }
    }

    // The query is already in lower case and trimmed, so it goes in directly. The last argument
    // names the command being recorded by its id, and only that row gets the mark.
    const KeymapRows recording = keymap_rows(commands, "tab", "app.tab.next");
    EXPECT_EQ(titles(recording, commands), (std::vector<std::string>{"# Tabs", "Close tab", "Next tab*", "Previous tab",
                                                                     "#  General", "Open local terminal$", "end"}));
    // Header rows are skipped here because ordinals number the commands alone.
    std::vector<std::size_t> ordinals;
    for (const Row& row : recording.rows) {
        if (row.kind == Row::Kind::Command) ordinals.push_back(row.ordinal);
    }
    EXPECT_EQ(ordinals, (std::vector<std::size_t>{0, 1, 2, 3})) << "ordinals run on across categories";
    // The Tabs header is row 0 and its three commands are rows 1 to 3, so the General header is
    // row 4, although the command below it has ordinal 3.
    EXPECT_EQ(recording.header_rows.at("General"), 4u);
}

// "secondary" is shown as Ctrl+Shift, and an explicit shift beside it is not shown twice:
// "secondary-shift-p" and "secondary-p" would both end in one Shift. A text that does not parse as
// a key is returned unchanged.
TEST(KeymapEditorRowsTest, KeyCapsInTheOneShortcutDisplay) {
    const std::vector<std::pair<std::vector<std::string>, std::string_view>> cases = {
        {{"secondary-shift-p"}, "Ctrl+Shift+P"},
        {{"secondary-,"}, "Ctrl+Shift+,"},
        {{"secondary-}"}, "Ctrl+Shift+}"},
        {{"ctrl-shift-y"}, "Ctrl+Shift+Y"},
        {{"alt-f5"}, "Alt+F5"},
        {{"super-k"}, "Super+K"},
        {{"f5"}, "F5"},
        {{"a"}, "A"},
        {{"secondary-w", "ctrl-f4"}, "Ctrl+Shift+W"},  // the first key only
        {{"ctrl-nokey-x"}, "ctrl-nokey-x"},            // shown as written
        {{}, "Unbound"},
    };
    for (const auto& [keys, shown] : cases) {
        EXPECT_EQ(keymap_key_text(keys, false), shown) << (keys.empty() ? "none" : keys.front());
    }
    // The recording flag overrides the bound key, so the prompt appears even though a key is
    // present.
    EXPECT_EQ(keymap_key_text(std::vector<std::string>{"secondary-shift-p"}, true), "Press shortcut");
}

// Clearing is offered while the command has keys. Restoring needs an override whose keys differ
// from the defaults, so an override that merely repeats them offers nothing to restore. Recording
// turns both off.
TEST(KeymapEditorRowsTest, ClearAndRestoreActions) {
    using Keys = std::vector<std::string>;
    struct Case {
        const char* name;
        Keys keys;
        Keys defaults;
        bool has_override;
        bool recording;
        // The first flag is for clearing and the second for restoring, as the "cleared" case shows
        // with {false, true}.
        KeymapRowActions actions;
    };
    const Case cases[] = {
        {"defaults", {"secondary-w"}, {"secondary-w"}, false, false, {true, false}},
        {"override equal to the defaults", {"secondary-w"}, {"secondary-w"}, true, false, {true, false}},
        {"other keys", {"ctrl-shift-y"}, {"secondary-t"}, true, false, {true, true}},
        {"cleared", {}, {"secondary-t"}, true, false, {false, true}},
        {"no keys at all", {}, {}, false, false, {false, false}},
        {"recording", {"ctrl-shift-y"}, {"secondary-t"}, true, true, {false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keymap_row_actions(c.keys, c.defaults, c.has_override, c.recording), c.actions) << c.name;
    }
}

// The middle flag is true exactly for the three states with work in progress, and those are the
// states with no action. A null status, meaning no updater, gives the same button as an idle one.
TEST(VersionItemTest, ButtonFollowsTheUpdater) {
    EXPECT_EQ(version_button(nullptr), (VersionButton{"Check for updates", false, AutoUpdateAction::Check}));
    const std::pair<AutoUpdateStatus, VersionButton> cases[] = {
        {AutoUpdateStatus::idle(), {"Check for updates", false, AutoUpdateAction::Check}},
        {AutoUpdateStatus::checking(), {"Checking...", true, AutoUpdateAction::None}},
        {AutoUpdateStatus::available("0.2.0"), {"Update to v0.2.0", false, AutoUpdateAction::Install}},
        {AutoUpdateStatus::downloading("0.2.0"), {"Downloading...", true, AutoUpdateAction::None}},
        {AutoUpdateStatus::installing("0.2.0"), {"Installing...", true, AutoUpdateAction::None}},
        {AutoUpdateStatus::ready_to_restart("0.2.0"), {"Restart to update", false, AutoUpdateAction::Restart}},
        {AutoUpdateStatus::failed("offline"), {"Retry update", false, AutoUpdateAction::Retry}},
    };
    for (const auto& [status, button] : cases) {
        // The label is printed on failure because it tells the cases apart, except for the idle
        // one it shares with the null status.
        EXPECT_EQ(version_button(&status), button) << button.label;
    }
    EXPECT_EQ(version_text(), std::string("v") + QUORVANE_VERSION);
}

// The second time is half an hour before midnight UTC. Converting it to a local zone ahead of UTC
// would give 1/1/2025, so the case catches a local-time conversion. Month and day have no leading
// zeros.
TEST(AccountCardTest, CreationDateIsTheUtcCalendarDate) {
    using quorvane_core::UtcDateTime;
    EXPECT_EQ(created_on_text(UtcDateTime::from_unix_seconds(1709629200)), "Created on 3/5/2024");    // 09:00 UTC
    EXPECT_EQ(created_on_text(UtcDateTime::from_unix_seconds(1735687800)), "Created on 12/31/2024");  // 23:30 UTC
}

TEST(SiteLinksTest, PagesUnderTheBuildsSiteBase) {
    // The configured base may end in slashes. They are stripped here so that the expected address
    // has a single slash before the path.
    std::string base = QUORVANE_SITE_BASE_URL;
    while (base.ends_with('/')) base.pop_back();
    EXPECT_EQ(site_url(kProfilePath), base + "/dashboard");
    EXPECT_EQ(site_url(kAutocompleteDocsPath), base + "/docs/autocomplete/ssh");
    EXPECT_TRUE(base.starts_with("http://") || base.starts_with("https://")) << base;
}

}  // namespace
}  // namespace quorvane::screens::settings
