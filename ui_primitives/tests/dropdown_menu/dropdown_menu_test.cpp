// The dropdown in a window: a click on its trigger opens the menu centred 2 px below it and at least as wide as
// it, the trigger is told the menu is open, a second click closes it for good; without toggling on click the
// trigger's own handle still opens it.

#include "ui_primitives/dropdown_menu/dropdown_menu.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"

namespace ui_primitives::dropdown_menu {
namespace {

using namespace std::chrono_literals;
using context_menu::context_menu_entry;

// Drives a dropdown menu through a real window with simulated clicks and a clock that the tests
// advance by hand. The rendered trigger callback copies what it is told into the fixture, and the
// tests read the open state, the panel's bounds and the entry texts back from there and from the
// window. State only moves when a test draws a frame, so each click is followed by one, and by a
// clock step where a transition has to end. A separate death test covers a dropdown built with no
// trigger.
class DropdownMenuTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    // Refreshing first makes the window dirty, so the draw is not skipped even when nothing has
    // changed. Tasks run before the draw so that their results are in it, and again afterwards for
    // work the draw itself started.
    void frame() {
        test_.run_until_parked();
        window_->refresh();
        window_->draw_if_dirty(app());
        test_.run_until_parked();
    }
    // The render callback runs again at each draw and builds a new dropdown, so anything a test
    // wants to keep between frames has to live in the fixture, not in the callback.
    void show(bool toggle_on_click = true, bool with_leading = false) {
        open(
            [this, toggle_on_click, with_leading](ui::Window&, ui::App&) {
                DropdownMenu dropdown = dropdown_menu();
                if (with_leading) {
                    dropdown.leading_items([this](ui::App&) {
                        // The count goes up before the label is built, so the first opening reads
                        // "Opened 1" and the text shows which call made the entry.
                        ++leading_made_;
                        std::vector<ContextMenuItem> made;
                        made.emplace_back(context_menu_entry()
                                              .child("Opened " + std::to_string(leading_made_))
                                              .on_click([](ui::Window&, ui::App&) {}));
                        return made;
                    });
                }
                return ui::AnyElement(
                    ui::div()
                        .size_full()
                        .items_start()
                        .padding_left(ui::px(200))
                        .padding_top(ui::px(30))
                        .child(std::move(dropdown)
                                   .id("actions")
                                   .toggle_on_click(toggle_on_click)
                                   .trigger([this](ui::App&, bool is_open, MenuHandle handle) {
                                       // Adds one value per call of the trigger callback, so
                                       // back() is the state given at the latest render; the
                                       // handle is replaced at the same time.
                                       told_open_.push_back(is_open);
                                       handle_ = handle;
                                       return ui::div().id("trigger-box").w(ui::px(300)).h(ui::px(24));
                                   })
                                   .item(context_menu_entry().child("Rename").on_click([](ui::Window&, ui::App&) {}))
                                   .item(ContextMenuItem::separator())
                                   .item(context_menu_entry().child("Delete").on_click([](ui::Window&, ui::App&) {}))));
            },
            {800, 600});
    }
    // The panel's id is built from the focus handle of the open view, so it can only be looked up
    // while a menu is open; a closed menu gives nullopt.
    std::optional<ui::Bounds> panel() {
        auto view = handle_.open_view();
        if (!view) return std::nullopt;
        return window_->bounds_for_id(
            ui::ElementId::child(ui::ElementId::focus_handle(view->read().focus_handle().id()), "context-menu-panel"));
    }

    // The texts of the open menu's entries, top to bottom.
    std::vector<std::string> entries() {
        std::vector<std::string> texts;
        for (const ui::AutomationEntry& e : window_->automation_tree()) {
            // Matches on the last part of the id path. The separator between "Rename" and "Delete"
            // does not match, which is why the expected lists hold entries only.
            if (!e.id.path.empty() && e.id.path.back().to_string().find("context-menu-entry") != std::string::npos)
                texts.push_back(e.text);
        }
        return texts;
    }

    std::vector<bool> told_open_;
    MenuHandle handle_;
    int leading_made_ = 0;
};

TEST_F(DropdownMenuTest, LeadingItemsAreMadeAtEachOpeningBeforeTheRenderedOnes) {
    show(true, true);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(leading_made_, 0) << "renders of the closed menu make none";
    // The centre of the trigger box: 200 + 300 / 2 = 350 across and 30 + 24 / 2 = 42 down.
    const ui::Point<float> trigger{350, 42};
    surface().simulate_click(trigger);
    frame();
    test_.advance_clock(200ms);
    frame();
    frame();
    EXPECT_EQ(leading_made_, 1) << "one opening, made once";
    EXPECT_EQ(entries(), (std::vector<std::string>{"Opened 1", "Rename", "Delete"}));

    // This click closes the menu, and the clock step lets that finish before the next click opens
    // it anew.
    surface().simulate_click(trigger);
    frame();
    test_.advance_clock(300ms);
    frame();
    surface().simulate_click(trigger);
    frame();
    test_.advance_clock(200ms);
    frame();
    EXPECT_EQ(leading_made_, 2) << "made again for the next opening";
    EXPECT_EQ(entries(), (std::vector<std::string>{"Opened 2", "Rename", "Delete"}));
}

TEST_F(DropdownMenuTest, TheTriggerOpensTheMenuBelowItAndClosesItForGood) {
    show();
    const ui::Point<float> trigger{350, 42};
    surface().simulate_click(trigger);
    frame();
    ASSERT_TRUE(handle_.is_open());
    test_.advance_clock(200ms);  // the opening transition has ended
    frame();
    EXPECT_TRUE(told_open_.back()) << "the trigger is told while the menu is open";
    auto box = panel();
    ASSERT_TRUE(box);
    // The trigger starts at 30 and is 24 high, so its bottom edge is at 54 and the gap of 2 gives
    // 56.
    EXPECT_EQ(box->top(), 56) << "2 px below the trigger";
    EXPECT_EQ(box->size.width, 300) << "as wide as the trigger";
    // Panel and trigger are both 300 wide, so centring puts their left edges at the same 200.
    EXPECT_EQ(box->left(), 200) << "centred on it";

    surface().simulate_click(trigger);
    frame();
    test_.advance_clock(140ms);
    frame();
    EXPECT_FALSE(handle_.is_open()) << "the second click closed it and did not open it again";
    EXPECT_FALSE(told_open_.back());
}

TEST_F(DropdownMenuTest, WithoutToggleOnClickOnlyTheHandleOpensIt) {
    show(false);
    surface().simulate_click({350, 42});
    frame();
    EXPECT_FALSE(handle_.is_open());
    // The click above left the menu closed, so toggling through the handle received at render time
    // has to open it.
    app().update([&](ui::App& a) { handle_.toggle(*window_, a); });
    frame();
    EXPECT_TRUE(handle_.is_open());
}

TEST(DropdownMenuDeathTest, ADropdownWithoutATriggerStopsTheProgram) {
    ui::testing::ensure_gui_application();
    // The window is built inside the statement because that runs in a child process; the abort
    // ends the child, and its error output is matched against the text below.
    EXPECT_DEATH(
        {
            ui::TestApp test;
            ui::TestPlatform platform;
            ui::WindowOptions options;
            ui::Window window(test.app(), platform, platform.open_window(options), options,
                              [](ui::Window&, ui::App&) { return ui::AnyElement(dropdown_menu()); });
            window.draw(test.app());
        },
        "DropdownMenu requires a trigger");
}

}  // namespace
}  // namespace ui_primitives::dropdown_menu
