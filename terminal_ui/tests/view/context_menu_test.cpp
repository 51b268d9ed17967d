// The rows of the terminal's right-click menu for each kind of click, and what following each kind of link does.

#include "terminal_ui/view/context_menu.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace terminal_ui::view {
namespace {

using Command = TerminalMenuCommand;

TEST(TerminalContextMenuRows, FollowTheSelectionAndTheLinkUnderThePointer) {
    // Without a selection, Copy stays in the menu but disabled, so the rows below it keep their
    // places.
    const TerminalMenuRow copy_off{Command::Copy, "Copy", false};
    const TerminalMenuRow copy_on{Command::Copy, "Copy", true};
    const TerminalMenuRow paste{Command::Paste, "Paste", true};
    const TerminalMenuRow select_all{Command::SelectAll, "Select All", true};
    const TerminalMenuRow clear{Command::Clear, "Clear", true};
    // A separator is a row with no command and an empty label. Its enabled flag is still true, and
    // the comparison of whole rows depends on that.
    const TerminalMenuRow separator{std::nullopt, {}, true};
    const TerminalMenuRow open_link{Command::OpenLink, "Open Link", true};
    const TerminalMenuRow copy_link{Command::CopyLink, "Copy Link", true};

    struct Case {
        const char* name;
        std::optional<std::string> link;
        bool selection;
        std::vector<TerminalMenuRow> rows;
    };
    // The selection affects only whether Copy is enabled; the link decides what follows the
    // separator. Without a link there is no separator either. Web, mail and file links get both
    // link rows, while ftp and vscode links get Copy Link alone.
    const std::vector<Case> cases = {
        {"nothing under the pointer", std::nullopt, false, {copy_off, paste, select_all, clear}},
        {"a selection", std::nullopt, true, {copy_on, paste, select_all, clear}},
        {"a web link and a selection",
         "https://example.com/a",
         true,
         {copy_on, paste, select_all, clear, separator, open_link, copy_link}},
        {"a plain web link",
         "http://example.com",
         false,
         {copy_off, paste, select_all, clear, separator, open_link, copy_link}},
        {"a mail link",
         "mailto:ops@example.com",
         false,
         {copy_off, paste, select_all, clear, separator, open_link, copy_link}},
        {"a file link",
         "file:///etc/hostname",
         false,
         {copy_off, paste, select_all, clear, separator, open_link, copy_link}},
        {"another scheme", "ftp://example.com/f", false, {copy_off, paste, select_all, clear, separator, copy_link}},
        {"a scheme that starts programs",
         "vscode://open?x",
         true,
         {copy_on, paste, select_all, clear, separator, copy_link}},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, so no link or selection carries over from the one before.
        TerminalContextMenuState state;
        state.link_text = c.link;
        state.has_selected_text = c.selection;
        EXPECT_EQ(terminal_context_menu_rows(state), c.rows) << c.name;
    }
}

TEST(TerminalLinkOpening, WebAndMailGoToTheDesktopFilesAreRevealedTheRestOnlyCopied) {
    const std::vector<std::pair<std::string, LinkOpening>> cases = {
        {"https://example.com", LinkOpening::OpenWithDesktop},
        {"HTTP://EXAMPLE.COM/x", LinkOpening::OpenWithDesktop},
        {"mailto:ops@example.com", LinkOpening::OpenWithDesktop},
        {"file:///home/u/notes.txt", LinkOpening::RevealFile},
        {"FILE:///etc/hostname", LinkOpening::RevealFile},
        {"ftp://example.com/f", LinkOpening::CopyOnly},
        {"javascript:alert(1)", LinkOpening::CopyOnly},
        {"https://", LinkOpening::CopyOnly},
        {"https://example.com/\x1b[31m", LinkOpening::CopyOnly},
        {"", LinkOpening::CopyOnly},
    };
    // The address is printed on failure because these cases carry no name of their own.
    for (const auto& [url, opening] : cases) EXPECT_EQ(link_opening(url), opening) << url;
}

}  // namespace
}  // namespace terminal_ui::view
