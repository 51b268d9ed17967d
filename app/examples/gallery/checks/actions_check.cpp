// The kit's actions in a real window: the button variants at rest, hovered and focused; the confirmation answered
// once by each way of closing it and never for a request replaced while open; a toast of each kind; the copy button
// around a click.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kit_check.hpp"

namespace {

// Operates the "kit-actions" section from outside: commands sent with ask() move the pointer,
// click and press keys, then element queries and pictures show what the window made of them. The
// gallery is started once for the suite, so the confirmation tests read the list of answers first
// and compare against that list plus what they add. Dialogs and toasts take time to come and go,
// so wait_until polls for them before a test goes on.
class ActionsCheck : public quorvane::gallery::KitCheck {
public:
    static void SetUpTestSuite() { start_section("kit-actions"); }

protected:
    // The answers the section lists, in order ("delete-no", ...).
    static std::vector<std::string> answers() {
        std::vector<std::string> found;
        for (const json& e : elements_named("kit-answer-")) {
            const std::string whole = e["id"];
            // Keeps the last part of an id path: "a / b / kit-answer-delete-no/0" becomes
            // "kit-answer-delete-no/0". Without a separator the whole id is used. The next two
            // steps drop the prefix and the index, leaving "delete-no".
            std::string own = whole.substr(whole.rfind(" / ") == std::string::npos ? 0 : whole.rfind(" / ") + 3);
            own = own.substr(std::string("kit-answer-").size());
            found.push_back(own.substr(0, own.rfind('/')));  // "<answer>/<index>"
        }
        return found;
    }
    // Parks the pointer near the window's corner so that no button is pictured in its hovered
    // look.
    static void away() { ask({{"cmd", "move"}, {"x", 2}, {"y", 2}}); }
    // Tests the condition before each sleep, so one that already holds costs no delay. It gives up
    // with false after 400 sleeps of 25 ms, at least 10 seconds in all.
    static bool wait_until(const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
};

TEST_F(ActionsCheck, ButtonsAtRestHoveredAndFocused) {
    away();
    expect_section_matches("kit-buttons", "actions_buttons_rest");
    ask({{"cmd", "move"}, {"id", "kit-btn-secondary"}});
    expect_section_matches("kit-buttons", "actions_buttons_hovered");
    away();
    for (const char* variant : {"kit-btn-primary", "kit-btn-ghost", "kit-btn-secondary", "kit-btn-destructive"}) {
        // Each Tab is expected to move the focus on by exactly one button, the first press landing
        // on Primary.
        ask({{"cmd", "keys"}, {"keys", "tab"}});
        ask({{"cmd", "sync"}});
        EXPECT_TRUE(focused_id().ends_with(variant)) << focused_id();
        // Converted to std::string because comparing two const char* values would compare
        // addresses, not text.
        if (std::string(variant) == "kit-btn-primary" || std::string(variant) == "kit-btn-secondary") {
            // Skips the 8 characters of "kit-btn-", so "kit-btn-primary" gives the picture name
            // "actions_focused_primary".
            expect_section_matches("kit-buttons", std::string("actions_focused_") + (variant + 8));
        }
    }
}

TEST_F(ActionsCheck, EachWayOfClosingAConfirmationAnswersOnce) {
    struct Case {
        const char* how;
        std::function<void()> close;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"cancel",
         [] {
             ask({{"cmd", "click"}, {"id", "confirm-cancel"}});
         },
         "delete-no"},
        {"escape",
         [] {
             ask({{"cmd", "keys"}, {"keys", "escape"}});
         },
         "delete-no"},
        {"backdrop",
         [] {
             // A point near the corner, meant to fall outside the dialog's panel and so on the
             // backdrop.
             ask({{"cmd", "click"}, {"x", 4}, {"y", 4}});
         },
         "delete-no"},
        {"confirm",
         [] {
             ask({{"cmd", "click"}, {"id", "confirm-accept"}});
         },
         "delete-yes"},
    };
    std::vector<std::string> expected = answers();
    // The same dialog opens in all four cases, so it is pictured only the first time.
    bool pictured = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ask({{"cmd", "click"}, {"id", "kit-confirm-delete"}});
        // An assertion, not an expectation: without an open dialog the closing step would act on
        // whatever lies beneath.
        ASSERT_TRUE(wait_until([] { return element("dialog-panel").has_value(); }));
        if (!pictured) {
            away();
            const QImage window = settled_screenshot();
            expect_part_matches(window, rect_of(*element("dialog-panel")), "actions_confirm_destructive");
            pictured = true;
        }
        c.close();
        EXPECT_TRUE(wait_until([] { return !element("dialog-panel").has_value(); })) << "closed";
        // A second Escape after the dialog went reaches nothing.
        ask({{"cmd", "keys"}, {"keys", "escape"}});
        // The picture is dropped; the call is made for the wait until the window settles, which
        // gives a wrong second answer time to show up in the list.
        settled_screenshot();
        // The whole list is compared, so a missing answer, a doubled one and a wrong one all fail.
        expected.push_back(c.answer);
        EXPECT_EQ(answers(), expected);
    }
}

TEST_F(ActionsCheck, ARequestReplacedWhileOpenIsNeverAnswered) {
    std::vector<std::string> expected = answers();
    ask({{"cmd", "click"}, {"id", "kit-confirm-replaced"}});
    ASSERT_TRUE(wait_until([] { return element("dialog-panel").has_value(); }));
    away();
    const QImage window = settled_screenshot();
    EXPECT_EQ(all_elements("dialog-panel").size(), 1u) << "one panel: the second request's";
    expect_part_matches(window, rect_of(*element("dialog-panel")), "actions_confirm_question");
    EXPECT_EQ(answers(), expected) << "replacing answered nothing";
    ask({{"cmd", "click"}, {"id", "confirm-accept"}});
    EXPECT_TRUE(wait_until([] { return !element("dialog-panel").has_value(); }));
    // Accepting adds one entry, the second request's. A late "first-yes" or "first-no" would make
    // the lists differ.
    expected.push_back("second-yes");
    EXPECT_EQ(answers(), expected);
}

TEST_F(ActionsCheck, AToastOfEachKind) {
    for (const char* kind : {"info", "success", "warning", "error"}) {
        SCOPED_TRACE(kind);
        ask({{"cmd", "click"}, {"id", std::string("kit-toast-") + kind}});
        // Exactly one shell must be present, so the toast of the previous round has to be closed
        // first; being persistent, it would not leave by itself.
        ASSERT_TRUE(wait_until([] { return elements_named("toast-shell/").size() == 1; }));
        away();
        const QImage window = settled_screenshot();
        expect_part_matches(window, union_of(elements_named("toast-shell/")), std::string("actions_toast_") + kind);
        ask({{"cmd", "click"}, {"id", "toast-close"}});
        EXPECT_TRUE(wait_until([] { return elements_named("toast-shell/").empty(); })) << "closed by its button";
    }
}

TEST_F(ActionsCheck, TheCopyButtonReadsCopiedForTwoSeconds) {
    // Looks the button up anew at each call, because its width changes with its label.
    const auto copy_width = [] { return width_of(*element("kit-copy")); };
    ask({{"cmd", "move"}, {"id", "kit-copy"}});
    expect_section_matches("kit-copy-row", "actions_copy_hovered");
    // Measured before the click, with the pointer already on the button, as the width to return
    // to.
    const float rest = copy_width();
    ask({{"cmd", "click"}, {"id", "kit-copy"}});
    ask({{"cmd", "sync"}});
    EXPECT_GT(copy_width(), rest) << "\"Copied\" at once";
    const auto copied_at = std::chrono::steady_clock::now();
    // Taken before the two seconds are over, so the picture shows "Copied" (the window settles well within them).
    const QImage window = settled_screenshot();
    // Leaves half a second of margin before the label reverts. On a slow machine the picture is
    // skipped, not compared with a label that may have changed back.
    if (std::chrono::steady_clock::now() - copied_at < std::chrono::milliseconds(1500)) {
        expect_part_matches(window, rect_of(*element("kit-copy-row")), "actions_copy_copied");
    }
    // Exact equality is meant: the same label should be laid out at the same width. The 10 second
    // limit of wait_until comfortably covers the two seconds.
    EXPECT_TRUE(wait_until([&] { return copy_width() == rest; })) << "back to \"Copy\"";
    expect_section_matches("kit-copy-row", "actions_copy_hovered");
}

}  // namespace
