// The palette group's section in a real window: the title bar with the palette rows at rest, the account dropdown
// opened from its trigger (command keys at the right, the destructive entry red when hovered), and the terminal's
// menu opened by a right press (its keys as Linux writes them).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kit_check.hpp"

namespace {

class PaletteCheck : public quorvane::gallery::KitCheck {
public:
    static void SetUpTestSuite() { start_section("kit-palette"); }

protected:
    // The texts of the open menu's entries, top to bottom.
    static std::vector<std::string> entry_texts() {
        std::vector<std::string> texts;
        for (const json& e : elements_named("context-menu-entry")) texts.push_back(e["text"]);
        return texts;
    }
    static void close_menus() {
        ask({{"cmd", "keys"}, {"keys", "escape"}});
        for (int attempt = 0; attempt < 200 && !menu_panels().empty(); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(menu_panels().empty()) << "the menu closed";
    }
};

TEST_F(PaletteCheck, TheTitleBarAndThePaletteRowsAtRest) {
    ASSERT_TRUE(element("kit-titlebar-title"));
    expect_section_matches("kit-palette", "palette");
}

TEST_F(PaletteCheck, TheAccountMenuShowsCommandKeysAndARedDestructiveEntry) {
    const auto trigger = element("kit-account-button");
    ASSERT_TRUE(trigger);
    ask({{"cmd", "click"}, {"id", "kit-account-button"}});
    const auto panel = wait_for_panels(1);
    ASSERT_TRUE(panel) << "the menu opened";
    EXPECT_NEAR(top_of(*panel), top_of(*trigger) + height_of(*trigger) + 2, 0.5f) << "2 px below the trigger";
    EXPECT_EQ(entry_texts(), (std::vector<std::string>{"Open settings Ctrl+Shift+,", "Theme",
                                                       "Lock all accounts Ctrl+Shift+L", "Remove account"}))
        << "the keys of each command, none for a command without keys";
    const auto entries = elements_named("context-menu-entry");
    ASSERT_EQ(entries.size(), 4u);
    ask({{"cmd", "move"}, {"id", entries[3]["id"]}});
    expect_region_matches("kit-palette", rect_of(*panel), "account_menu");
    close_menus();
}

TEST_F(PaletteCheck, TheTerminalMenuShowsItsKeysAsLinuxWritesThem) {
    const auto area = element("kit-terminal-area");
    ASSERT_TRUE(area);
    const float x = left_of(*area) + 24;
    const float y = top_of(*area) + height_of(*area) / 2;
    ask({{"cmd", "click"}, {"button", "right"}, {"x", x}, {"y", y}});
    const auto panel = wait_for_panels(1);
    ASSERT_TRUE(panel) << "the menu opened at the pointer";
    EXPECT_EQ(entry_texts(),
              (std::vector<std::string>{"Copy Ctrl+Shift+C", "Paste Ctrl+Shift+V", "Select All Ctrl+Shift+A"}));
    ask({{"cmd", "move"}, {"x", x - 16}, {"y", y - 16}});  // off the menu: no entry hovered
    expect_region_matches("kit-palette", rect_of(*panel), "terminal_menu");
    close_menus();
}

}  // namespace
