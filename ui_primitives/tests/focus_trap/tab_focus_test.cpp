// Tab and Shift-Tab through the window and inside focus traps: the whole tab order without a trap, cycling inside
// the innermost trap that holds the focus, a trap without tab stops, the key contexts where the bindings do not
// apply, and the trap registry's bookkeeping.

#include "ui_primitives/tab_focus/tab_focus.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_primitives/focus_trap/focus_trap.hpp"

namespace ui_primitives::tab_focus {
namespace {

using focus_trap::FocusTrapElement;
using focus_trap::FocusTrapManager;

// Sends Tab and Shift-Tab keystrokes to a window of named fields, some inside focus traps, and
// checks which field ends up focused. The fixture registers the bindings and the trap registry
// before any window opens, and the root element routes the two actions to their handlers. Laying
// out the window registers its traps, so the registry tests redraw to bring it up to date. Fields
// and traps are identified by focus handles the fixture owns, which outlive each render.
class TabFocusTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    TabFocusTest() {
        // EXPECT is used because the ASSERT macros return from the function and so cannot be used
        // in a constructor.
        EXPECT_TRUE(init_tab_focus(app(), "!Terminal"));
        for (const char* name : {"a", "b", "c", "d1", "d2", "d3", "x1", "x2", "lone", "menu-item", "term"}) {
            // Indexing the map creates the handle. The tab order comes from the layout in show(),
            // not from this list or from the map's sorting: a, b, d1, d2, x1, x2, d3, lone,
            // menu-item, term, c.
            handles_[name].tab_stop(true);
        }
    }

    // The name has to be one the constructor created; at() throws for any other.
    ui::Div field(const std::string& name) {
        return ui::div().id(ui::ElementId(name)).w(ui::px(20)).h(ui::px(10)).track_focus(handles_.at(name));
    }
    // The window: three fields, a dialog trap with three fields and a nested trap of two, a trap holding one field,
    // an empty trap, a context menu and a terminal.
    void show() {
        open([this](ui::Window&, ui::App&) {
            return ui::AnyElement(
                ui::div()
                    .size_full()
                    .flex_col()
                    .on_action<TabNext>(on_tab_next)
                    .on_action<TabPrev>(on_tab_prev)
                    .child(field("a"))
                    .child(field("b"))
                    .child(FocusTrapElement::focus_trap(
                        ui::div()
                            .id("dialog")
                            .flex_col()
                            .child(field("d1"))
                            .child(field("d2"))
                            .child(FocusTrapElement::focus_trap(
                                ui::div().id("inner").flex_col().child(field("x1")).child(field("x2")), "inner-trap",
                                inner_trap_))
                            .child(field("d3")),
                        "dialog-focus-trap", dialog_trap_))
                    .child(FocusTrapElement::focus_trap(ui::div().id("single").child(field("lone")), "single-trap",
                                                        single_trap_))
                    .child(FocusTrapElement::focus_trap(ui::div().id("empty").w(ui::px(5)).h(ui::px(5)), "empty-trap",
                                                        empty_trap_))
                    .child(ui::div()
                               .id("menu")
                               .key_context("ContextMenu")
                               .on_key_down([this](const ui::KeyDownEvent& e, ui::Window&, ui::App&) {
                                   // Records keys that reach the menu's listener, so a test can
                                   // tell a key that was delivered from one a binding consumed.
                                   keys_seen_.push_back("menu:" + e.key);
                               })
                               .child(field("menu-item")))
                    .child(ui::div().id("terminal").key_context("Terminal").child(field("term")))
                    .child(field("c")));
        });
    }
    // Of the four trap handles only the empty trap can be focused by name, since it has no field
    // to stand for it.
    void focus(const std::string& name) {
        window_->focus(name == "empty-trap" ? empty_trap_ : handles_.at(name));
        window_->draw_if_dirty(app());
    }
    std::string focused() {
        auto f = window_->focused();
        if (!f) return "none";
        for (const auto& [name, h] : handles_) {
            if (h == *f) return name;
        }
        if (*f == empty_trap_) return "empty-trap";
        // Reached when the focus is on a handle outside the map, such as the dialog trap itself,
        // so a trap wrongly taking the focus shows up in a walk.
        return "other";
    }
    // The focused field after each keystroke.
    std::vector<std::string> walk(const std::string& keys, int times) {
        std::vector<std::string> out;
        for (int i = 0; i < times; ++i) {
            surface().simulate_keystrokes(keys);
            // Draws after each keystroke, so the next one acts on a window that already shows the
            // moved focus.
            window_->draw_if_dirty(app());
            out.push_back(focused());
        }
        return out;
    }

    std::map<std::string, ui::FocusHandle> handles_;
    ui::FocusHandle dialog_trap_;
    ui::FocusHandle inner_trap_;
    ui::FocusHandle single_trap_;
    ui::FocusHandle empty_trap_;
    // Keys in the order the menu's listener saw them, each with the prefix "menu:".
    std::vector<std::string> keys_seen_;
};

using Walk = std::vector<std::string>;

TEST_F(TabFocusTest, TabCyclesInsideTheInnermostTrapHoldingTheFocus) {
    show();
    struct Case {
        const char* start;
        const char* keys;
        int times;
        Walk want;
    };
    // Tab from d3, the dialog's last field, wraps to d1 instead of going on to lone, the next
    // field in the window. A trap with a single field wraps onto that same field.
    const Case cases[] = {
        {"d3", "tab", 2, {"d1", "d2"}},
        {"d2", "tab", 3, {"d3", "d1", "d2"}},  // the nested trap's fields are its own, not the dialog's
        {"d1", "shift-tab", 2, {"d3", "d2"}},
        {"x2", "tab", 3, {"x1", "x2", "x1"}},  // the nested trap wins over the dialog holding it
        {"x1", "shift-tab", 2, {"x2", "x1"}},
        {"lone", "tab", 2, {"lone", "lone"}},
        {"empty-trap", "tab", 2, {"empty-trap", "empty-trap"}},  // no tab stop inside: the focus stays
    };
    for (const Case& c : cases) {
        // Each case sets its own starting focus, so no row depends on where the one before it
        // ended.
        focus(c.start);
        EXPECT_EQ(walk(c.keys, c.times), c.want) << c.keys << " from " << c.start;
    }
    focus("x1");
    EXPECT_EQ(FocusTrapManager::active_trap(*window_, app()), inner_trap_);
    focus("d1");
    EXPECT_EQ(FocusTrapManager::active_trap(*window_, app()), dialog_trap_);
}

TEST_F(TabFocusTest, WithoutATrapTabWalksTheWholeWindowAndWraps) {
    show();
    // The third step enters the dialog trap, so the walk stops there; a longer one would cycle
    // inside the dialog.
    EXPECT_EQ(walk("tab", 3), (Walk{"a", "b", "d1"})) << "from nothing: the first tab stop";
    focus("c");
    EXPECT_EQ(walk("tab", 2), (Walk{"a", "b"}));
    focus("a");
    // Going back from a, the first stop, wraps to c, the last one, and then to term just before
    // it.
    EXPECT_EQ(walk("shift-tab", 2), (Walk{"c", "term"})) << "backwards into the terminal, then Tab is not bound there";
    // The focus is now on term, which lies in none of the traps.
    EXPECT_EQ(FocusTrapManager::active_trap(*window_, app()), std::nullopt);
}

TEST_F(TabFocusTest, TheBindingsStayOutOfContextMenusThePaletteAndTheExtraContext) {
    show();
    focus("menu-item");
    // The focus stays where it is because the menu's key context rules the binding out, not
    // because a trap holds it.
    EXPECT_EQ(walk("tab", 1), (Walk{"menu-item"}));
    EXPECT_EQ(keys_seen_, std::vector<std::string>{"menu:tab"}) << "the key reaches the menu's own listener";
    focus("term");
    EXPECT_EQ(walk("tab", 1), (Walk{"term"}));

    // The extra predicate is joined to the two fixed exclusions with &&, so it can only narrow
    // where the bindings apply.
    EXPECT_EQ(tab_predicate(std::nullopt), "!ContextMenu && !Cmdk");
    EXPECT_EQ(tab_predicate("!Terminal"), "!ContextMenu && !Cmdk && !Terminal");
    const auto& bindings = ui::keymap(app()).bindings();
    // Stops the test here if the count is wrong, since the binding is read by index below.
    ASSERT_EQ(bindings.size(), 2u);
    ui::ContextStack palette;
    palette.push(ui::KeyContext("Cmdk"));
    // A stack holding only Cmdk fails the !Cmdk part, so there is no depth at which the binding
    // matches.
    EXPECT_FALSE(bindings[0].match_depth(palette).has_value());
}

TEST_F(TabFocusTest, AnExtraPredicateThatDoesNotParseBindsNothing) {
    // Removes the bindings the constructor made, so the size of 0 checked at the end shows that
    // the failed call added none.
    ui::clear_key_bindings(app());
    auto result = init_tab_focus(app(), "!(Terminal");
    ASSERT_FALSE(result);
    // The error quotes the whole joined predicate, not just the extra part with its unclosed
    // bracket.
    EXPECT_NE(result.error().message().find("!ContextMenu && !Cmdk && !(Terminal"), std::string::npos)
        << result.error().message();
    EXPECT_EQ(ui::keymap(app()).size(), 0u);
    EXPECT_TRUE(app().has_global<FocusTrapManager>());
}

TEST_F(TabFocusTest, TheRegistryKeepsOneWeakHandlePerTrapAndForgetsReleasedOnes) {
    show();
    const auto& traps = app().global<FocusTrapManager>().traps();
    // The dialog, inner, single and empty traps, each registered when the window was laid out.
    EXPECT_EQ(traps.size(), 4u);
    {
        ui::FocusHandle transient;
        FocusTrapManager::register_trap({{ui::ElementId("transient")}}, transient.downgrade(), app());
        // Registering the same handle a second time adds no entry: 4 + 1 = 5, not 6.
        FocusTrapManager::register_trap({{ui::ElementId("transient")}}, transient.downgrade(), app());
        EXPECT_EQ(app().global<FocusTrapManager>().traps().size(), 5u);
    }
    // Leaving the block released the only strong handle, but the entry stays until something
    // registers again. The refresh is what makes the window dirty and so lays the traps out anew.
    window_->refresh();
    window_->draw_if_dirty(app());  // the next registration drops the released handle
    EXPECT_EQ(app().global<FocusTrapManager>().traps().size(), 4u);

    ASSERT_TRUE(init_tab_focus(app(), "!Terminal"));
    // The window has not been drawn since the second init, so nothing has registered its traps
    // again yet.
    EXPECT_TRUE(app().global<FocusTrapManager>().traps().empty()) << "a new registry forgets every trap";
    window_->refresh();
    window_->draw_if_dirty(app());
    EXPECT_EQ(app().global<FocusTrapManager>().traps().size(), 4u) << "until they are laid out again";
}

}  // namespace
}  // namespace ui_primitives::tab_focus
