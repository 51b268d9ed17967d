// The combo box in a window: opening on a left press only, the filter input taking the focus and giving it back,
// filtering by typed text after full lower-casing, the wrapping arrow keys, the delayed close that happens once,
// and choosing with Enter and with the pointer.

#include "ui_primitives/combobox/combobox.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/input/key_bindings.hpp"

namespace ui_primitives::combobox {
namespace {

using namespace std::chrono_literals;

// Equality matters here: the tests compare selected values with it, and a default comparison
// covers the name, the only field.
struct Font {
    std::string name;
    friend bool operator==(const Font&, const Font&) = default;
};
// The text an item falls back on when it has a value but no label. Row 7 of fonts() shows "lines"
// yet is found by "1,000", which occurs only in this text.
std::string display_text(const Font& font) { return font.name; }

using View = ComboBoxPopoverView<Font>;

// One string serves as shown content, label and value, so a test can name an item the same way in
// the filter, the log and the selection. Rows where these must differ are built by hand.
SelectItem<Font> font_item(const std::string& name) {
    return SelectItem<Font>().child(name).label(name).value(Font{name});
}

// Tests call show() first, then press_trigger(), and only then use the helpers that read the view,
// since those dereference view() and it is empty while the popover is closed.
class ComboBoxTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    ComboBoxTest() {
        ui::install_windows(app(), platform_);
        ui::clear_key_bindings(app());
        input::bind_default_single_line_input_keys(app());
        // Gives the keyboard test a starting point in the tab order, from which focus_next() moves
        // on to the trigger.
        other_.tab_stop(true);
    }

    // Pending work runs first so the draw sees its results, refresh() asks for a draw even if
    // nothing changed, and the last run carries out whatever the draw itself scheduled.
    void frame() {
        test_.run_until_parked();
        window_->refresh();
        window_->draw_if_dirty(app());
        test_.run_until_parked();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // May be called repeatedly within a test: each call replaces the state and opens the window
    // again. It leaves log_ alone, so a test that loops over cases clears the log itself.
    void show(ComboBoxState<Font> initial, std::optional<Font> selected = std::nullopt) {
        state_ = app().new_entity<ComboBoxState<Font>>([&](ui::Context<ComboBoxState<Font>>& cx) {
            ComboBoxState<Font> s =
                std::move(initial)
                    .on_change([this](Font f, ui::Window&, ui::App&) { log_.push_back("change " + f.name); })
                    .on_clear([this](ui::Window&, ui::App&) { log_.push_back("clear"); });
            // The initial choice must not report a change: the Enter test starts with Arial
            // selected and expects only its own changes in the log.
            s.set_selected(selected, cx);
            return s;
        });
        open(
            [this](ui::Window&, ui::App&) {
                auto combo = ComboBox<Font>(ui::ElementId("font"), *state_).placeholder("Pick a font").w(ui::px(200));
                // The handle has to be taken before combo is moved into the element tree below.
                handle_ = combo.popover();
                return ui::AnyElement(
                    ui::div()
                        .size_full()
                        .padding(ui::px(20))
                        .flex_col()
                        .gap(ui::px(10))
                        .child(ui::AnyElement(ui::div().id("other").track_focus(other_).w(ui::px(50)).h(ui::px(20))))
                        .child(ui::AnyElement(std::move(combo))));
            },
            {600, 500});
        // Puts the focus on a known element outside the combo box, so that a test can tell whether
        // closing the popover gives it back.
        window_->focus(other_);
        frame();
    }

    // The tests refer to these rows by index: 0 caption, 1 Arial, 2 Hack Mono, 3 Monospace, 4
    // separator, 5 İstanbul, 6 ΟΔΟΣ, 7 "lines", 8 "Nothing". Inserting or moving a row shifts the
    // numbers expected throughout.
    static ComboBoxState<Font> fonts() {
        return ComboBoxState<Font>()
            .child(SelectChild<Font>::label("Fonts"))
            .child(font_item("Arial"))
            .child(font_item("Hack Mono"))
            .child(font_item("Monospace"))
            .child(SelectChild<Font>::separator())
            .child(font_item("İstanbul"))
            .child(font_item("ΟΔΟΣ"))
            .child(SelectItem<Font>().child("lines").value(Font{"1,000 lines"}))
            .child(SelectItem<Font>().child("Nothing"));
    }

    void press_trigger(ui::MouseButton button = ui::MouseButton::left) {
        // The point follows from the layout in show(): 20 px padding, the 20 px high element and a
        // 10 px gap put the trigger's top at y 50, and it spans x 20 to 220. Changing that layout
        // means changing this point.
        surface().simulate_click({100, 66}, button);
        frames(3);
    }
    std::optional<ui::Entity<View>> view() { return handle_.open_view(); }
    std::vector<std::size_t> filtered() { return view()->read().filtered(); }
    // A position within filtered(), not a row index. With "MONO" typed, filtered() is {2, 3} and a
    // highlight of 0 means row 2. The two numbers agree only while the filter is empty.
    std::optional<std::size_t> highlighted() { return view()->read().highlighted(); }
    std::string trigger_text() {
        for (const ui::AutomationEntry& e : window_->automation_tree()) {
            if (!e.id.path.empty() && e.id.path.back() == ui::ElementId("font")) return e.text;
        }
        // No test expects an empty text, so a trigger missing from the tree shows up as a failed
        // comparison.
        return "";
    }

    std::optional<ui::Entity<ComboBoxState<Font>>> state_;
    popover::PopoverHandle<View> handle_;
    ui::FocusHandle other_;
    // Callbacks append here in the order they fire, so repeated and unwanted calls are visible as
    // well as missing ones.
    std::vector<std::string> log_;
};

TEST_F(ComboBoxTest, OnlyALeftPressOpensAndTheFilterTakesTheFocusAndGivesItBack) {
    show(fonts());
    press_trigger(ui::MouseButton::right);
    EXPECT_FALSE(handle_.is_open());
    // Focus is set again so that the Enter below starts from a known place, whatever the right
    // press did to it.
    window_->focus(other_);
    frame();
    surface().simulate_keystrokes("enter");  // the trigger is not focused; neither do keys on it open anything
    frames(2);
    EXPECT_FALSE(handle_.is_open());

    press_trigger();
    ASSERT_TRUE(view());
    EXPECT_TRUE(window_->is_focused(view()->read().focus_handle())) << "the caret is in the filter";
    EXPECT_EQ(filtered().size(), 9u) << "an empty filter lists every row";
    EXPECT_EQ(highlighted(), 1u) << "the first item, past the caption";

    surface().simulate_keystrokes("escape");
    frame();
    // Closing is delayed: the view stays open in its dismissing state for a while. 140 ms is long
    // enough for it to end, whereas 70 ms is not, as the double Escape test shows.
    test_.advance_clock(140ms);
    frames(2);
    EXPECT_FALSE(handle_.is_open());
    EXPECT_TRUE(window_->is_focused(other_)) << "focus is back where it was";
}

TEST_F(ComboBoxTest, TheKeyboardOnTheFocusedTriggerOpensNothing) {
    show(fonts());
    window_->focus_next();
    frame();
    // Without this check the keys could be going to the other element, and the test would pass
    // without touching the trigger.
    ASSERT_FALSE(window_->is_focused(other_));
    surface().simulate_keystrokes("enter space down");
    frames(3);
    EXPECT_FALSE(handle_.is_open());
}

TEST_F(ComboBoxTest, TypedTextNarrowsTheList) {
    show(fonts());
    press_trigger();
    surface().simulate_typed_text("MONO");
    frame();
    EXPECT_EQ(filtered(), (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(highlighted(), 0u);
    // Typing appends, so the filter now holds "MONOx", which no row contains.
    surface().simulate_typed_text("x");
    frame();
    EXPECT_TRUE(filtered().empty());
    EXPECT_FALSE(highlighted());
    bool empty_shown = false;
    for (const ui::AutomationEntry& e : window_->automation_tree()) {
        if (e.text == "No results") empty_shown = true;
    }
    EXPECT_TRUE(empty_shown);
}

TEST_F(ComboBoxTest, FilterCases) {
    struct Case {
        std::string query;
        std::vector<std::size_t> rows;
    };
    // Any non-empty query drops the caption and the separator. "i" finds Arial, the first letter
    // of the lower-cased İstanbul, and the "lines" in row 7's display text.
    const std::vector<Case> cases = {
        {"", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"arial", {1}},
        {" mono", {2}},  // a leading blank is part of the text
        {"ΟΔΟΣ", {6}},   // both sides lower-case to a final sigma
        {"οδοσ", {}},    // a medial sigma is another letter
        {"İs", {5}},     // lower-cased in full: i and a combining dot
        {"i", {1, 5, 7}},
        {"1,000", {7}},  // no label: the value's display text
        {"1000", {}},
        {"nothing", {}},  // neither label nor value: never matched
        {"fonts", {}},    // captions are not items
    };
    show(fonts());
    press_trigger();
    for (const Case& c : cases) {
        // Sets the filter directly, without the input. Each call starts from all the rows, not
        // from the previous result, so one open popover serves every case.
        view()->update(app(), [&](View& v, View::Cx& cx) { v.rebuild_filterlist(c.query, cx); });
        EXPECT_EQ(filtered(), c.rows) << c.query;
    }
}

TEST_F(ComboBoxTest, TheHighlightFollowsTheSelectionAndTheArrowsWrap) {
    show(fonts(), Font{"Monospace"});
    press_trigger();
    EXPECT_EQ(highlighted(), 3u) << "the selected item";
    // Hands the event straight to the view and returns whether it was consumed, which simulated
    // keystrokes would not reveal.
    auto key = [&](const char* name, bool held = false) {
        ui::KeyDownEvent event{name, "", {}, held};
        return view()->update(app(), [&](View& v, View::Cx& cx) { return v.on_key_down(event, cx); });
    };
    EXPECT_TRUE(key("down"));
    EXPECT_EQ(highlighted(), 5u) << "over the separator";
    // From row 5 three presses go through 6 and 7 to 8, the last row.
    EXPECT_TRUE(key("down"));
    EXPECT_TRUE(key("down"));
    EXPECT_TRUE(key("down"));
    EXPECT_EQ(highlighted(), 8u);
    EXPECT_TRUE(key("down"));
    EXPECT_EQ(highlighted(), 1u) << "wrapped past the caption";
    EXPECT_TRUE(key("up"));
    EXPECT_EQ(highlighted(), 8u);
    EXPECT_FALSE(key("down", true)) << "a held key is left alone";
    EXPECT_EQ(highlighted(), 8u);
    EXPECT_FALSE(key("a"));

    // The list is now just row 1, so its highlight is position 0.
    view()->update(app(), [&](View& v, View::Cx& cx) { v.rebuild_filterlist("arial", cx); });
    EXPECT_TRUE(key("down"));
    EXPECT_EQ(highlighted(), 0u) << "a single item keeps the highlight";
    view()->update(app(), [&](View& v, View::Cx& cx) { v.rebuild_filterlist("zzz", cx); });
    EXPECT_TRUE(key("up")) << "consumed on an empty list";
    EXPECT_FALSE(highlighted());
}

TEST(ComboBoxArithmetic, FindSelectableRelativeWrapsAndNeverReturnsTheStart) {
    const std::vector<bool> items = {false, true, false, true};
    auto is_item = [&](std::size_t p) { return items[p]; };
    // Start 3, step 1: position 0 is not an item, so the search goes on to 1. Below, start 1 with
    // step -1 passes 0 and wraps to 3.
    EXPECT_EQ(find_selectable_relative(4, is_item, 3, 1), 1u);
    EXPECT_EQ(find_selectable_relative(4, is_item, 1, -1), 3u);
    EXPECT_EQ(find_selectable_relative(4, is_item, 0, -1), 3u);
    EXPECT_FALSE(find_selectable_relative(0, is_item, 0, 1));
    const std::vector<bool> single = {false, true};
    // From 1 the search tries 0, which is no item, and comes back to its start, so the result is
    // empty rather than 1.
    EXPECT_FALSE(find_selectable_relative(
        2, [&](std::size_t p) { return single[p]; }, 1, 1));
}

TEST(ComboBoxArithmetic, RevealKeepsAFourPixelMarginWithinTheScrollRange) {
    struct Case {
        const char* name;
        // The top is the row's position before scrolling, and the offset, zero or negative, is
        // added to it. In the "above" case the row appears at 120 - 100 = 20.
        float offset, top, height;
        std::optional<float> want;
    };
    // Viewport at y 100, 200 high; up to 500 px of scrolling.
    const std::vector<Case> cases = {
        {"visible", 0, 150, 28, std::nullopt},
        {"below: bottom 4 px above the viewport's bottom", 0, 290, 28, -22},
        {"above: top 4 px below the viewport's top", -100, 120, 28, -16},
        {"far above: clamped to the top", -10, 50, 28, 0},
        {"far below: clamped to the extent", 0, 900, 28, -500},
        {"taller than the viewport, top below the margin: bottom aligned", 0, 110, 300, -114},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reveal_offset(c.offset, c.top, c.height, 100, 200, 500), c.want) << c.name;
    }
}

TEST_F(ComboBoxTest, EscapeTwiceClosesOnceAndReleasingTheViewEmitsNothing) {
    show(fonts());
    press_trigger();
    int dismissed = 0;
    // Subscribed while the popover is open, because view() is empty once it has closed.
    auto subscription = app().subscribe<ui::DismissEvent>(
        *view(), [&](ui::Entity<View>, const ui::DismissEvent&, ui::App&) { ++dismissed; });
    surface().simulate_keystrokes("escape");
    frame();
    test_.advance_clock(70ms);
    surface().simulate_keystrokes("escape");
    frame();
    EXPECT_TRUE(view()->read().dismissing());
    // This makes 140 ms since the first Escape but only 70 ms since the second, so a second press
    // that restarted the delay would leave the popover open here.
    test_.advance_clock(70ms);
    frames(2);
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(handle_.is_open());
    // Leaves time for a second close, had the second Escape scheduled one, to emit its event.
    test_.advance_clock(200ms);
    frames(2);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ComboBoxTest, EnterAppliesAfterTheEventAndTwiceWithinTheDelayAppliesTwice) {
    show(fonts(), Font{"Arial"});
    press_trigger();
    // The highlight starts on the selected Arial, so one step down reaches Hack Mono.
    surface().simulate_keystrokes("down enter");
    EXPECT_TRUE(view()->read().dismissing()) << "closing starts at once";
    EXPECT_EQ(state_->read().selected(), (Font{"Hack Mono"}));
    EXPECT_EQ(log_, (std::vector<std::string>{"change Hack Mono"}));
    // Still within the closing delay, so the view is open and Enter applies the highlighted item
    // again, even though it is already selected.
    test_.advance_clock(50ms);
    surface().simulate_keystrokes("enter");
    EXPECT_EQ(log_, (std::vector<std::string>{"change Hack Mono", "change Hack Mono"}));
    test_.advance_clock(100ms);
    frames(2);
    EXPECT_FALSE(handle_.is_open());
    EXPECT_EQ(trigger_text(), "Hack Mono");
    EXPECT_TRUE(window_->is_focused(other_));
}

TEST_F(ComboBoxTest, AClickOnARowAppliesThatRowAndClearingAndInertRowsBehave) {
    struct Case {
        const char* row;
        std::vector<std::string> log;
        std::optional<Font> selected;
    };
    // A clearing row calls on_clear, not on_change, and empties the selection. A row with neither
    // value nor clearing changes nothing, yet the click still closes the popover.
    const std::vector<Case> cases = {
        {"Monospace", {"change Monospace"}, Font{"Monospace"}},
        {"None", {"clear"}, std::nullopt},
        {"Inert", {}, Font{"Arial"}},
    };
    for (const Case& c : cases) {
        log_.clear();
        show(ComboBoxState<Font>()
                 .child(font_item("Arial"))
                 .child(font_item("Monospace"))
                 .child(SelectItem<Font>().child("None").clears(true))
                 .child(SelectItem<Font>().child("Inert")),
             Font{"Arial"});
        press_trigger();
        test_.advance_clock(200ms);
        frames(2);
        std::optional<ui::Bounds> bounds;
        for (const ui::AutomationEntry& e : window_->automation_tree()) {
            // The id limits the search to rows of the list, so other elements with the same text,
            // such as the trigger, are not clicked by mistake.
            if (!e.id.path.empty() && e.id.path.back().to_string().find("combobox-item") != std::string::npos &&
                e.text == c.row) {
                bounds = e.bounds;
            }
        }
        ASSERT_TRUE(bounds) << c.row;
        surface().simulate_click({bounds->left() + 10, bounds->top() + bounds->size.height / 2});
        frame();
        // The view is tested first, since reading through an empty optional would be undefined if
        // the popover had already closed.
        EXPECT_TRUE(view() && view()->read().dismissing()) << c.row;
        EXPECT_EQ(log_, c.log) << c.row;
        EXPECT_EQ(state_->read().selected(), c.selected) << c.row;
        test_.advance_clock(140ms);
        frames(2);
        EXPECT_FALSE(handle_.is_open()) << c.row;
    }
}

TEST_F(ComboBoxTest, TheFilterLosingFocusClosesThePopover) {
    show(fonts());
    press_trigger();
    ASSERT_TRUE(view());
    window_->focus(other_);
    frame();
    // Losing the focus goes through the same delayed close as Escape, so the view is still there,
    // dismissing.
    EXPECT_TRUE(view() && view()->read().dismissing());
    test_.advance_clock(140ms);
    frames(2);
    EXPECT_FALSE(handle_.is_open());
    EXPECT_TRUE(window_->is_focused(other_));
    EXPECT_TRUE(log_.empty()) << "closing chooses nothing";
}

TEST_F(ComboBoxTest, TheTriggerShowsTheChoiceOrThePlaceholder) {
    show(fonts());
    EXPECT_EQ(trigger_text(), "Pick a font");
    show(fonts(), Font{"1,000 lines"});
    EXPECT_EQ(trigger_text(), "lines") << "the item's display content, not its value's text";
    // A selected value that matches no item has no content to show, so the placeholder appears.
    show(fonts(), Font{"Missing"});
    EXPECT_EQ(trigger_text(), "Pick a font");
}

}  // namespace
}  // namespace ui_primitives::combobox
