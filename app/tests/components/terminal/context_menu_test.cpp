// The terminal tabs' right-click menu on a terminal view, headless: its rows with their keys, "Copy" only with a
// selection, the clear command's keys as the user bound them at the moment the menu opens, and the link rows
// opening through the platform and copying exactly the link.

#include "quorvane/components/terminal/context_menu.hpp"

#include <gtest/gtest.h>

#include "terminal_view_harness.hpp"
#include "ui_primitives/context_menu/context_menu_view.hpp"

namespace quorvane::components::terminal::testing {
namespace {

// Drives the terminal's context menu with simulated mouse input and reads it back from the
// window's automation tree. A test feeds terminal output, right-clicks the centre of a grid cell,
// compares the entries with an expected list and picks one by index; the effect is then read from
// the clipboard, the bytes written to the shell, the screen text or the platform's opened URLs.
// Opening leaves the test clock alone, while closing needs it advanced by the dismiss delay, so
// each menu is closed that way before the next right-click.
class TerminalContextMenuTest : public TerminalViewHarness {
protected:
    // Gives the window position of a cell's centre: column 40, row 10 lies 40.5 cell widths and
    // 10.5 cell heights from the grid origin. The metrics are dereferenced unchecked, so the view
    // must already have them.
    ui::Point<float> cell(std::size_t column, std::size_t row) {
        const auto& metrics = *view().grid_metrics();
        const ui::Point<float> origin = terminal_ui::view::grid_origin(view().grid_bounds(), view().config().padding);
        return {origin.x + (static_cast<float>(column) + 0.5f) * metrics.cell_width,
                origin.y + (static_cast<float>(row) + 0.5f) * metrics.cell_height};
    }
    // The menu appears over two frames; the clock stays, so nothing closes it.
    void right_click(ui::Point<float> at) {
        surface().simulate_input(ui::MouseDownEvent{ui::MouseButton::right, at, {}, 1});
        settle();
        surface().simulate_input(ui::MouseUpEvent{ui::MouseButton::right, at, {}, 1});
        settle();
        for (int i = 0; i < 2; ++i) {
            window_->refresh();
            settle();
        }
    }
    // Equality covers both members, so comparing lists of rows checks the disabled state as well
    // as the text. A separator is stored as "---", not disabled.
    struct Row {
        std::string text;
        bool disabled;
        friend bool operator==(const Row&, const Row&) = default;
    };
    friend std::ostream& operator<<(std::ostream& out, const Row& row) {
        return out << "{" << row.text << (row.disabled ? ", disabled}" : "}");
    }
    // The entries of the open menu, top to bottom.
    std::vector<Row> rows() {
        std::vector<Row> out;
        for (std::size_t i = 0;; ++i) {
            auto e = element_numbered("context-menu-entry", i);
            if (!e) {
                // One missing index followed by a present one is a separator; two missing in a row
                // end the list. In the link menu 4 is missing but 5 exists, so "---" is added; 7
                // and 8 are both missing, so reading stops.
                if (element_numbered("context-menu-entry", i + 1)) {  // a separator takes an index
                    out.push_back({"---", false});
                    continue;
                }
                return out;
            }
            out.push_back({e->text, e->disabled});
        }
    }
    // Matches only the last element of an entry's path, whatever its parents are. Entries with an
    // empty path are skipped first because they have no last element; if several match, the last
    // one wins.
    std::optional<ui::AutomationEntry> element_numbered(const char* name, std::size_t index) {
        std::optional<ui::AutomationEntry> found;
        for (const ui::AutomationEntry& e : window_->automation_tree())
            if (!e.id.path.empty() && e.id.path.back() == ui::ElementId(name, index)) found = e;
        return found;
    }
    // The index counts separators too, as in rows(). A failed assertion here leaves only this
    // helper, and the calling test carries on.
    void choose(std::size_t index) {
        auto e = element_numbered("context-menu-entry", index);
        ASSERT_TRUE(e.has_value()) << index;
        surface().simulate_click(e->bounds.center());
        settle();
        test_.advance_clock(ui_primitives::context_menu::kDismissDelay);
        settle();
    }
};

TEST_F(TerminalContextMenuTest, FourEntriesWithTheirKeysAndCopyOnlyWithASelection) {
    feed("plain text\r\n");
    right_click(cell(40, 10));
    EXPECT_EQ(rows(), (std::vector<Row>{{"Copy Ctrl+Shift+C", true},
                                        {"Paste Ctrl+Shift+V", false},
                                        {"Select All Ctrl+Shift+A", false},
                                        {"Clear Ctrl+Shift+K", false}}));
    keys("escape");
    test_.advance_clock(ui_primitives::context_menu::kDismissDelay);
    settle();

    view_->update(app(), [](TerminalView& v, ui::Context<TerminalView>& cx) { v.select_all(cx); });
    settle();
    right_click(cell(40, 10));
    EXPECT_EQ(rows().at(0), (Row{"Copy Ctrl+Shift+C", false}));
    choose(0);
    const auto copied = ui::read_from_clipboard(app());
    ASSERT_TRUE(copied.has_value());
    EXPECT_NE(copied->text.find("plain text"), std::string::npos);
}

TEST_F(TerminalContextMenuTest, ClearShowsTheKeysBoundWhenTheMenuOpens) {
    feed("x\r\n");
    struct Case {
        std::vector<std::string> keys;
        std::string shown;
    };
    // The last case binds the command to an empty list, which shows as "Unbound" rather than
    // falling back to the default keys.
    const Case cases[] = {
        {{"ctrl-alt-l"}, "Clear Ctrl+Alt+L"},
        {{"secondary-k", "ctrl-l"}, "Clear Ctrl+Shift+K, Ctrl+L"},
        {{}, "Clear Unbound"},
    };
    for (const Case& c : cases) {
        auto settings = services::app_settings::current_settings(app());
        // Replaces the whole binding list, so no case inherits the keys of the one before.
        settings.keyboard.bindings = {{"app.terminal.clear", c.keys}};
        services::app_settings::install_app_settings(app(), settings);
        right_click(cell(40, 10));
        const std::vector<Row> shown = rows();
        ASSERT_EQ(shown.size(), 4u);
        EXPECT_EQ(shown[3].text, c.shown);
        keys("escape");
        test_.advance_clock(ui_primitives::context_menu::kDismissDelay);
        settle();
    }
}

TEST_F(TerminalContextMenuTest, OnALinkTheMenuOpensItThroughThePlatformAndCopiesExactlyTheLink) {
    feed("docs at https://example.com/guide?a=1 here\r\n");
    // With everything selected, "Copy" is enabled, and the exact clipboard check below tells the
    // link apart from the selected text.
    view_->update(app(), [](TerminalView& v, ui::Context<TerminalView>& cx) { v.select_all(cx); });
    settle();
    // "docs at " fills columns 0 to 7 and the 29-character link columns 8 to 36, so column 15 is
    // inside it.
    right_click(cell(15, 0));
    EXPECT_EQ(rows(), (std::vector<Row>{{"Copy Ctrl+Shift+C", false},
                                        {"Paste Ctrl+Shift+V", false},
                                        {"Select All Ctrl+Shift+A", false},
                                        {"Clear Ctrl+Shift+K", false},
                                        {"---", false},
                                        {"Open Link", false},
                                        {"Copy Link", false}}));
    // "Copy Link" is 6, not 5, because the separator takes index 4.
    choose(6);
    const auto copied = ui::read_from_clipboard(app());
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->text, "https://example.com/guide?a=1");
    EXPECT_TRUE(platform_.opened_urls().empty());

    right_click(cell(15, 0));
    choose(5);
    EXPECT_EQ(platform_.opened_urls(), std::vector<std::string>{"https://example.com/guide?a=1"});
}

TEST_F(TerminalContextMenuTest, TheTerminalEntriesActOnTheTerminal) {
    feed("one\r\ntwo\r\n");
    ui::write_to_clipboard(app(), ui::ClipboardItem{"pasted", false});
    // Discards what was written so far, so the check after the paste sees only newer output.
    take_written();
    right_click(cell(40, 10));
    choose(1);  // Paste
    EXPECT_NE(take_written().find("pasted"), std::string::npos);

    right_click(cell(40, 10));
    choose(3);  // Clear
    EXPECT_EQ(view().screen_text().find("two"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::components::terminal::testing
