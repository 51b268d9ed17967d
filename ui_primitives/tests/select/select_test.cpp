// The select in a window: what its trigger shows for a selection, opening and closing by pointer and by the
// keyboard click, choosing a row with the keys and with the pointer (state stored, observers told, the owner's
// listener called, focus back where it was), clearing rows, rows that do nothing, and focus after rendering.

#include "ui_primitives/select/select.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"

namespace ui_primitives::select {
namespace {

using namespace std::chrono_literals;

// A value that carries text: two fruits are equal only when name and number both match.
struct Fruit {
    std::string name;
    int number = 0;
    // Compares both fields, so {"banana", 99} does not match the item that carries {"banana", 2}.
    friend bool operator==(const Fruit&, const Fruit&) = default;
};

// Gives the shown text and the label different wording, so a test can tell which of the two the
// trigger displays. The label is built from the name before the value is moved into the item.
SelectItem<Fruit> fruit_item(const std::string& shown, Fruit value) {
    return SelectItem<Fruit>().child(shown).label("label of " + value.name).value(std::move(value));
}

class SelectTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    // The tests use this element as the place where focus starts. As a tab stop placed before the
    // select, it makes focus_next() land on the trigger.
    SelectTest() { other_.tab_stop(true); }

    // Draws exactly one frame even if nothing changed, since refresh() marks the window dirty.
    // Pending tasks run before it, so the frame sees their effects, and again after it for those
    // that the draw started.
    void frame() {
        test_.run_until_parked();
        window_->refresh();
        window_->draw_if_dirty(app());
        test_.run_until_parked();
    }
    // Lets a menu's opening or closing run its course.
    void settle() {
        // Frames come on both sides of the clock step: the ones before let an animation start, the
        // ones after see the 200 ms as elapsed.
        frame();
        frame();
        test_.advance_clock(200ms);
        frame();
        frame();
    }

    // Builds a new state entity and opens a window on it, so a test may call it repeatedly. The
    // owner's listeners and the observer write to the same log, which makes their relative order
    // checkable. The log itself is not cleared here.
    void show(SelectState<Fruit> initial, bool autofocus = false) {
        state_ = app().new_entity<SelectState<Fruit>>([&](ui::Context<SelectState<Fruit>>&) {
            SelectState<Fruit> s = std::move(initial);
            s.on_change = [this](Fruit f, ui::Window&, ui::App&) { log_.push_back("change " + f.name); };
            s.on_clear = [this](ui::Window&, ui::App&) { log_.push_back("clear"); };
            return s;
        });
        observer_ =
            app().observe(*state_, [this](ui::Entity<SelectState<Fruit>>, ui::App&) { log_.push_back("notified"); });
        open(
            [this, autofocus](ui::Window&, ui::App&) {
                auto select =
                    Select<Fruit>(*state_).id("fruit").placeholder("Pick a fruit").w(ui::px(200)).autofocus(autofocus);
                // Must be taken before the select is moved into the element tree below. It is
                // renewed at every render, as the select itself is.
                menu_ = select.popover();
                return ui::AnyElement(
                    ui::div()
                        .size_full()
                        .padding(ui::px(20))
                        .flex_col()
                        .gap(ui::px(10))
                        .child(ui::AnyElement(ui::div().id("other").track_focus(other_).w(ui::px(50)).h(ui::px(20))))
                        .child(ui::AnyElement(std::move(select))));
            },
            {600, 400});
    }

    // Seven children, five of them items: three fruits, a clearing row and a row with neither a
    // value nor the clearing flag. The caption and the separator sit between them so that key
    // navigation and items() have something to skip.
    static SelectState<Fruit> fruits(std::optional<Fruit> selected = std::nullopt) {
        SelectState<Fruit> s = SelectState<Fruit>()
                                   .child(SelectChild<Fruit>::label("Fruits"))
                                   .child(fruit_item("Apple", {"apple", 1}))
                                   .child(SelectChild<Fruit>::separator())
                                   .child(fruit_item("Banana", {"banana", 2}))
                                   .child(fruit_item("Cherry", {"cherry", 3}))
                                   .child(SelectItem<Fruit>().child("No fruit").clears(true))
                                   .child(SelectItem<Fruit>().child("Inert"));
        // Taken as given, without a check that an item carries it; one case below relies on that.
        s.selected = std::move(selected);
        return s;
    }

    // Compares the last component of the path, so the caller need not know the ancestors. The
    // first match in the tree wins.
    std::optional<ui::AutomationEntry> entry_ending(const ui::ElementId& id) {
        for (const ui::AutomationEntry& e : window_->automation_tree()) {
            if (!e.id.path.empty() && e.id.path.back() == id) return e;
        }
        return std::nullopt;
    }
    // If the trigger is missing, a default entry is read instead of dereferencing an empty
    // optional.
    std::string trigger_text() { return entry_ending(ui::ElementId("fruit")).value_or(ui::AutomationEntry{}).text; }
    bool trigger_focused() { return entry_ending(ui::ElementId("fruit")).value_or(ui::AutomationEntry{}).focused; }
    // The menu row that shows `text`.
    std::optional<ui::Bounds> row(const std::string& text) {
        for (const ui::AutomationEntry& e : window_->automation_tree()) {
            // The text alone would not do: once Cherry is selected, the trigger shows "Cherry" as
            // well. The id restricts the match to menu rows.
            if (!e.id.path.empty() && e.id.path.back().to_string().find("context-menu-entry") != std::string::npos &&
                e.text == text) {
                return e.bounds;
            }
        }
        return std::nullopt;
    }
    // The trigger starts at y = 50 (20 of padding, the other element's 20 and a gap of 10) and
    // spans x 20 to 220, so the point is 16 px below its top. Changing the layout in show() means
    // adjusting it.
    void click_trigger() { surface().simulate_click({100, 66}); }

    std::optional<ui::Entity<SelectState<Fruit>>> state_;
    ui::Subscription observer_;
    // Refers to the menu of the select built by the latest render.
    context_menu::MenuHandle menu_;
    ui::FocusHandle other_;
    // Events in the order they happened: "change" with the fruit's name, "clear" and "notified".
    std::vector<std::string> log_;
};

TEST_F(SelectTest, TheTriggerShowsTheFirstMatchingItemOrThePlaceholder) {
    struct Case {
        const char* name;
        SelectState<Fruit> state;
        std::string shown;
    };
    SelectState<Fruit> twice =
        SelectState<Fruit>().child(fruit_item("First", {"same", 7})).child(fruit_item("Second", {"same", 7}));
    twice.selected = Fruit{"same", 7};
    // Here both the selection and the item's value are absent. Treating two absent values as equal
    // would make the trigger show "No value".
    SelectState<Fruit> valueless = SelectState<Fruit>().child(SelectItem<Fruit>().child("No value"));
    std::vector<Case> cases;
    cases.push_back({"nothing selected", fruits(), "Pick a fruit"});
    cases.push_back({"a selection no item carries", fruits(Fruit{"banana", 99}), "Pick a fruit"});
    cases.push_back({"a matching item, not its label", fruits(Fruit{"banana", 2}), "Banana"});
    cases.push_back({"two equal items", std::move(twice), "First"});
    cases.push_back({"an item without a value", std::move(valueless), "Pick a fruit"});
    cases.push_back({"no rows", SelectState<Fruit>(), "Pick a fruit"});
    // The loop variable is not const because each state is moved into show().
    for (Case& c : cases) {
        show(std::move(c.state));
        EXPECT_EQ(trigger_text(), c.shown) << c.name;
    }
}

TEST_F(SelectTest, ItemsSkipCaptionsAndSeparators) {
    const SelectState<Fruit> only_rows =
        SelectState<Fruit>().child(SelectChild<Fruit>::label("A")).child(SelectChild<Fruit>::separator());
    EXPECT_TRUE(only_rows.items().empty());
    const SelectState<Fruit> mixed = fruits();
    std::vector<std::string> shown;
    // The items are pointers, so the state they come from must stay alive during the loop.
    for (const SelectItem<Fruit>* item : mixed.items()) {
        // The clearing and the inert row have no label and appear as "-".
        shown.push_back(item->label().value_or("-"));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"label of apple", "label of banana", "label of cherry", "-", "-"}));
}

TEST_F(SelectTest, AClickOpensAndASecondClickClosesWithoutMovingFocus) {
    show(fruits());
    window_->focus(other_);
    frame();
    click_trigger();
    settle();
    ASSERT_TRUE(menu_.is_open());
    EXPECT_TRUE(row("Cherry")) << "the menu lists the rows";
    const auto trigger = entry_ending(ui::ElementId("fruit"));
    const auto cherry = row("Cherry");
    ASSERT_TRUE(trigger && cherry);
    // Compares the horizontal centres of row and trigger, rounded so that a difference below half
    // a pixel passes.
    EXPECT_EQ(
        std::round(cherry->left() + cherry->size.width / 2 - trigger->bounds.left() - trigger->bounds.size.width / 2),
        0)
        << "the menu hangs centred below the trigger";
    EXPECT_GT(cherry->top(), trigger->bounds.top() + trigger->bounds.size.height);

    click_trigger();
    settle();
    EXPECT_FALSE(menu_.is_open());
    EXPECT_TRUE(window_->is_focused(other_)) << "the presses never moved the focus onto the trigger";
    EXPECT_TRUE(log_.empty());
}

TEST_F(SelectTest, TheKeyboardClickOpensAndTheKeysChooseAndFocusComesBack) {
    show(fruits(Fruit{"apple", 1}));
    window_->focus(other_);
    window_->focus_next();
    frame();
    ASSERT_TRUE(trigger_focused()) << "the trigger is a tab stop";
    // Sent first, while the menu is closed, so that an opening caused by it would be noticed.
    surface().simulate_keystrokes("shift-enter");
    settle();
    EXPECT_FALSE(menu_.is_open()) << "a modifier held: no keyboard click";
    surface().simulate_keystrokes("enter");
    settle();
    ASSERT_TRUE(menu_.is_open());
    EXPECT_FALSE(trigger_focused()) << "the menu has the focus";
    // The first "down" passes over the caption to Apple and the second over the separator to
    // Banana.
    surface().simulate_keystrokes("down down enter");  // Apple, then Banana
    frame();
    // The owner's listener runs before the observers are told.
    EXPECT_EQ(log_, (std::vector<std::string>{"change banana", "notified"}));
    EXPECT_EQ(state_->read().selected, (Fruit{"banana", 2}));
    settle();
    EXPECT_FALSE(menu_.is_open());
    EXPECT_EQ(trigger_text(), "Banana");
    EXPECT_TRUE(trigger_focused()) << "the focus is back on the trigger that opened the menu";

    surface().simulate_keystrokes("space");
    settle();
    EXPECT_TRUE(menu_.is_open()) << "Space opens it too";
}

TEST_F(SelectTest, ThePointerChoosesAndChoosingAgainTellsTheOwnerAgain) {
    show(fruits());
    window_->focus(other_);
    frame();
    // In the second round Cherry is already selected, yet choosing it must log both events again.
    for (int round = 0; round < 2; ++round) {
        click_trigger();
        settle();
        const auto cherry = row("Cherry");
        ASSERT_TRUE(cherry);
        // Aims 5 px inside the row's left edge and at half its height, using the bounds of the
        // menu just opened.
        surface().simulate_click({cherry->left() + 5, cherry->top() + cherry->size.height / 2});
        settle();
        EXPECT_FALSE(menu_.is_open());
    }
    EXPECT_EQ(log_, (std::vector<std::string>{"change cherry", "notified", "change cherry", "notified"}));
    EXPECT_EQ(trigger_text(), "Cherry");
    EXPECT_TRUE(window_->is_focused(other_)) << "the focus went back where it was before the pointer opened it";
}

TEST_F(SelectTest, AClearingRowEmptiesTheSelectionAndAnInertRowChangesNothing) {
    struct Case {
        const char* row;
        std::vector<std::string> log;
        std::optional<Fruit> selected;
    };
    // The inert row closes the menu like any other choice but leaves both the log and the
    // selection alone.
    const std::vector<Case> cases = {
        {"No fruit", {"clear", "notified"}, std::nullopt},
        {"Inert", {}, Fruit{"apple", 1}},
    };
    for (const Case& c : cases) {
        // Needed because show() keeps the log, and the clearing case leaves entries behind.
        log_.clear();
        show(fruits(Fruit{"apple", 1}));
        click_trigger();
        settle();
        const auto bounds = row(c.row);
        ASSERT_TRUE(bounds) << c.row;
        surface().simulate_click({bounds->left() + 5, bounds->top() + bounds->size.height / 2});
        settle();
        EXPECT_FALSE(menu_.is_open()) << c.row;
        EXPECT_EQ(log_, c.log) << c.row;
        EXPECT_EQ(state_->read().selected, c.selected) << c.row;
    }
    // Checks the trigger after the last case, so it depends on the inert row coming last; after
    // the clearing row there would be no selection.
    EXPECT_EQ(trigger_text(), "Apple");
}

TEST_F(SelectTest, ADisabledRowIsListedButChoosingItDoesNothing) {
    show(SelectState<Fruit>()
             .child(fruit_item("Apple", {"apple", 1}))
             .child(fruit_item("Plum", {"plum", 4}).disabled(true)));
    click_trigger();
    settle();
    const auto plum = row("Plum");
    ASSERT_TRUE(plum);
    surface().simulate_click({plum->left() + 5, plum->top() + plum->size.height / 2});
    settle();
    // This is the difference from an inert row, whose click closes the menu.
    EXPECT_TRUE(menu_.is_open()) << "the menu stays open";
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(trigger_text(), "Pick a fruit");
}

TEST_F(SelectTest, AutofocusTakesTheFocusOnTheSecondFrameAfterARender) {
    show(fruits(), true);  // draws the first frame, which asks for the focus
    // Draws a single frame without running tasks or moving the clock, unlike frame(), because the
    // test counts frames exactly.
    auto draw = [&] {
        window_->refresh();
        window_->draw_if_dirty(app());
    };
    draw();
    EXPECT_FALSE(trigger_focused()) << "not on the next frame";
    draw();
    EXPECT_TRUE(trigger_focused()) << "on the one after";
}

TEST_F(SelectTest, AnOwnersFocusHandleIsTheTriggersFocus) {
    ui::FocusHandle owned;
    // Created directly rather than through show(), since the select needs the caller's focus
    // handle; no listeners or observer are attached.
    state_ = app().new_entity<SelectState<Fruit>>([](ui::Context<SelectState<Fruit>>&) { return fruits(); });
    open([&](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div().size_full().child(
            ui::AnyElement(Select<Fruit>(*state_).identity(owned).placeholder("Owned").w(ui::px(100)))));
    });
    window_->focus(owned);
    frame();
    // With an owner's handle the trigger's element id derives from that handle, so the lookup by
    // "fruit" does not apply.
    const auto trigger = entry_ending(ui::ElementId::focus_handle(owned.id()));
    ASSERT_TRUE(trigger);
    EXPECT_TRUE(trigger->focused);
    EXPECT_EQ(trigger->text, "Owned");
}

}  // namespace
}  // namespace ui_primitives::select
