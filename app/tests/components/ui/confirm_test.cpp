// The confirmation dialog in a headless window: each way of closing it answers once, a request replaced while its
// dialog is open is never answered, the confirm button's look follows the request, and the open panel follows a
// theme switch.

#include "quorvane/components/ui/confirm.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "kit_fixture.hpp"
#include "ui_framework/elements/div.hpp"

namespace quorvane::components::ui {
namespace {

using namespace std::chrono_literals;
using testing::KitTest;

class ConfirmTest : public KitTest {
protected:
    void SetUp() override {
        show([this](::ui::Window&, ::ui::App& a) {
            return ::ui::AnyElement(::ui::div()
                                        .id("owner")
                                        .size_full()
                                        .bg(theme::app_theme(a).palette.background.to_hsla())
                                        .child(confirm_));
        });
    }

    // Opens a request whose answers are logged as "<name>:<answer>", and lets the dialog fade in.
    void ask(const std::string& name, ConfirmOptions options = {.confirm_label = "Delete"}) {
        confirm_.confirm(
            std::move(options),
            [this, name](bool yes, ::ui::App&) { log_.push_back(name + ":" + (yes ? "yes" : "no")); }, window(), app());
        frames(3);
        advance(180ms);
    }

    Confirm confirm_;
    std::vector<std::string> log_;
};

TEST_F(ConfirmTest, EveryWayOfClosingAnswersExactlyOnce) {
    struct Case {
        const char* how;
        std::function<void(ConfirmTest&)> close;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"the confirm button", [](ConfirmTest& t) { t.click("confirm-accept"); }, "ask:yes"},
        {"the cancel button", [](ConfirmTest& t) { t.click("confirm-cancel"); }, "ask:no"},
        {"Escape", [](ConfirmTest& t) { t.surface().simulate_keystrokes("escape"); }, "ask:no"},
        {"a press on the backdrop",
         [](ConfirmTest& t) {
             t.surface().simulate_click({4, 4});
         },
         "ask:no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        log_.clear();
        ask("ask");
        ASSERT_TRUE(confirm_.handle().is_open());
        c.close(*this);
        frames();
        EXPECT_EQ(log_, std::vector<std::string>{c.answer}) << "answered at once, during the exit";
        // Whatever comes during and after the exit changes nothing.
        surface().simulate_keystrokes("escape");
        surface().simulate_click({4, 4});
        advance(180ms);
        EXPECT_FALSE(confirm_.handle().is_open());
        surface().simulate_keystrokes("escape");
        frames();
        EXPECT_EQ(log_, std::vector<std::string>{c.answer});
    }
}

TEST_F(ConfirmTest, AReplacedRequestIsNeverAnswered) {
    struct Case {
        const char* how;
        std::function<void(ConfirmTest&)> close;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"confirmed", [](ConfirmTest& t) { t.click("confirm-accept"); }, "second:yes"},
        {"escaped", [](ConfirmTest& t) { t.surface().simulate_keystrokes("escape"); }, "second:no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        log_.clear();
        ask("first");
        ask("second", {.title = "Forget account?", .confirm_label = "Forget"});
        EXPECT_TRUE(log_.empty()) << "replacing answers nothing";
        EXPECT_EQ(confirm_.state().borrow()->title, "Forget account?");
        c.close(*this);
        advance(180ms);
        EXPECT_EQ(log_, std::vector<std::string>{c.answer});
        EXPECT_FALSE(confirm_.handle().is_open()) << "the replaced panel went with the replacement";
    }
}

TEST_F(ConfirmTest, TheConfirmButtonIsDestructiveUnlessTheRequestSaysOtherwise) {
    struct Case {
        const char* request;
        std::optional<bool> destructive;
        std::function<::ui::Rgba(const theme::Theme&)> fill;
    };
    const std::vector<Case> cases = {
        {"no flag", std::nullopt, [](const theme::Theme& t) { return t.palette.red; }},
        {"destructive", true, [](const theme::Theme& t) { return t.palette.red; }},
        {"not destructive", false, [](const theme::Theme& t) { return t.palette.foreground; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        ask("ask", {.confirm_label = "Remove", .destructive = c.destructive});
        const ::ui::Bounds b = bounds("confirm-accept").value_or(::ui::Bounds{});
        const std::uint32_t got = pixel_at(b.origin.x + 4, b.origin.y + b.size.height / 2);
        EXPECT_TRUE(::ui::testing::near_color(got, opaque(c.fill(active_theme())), 3)) << std::hex << got;
        EXPECT_EQ(confirm_.state().borrow()->title, "Are you sure?");
        click("confirm-cancel");
        advance(180ms);
    }
    EXPECT_EQ(bounds("confirmation-panel").value_or(::ui::Bounds{}).size.width, 0) << "nothing drawn once closed";
}

TEST_F(ConfirmTest, AnOpenPanelTakesTheNewThemeAtTheNextFrame) {
    ask("ask", {.message = "The host and its history go.", .confirm_label = "Delete"});
    const auto panel_colour = [this] {
        const ::ui::Bounds p = bounds("dialog-panel").value_or(::ui::Bounds{});
        EXPECT_EQ(p.size.width, 375) << "the panel's fixed width";
        return pixel_at(p.origin.x + 4, p.origin.y + p.size.height / 2);
    };
    EXPECT_TRUE(::ui::testing::near_color(panel_colour(), opaque(active_theme().palette.background)));
    use_theme(testing::kLightTheme);
    frames();
    EXPECT_TRUE(::ui::testing::near_color(panel_colour(), opaque(active_theme().palette.background)));
    EXPECT_TRUE(confirm_.handle().is_open()) << "restyled, not reopened";
    EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace quorvane::components::ui
