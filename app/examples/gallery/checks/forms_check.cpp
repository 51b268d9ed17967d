// The kit's form pieces in a real window: rows with their errors under the form-level error, a focused input and a
// focused select (reached with Tab) and a choice made in its list, the switcher and the toggles before and after a
// click, badges, host icons and the empty state, each against its reference in the check's appearance.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "kit_check.hpp"

namespace {

class FormsCheck : public quorvane::gallery::KitCheck {
public:
    static void SetUpTestSuite() { start_section("kit-forms"); }

protected:
    void SetUp() override {
        KitCheck::SetUp();
        if (HasFatalFailure()) return;
        ask({{"cmd", "move"}, {"x", 2}, {"y", 2}});  // no hover look anywhere
    }
    static std::string text_of(const std::string& id) {
        const auto e = element(id);
        return e ? (*e)["text"].get<std::string>() : "";
    }
};

TEST_F(FormsCheck, RowsShowTheirErrorsUnderTheFormError) {
    EXPECT_EQ(text_of("kit-forms-rows"),
              "This reset link has expired Reset token * Paste the token from the email Reset token is required "
              "New password * \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022 "
              "Confirm password * \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022 "
              "Passwords do not match");
    expect_section_matches("kit-forms-rows", "forms-rows");
}

TEST_F(FormsCheck, AFocusedInputThenTheSelectTabbedToAndAChoiceFromItsList) {
    const auto entries = element("kit-forms-entries");
    ASSERT_TRUE(entries);
    ask({{"cmd", "click"}, {"id", "kit-forms-host"}});
    ask({{"cmd", "type"}, {"text", "bastion"}});
    EXPECT_EQ(text_of("kit-forms-host"), "bastion");
    expect_region_matches(rect_of(*entries), "forms-input-focused");

    ask({{"cmd", "keys"}, {"keys", "tab"}});
    ASSERT_TRUE(focused_id().ends_with("kit-forms-key")) << focused_id();
    expect_region_matches(rect_of(*entries), "forms-select-focused");

    ask({{"cmd", "keys"}, {"keys", "space"}});
    ASSERT_TRUE(wait_for_panels(1)) << "the list opened from the keyboard";
    for (const json& e : elements_named("context-menu-entry")) {
        if (e["text"] == "Laptop") ask({{"cmd", "click"}, {"id", e["id"]}});
    }
    for (int attempt = 0; attempt < 200 && !menu_panels().empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(menu_panels().empty()) << "the list closed";
    EXPECT_EQ(text_of("kit-forms-key"), "Laptop");
}

TEST_F(FormsCheck, TheSwitcherAndTheTogglesBeforeAndAfterAClick) {
    expect_section_matches("kit-forms-switches", "forms-switches");
    ask({{"cmd", "click"}, {"id", "tab-switcher-1"}});
    ask({{"cmd", "click"}, {"id", "kit-forms-compression"}});
    ask({{"cmd", "click"}, {"id", "kit-forms-agent"}});
    ask({{"cmd", "move"}, {"x", 2}, {"y", 2}});
    expect_section_matches("kit-forms-switches", "forms-switches-changed");
}

TEST_F(FormsCheck, BadgesHostIconsAndTheEmptyState) {
    EXPECT_EQ(text_of("kit-forms-badges"), "Saved Online Beta 2 conflicts Synced");
    expect_section_matches("kit-forms-badges", "forms-badges");
    expect_section_matches("kit-forms-icons", "forms-host-icons");
    EXPECT_EQ(text_of("kit-forms-empty"), "No hosts yet Hosts you add appear here, ready to connect.");
    expect_section_matches("kit-forms-empty", "forms-empty");
}

}  // namespace
