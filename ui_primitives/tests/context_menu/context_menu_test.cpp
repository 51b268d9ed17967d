// Context menus in a window: the keys over menus of entries, labels, separators and disabled rows; choosing; the
// closing delay and its single dismiss event; focus going into the menu and back out; replacing an open menu at a
// new point; and a menu without items.

#include "ui_primitives/context_menu/context_menu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/tab_focus/tab_focus.hpp"

namespace ui_primitives::context_menu {
namespace {

using namespace std::chrono_literals;

const ui::Hsla kRed{0, 1, 0.5f, 1};
const ui::Hsla kGreen{1.0f / 3, 1, 0.5f, 1};
const ui::Hsla kBlue{2.0f / 3, 1, 0.5f, 1};
const ui::Hsla kYellow{1.0f / 6, 1, 0.5f, 1};

// The colour is captured by value, so the hook stays valid after this call returns. It changes
// just the background of the refinement it is handed and passes the rest on, so when several hooks
// run in turn the last one to run decides the colour. The look test relies on that.
ui::StyleFunction paint_with(ui::Hsla color) {
    return [color](ui::StyleRefinement style, ui::App&) {
        return ui::StyleRefinement(ui::style_refinement(std::move(style)).bg(color));
    };
}

class ContextMenuTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    // Both elements are tab stops so that a Tab which got past the menu would have somewhere to
    // go. Without them, a check that the focus stays in the menu could pass for want of another
    // target.
    ContextMenuTest() {
        field_.tab_stop(true);
        other_.tab_stop(true);
    }

    // Parking first lets work queued by the last input or clock step run before the draw. The
    // refresh marks the window dirty, so a frame is drawn even if nothing asked for one. Parking
    // again settles what the draw itself queued, so expectations after this call see a finished
    // state.
    void frame() {
        test_.run_until_parked();
        window_->refresh();
        window_->draw_if_dirty(app());
        test_.run_until_parked();
    }

    // Items from a pattern: E an entry with a handler, N an entry without one, D a disabled entry, L a label,
    // S a separator, F an entry whose handler moves the focus to "other", K an entry whose content mixes
    // dynamic and plain children.
    std::vector<ContextMenuItem> items_from(const std::string& pattern) {
        std::vector<ContextMenuItem> items;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const char c = pattern[i];
            if (c == 'L') {
                items.push_back(ContextMenuItem::label("Caption"));
            } else if (c == 'S') {
                items.push_back(ContextMenuItem::separator());
            } else if (c == 'F') {
                // The index is recorded before the focus moves, so chosen_ shows that the handler
                // ran whatever the focus change then sets off in the menu.
                items.push_back(context_menu_entry().child("Focus").on_click([this, i](ui::Window& w, ui::App&) {
                    chosen_.push_back(i);
                    w.focus(other_);
                }));
            } else if (c == 'Y') {
                items.push_back(
                    context_menu_entry().child("Own look").bg(kYellow).on_click([](ui::Window&, ui::App&) {}));
            } else if (c == 'K') {
                // The dynamic child is added first on purpose. The menu is expected to show "Copy
                // text ctrl-c", which differs from the order of these calls, so the test can tell
                // sorting from plain insertion order.
                items.push_back(context_menu_entry()
                                    .child_dyn([](ui::App&) { return ui::AnyElement(ui::text("ctrl-c")); })
                                    .child("Copy")
                                    .child(ui::text("text"))
                                    .on_click([](ui::Window&, ui::App&) {}));
            } else if (c != ' ') {
                // Every remaining letter lands here: E, N and D. The index is the position in the
                // pattern, with labels and separators counted, so in "LESDE" the two choosable
                // entries are 1 and 4. A space adds no item, and after one the pattern position
                // and the item's position would differ.
                auto entry = context_menu_entry().child("Entry " + std::to_string(i)).disabled(c == 'D');
                // A disabled entry gets a handler as well. If the menu ever let one be chosen, its
                // index would turn up in chosen_ and the test would notice; without a handler the
                // mistake would leave no trace.
                if (c != 'N') {
                    entry.on_click([this, i](ui::Window&, ui::App&) { chosen_.push_back(i); });
                }
                items.push_back(std::move(entry));
            }
        }
        return items;
    }

    // A text field, another focusable element, and the menu.
    void show(const std::string& pattern) {
        // The pattern is copied into a member because the render callback below runs at every
        // draw, long after the argument is gone. Each draw builds the items afresh from it.
        pattern_ = pattern;
        open(
            [this](ui::Window&, ui::App&) {
                ContextMenu menu = ContextMenu::from_id("menu").with_handle(handle_);
                if (menu_style_) {
                    menu.menu_style(*menu_style_);
                }
                // The vector returned by items_from lives until the loop ends, so its items can be
                // moved out one by one. The next draw makes new ones.
                for (ContextMenuItem& item : items_from(pattern_)) {
                    menu.item(std::move(item));
                }
                return ui::AnyElement(ui::div()
                                          .size_full()
                                          .flex_col()
                                          .on_key_down([this](const ui::KeyDownEvent& e, ui::Window&, ui::App&) {
                                              keys_past_menu_.push_back(e.key);
                                          })
                                          .child(ui::div().id("field").w(ui::px(100)).h(ui::px(20)).track_focus(field_))
                                          .child(ui::div().id("other").w(ui::px(100)).h(ui::px(20)).track_focus(other_))
                                          .child(std::move(menu)));
            },
            {600, 500});
    }

    // Opens at `point` and lets the two frames pass after which the menu holds the focus.
    void open_at(ui::Point<float> point) {
        app().update([&](ui::App& a) { handle_.show_at(point, *window_, a); });
        frame();
        frame();
        frame();
    }

    // An empty result has two meanings: no menu is open, or one is open with nothing selected. A
    // test that expects it must establish separately that the menu is open, as NavigationKeys does
    // by checking the focus first.
    std::optional<std::size_t> selected() {
        auto view = handle_.open_view();
        if (!view) return std::nullopt;
        return view->read().selected();
    }

    // The menu is recognised by the focus handle of the view that is open now. The focus resting
    // on a replaced menu would therefore be reported as "something else", which lets the
    // replacement test tell the two menus apart.
    std::string focused() {
        if (window_->is_focused(field_)) return "field";
        if (window_->is_focused(other_)) return "other";
        if (auto view = handle_.open_view(); view && window_->is_focused(view->read().focus_handle())) return "menu";
        return window_->focused() ? "something else" : "nothing";
    }

    ui::FocusHandle field_;
    ui::FocusHandle other_;
    MenuHandle handle_;
    std::string pattern_;
    std::vector<std::size_t> chosen_;
    std::vector<std::string> keys_past_menu_;
    // The render callback reads this at every draw. When it is empty the menu keeps its built-in
    // look.
    std::optional<ContextMenuStyle> menu_style_;
};

TEST_F(ContextMenuTest, NavigationKeys) {
    struct Row {
        const char* items;
        const char* keys;
        std::optional<std::size_t> want;
    };
    // With nothing selected, down starts at the first choosable row and up at the last, and both
    // wrap. In "LESDE" rows 1 and 4 can be chosen, so three downs go 1, 4, 1. In "ENE" the middle
    // entry has no handler and is skipped, so two tabs give 0, 2. "LSDN" has no choosable row, so
    // the selection stays empty.
    const Row rows[] = {
        {"EEE", "down", 0},
        {"EEE", "up", 2},
        {"EEE", "tab", 0},
        {"EEE", "shift-tab", 2},
        {"EEE", "down down down down", 0},
        {"EEE", "up up", 1},
        {"EEE", "down up", 2},
        {"EEE", "down up up", 1},
        {"LESDE", "down down", 4},
        {"LESDE", "down down down", 1},
        {"LESDE", "up up", 1},
        {"ENE", "tab tab", 2},
        {"EEE", "end", 2},
        {"EEE", "end home", 0},
        {"SEDL", "home", 1},
        {"SEDL", "end", 1},
        {"E", "down down up", 0},
        {"LSDN", "down", std::nullopt},
        {"LSDN", "up home end tab", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.items) + ": " + row.keys);
        // The fixture is shared by all rows, and the menu of the previous row is still open in the
        // old handle. A new handle starts each row closed and without a selection.
        handle_ = MenuHandle();
        show(row.items);
        open_at({50, 80});
        ASSERT_EQ(focused(), "menu");
        keys_past_menu_.clear();
        surface().simulate_keystrokes(row.keys);
        frame();
        EXPECT_EQ(selected(), row.want);
        // A bare "shift" may pass, since it is no navigation key. The others must stop at the menu
        // even when they find nothing to select, as in the "LSDN" rows.
        for (const std::string& key : keys_past_menu_) {
            EXPECT_TRUE(key == "shift") << "the menu let " << key << " through";
        }
    }
}

TEST_F(ContextMenuTest, TabMovesTheSelectionWhereTheApplicationBindsTabToFocus) {
    ASSERT_TRUE(tab_focus::init_tab_focus(app()));
    show("EEE");
    window_->focus(field_);
    open_at({50, 80});
    // From no selection the keys give 0, 1, 0, then wrap to 2, and end at 1. Had the application's
    // Tab binding taken some of them, the selection would end elsewhere or the focus would have
    // moved to one of the two tab stops.
    surface().simulate_keystrokes("tab tab shift-tab shift-tab shift-tab");
    frame();
    EXPECT_EQ(selected(), 1u);
    EXPECT_EQ(focused(), "menu") << "the focus stays in the menu";
}

TEST_F(ContextMenuTest, HeldKeysAreIgnoredAndGoOn) {
    show("EEE");
    open_at({50, 80});
    surface().simulate_keystrokes("down");
    // The last value marks the event as a key being held down. The real press selects row 0; the
    // two held ones leave it there instead of moving on to 2, and both reach the root's listener.
    surface().simulate_input(ui::KeyDownEvent{"down", "", {}, true});
    surface().simulate_input(ui::KeyDownEvent{"down", "", {}, true});
    frame();
    EXPECT_EQ(selected(), 0u);
    EXPECT_EQ(keys_past_menu_, (std::vector<std::string>{"down", "down"}));
}

TEST_F(ContextMenuTest, ChoosingRunsTheHandlerThenClosesAfterTheDelay) {
    show("LEEDE");
    open_at({50, 80});
    surface().simulate_keystrokes("enter");  // nothing selected: consumed, nothing chosen
    frame();
    EXPECT_TRUE(chosen_.empty());
    EXPECT_TRUE(keys_past_menu_.empty());

    // Rows 1, 2 and 4 can be chosen, so two downs select row 2 and Enter runs that entry's
    // handler.
    surface().simulate_keystrokes("down down enter");
    frame();
    EXPECT_EQ(chosen_, (std::vector<std::size_t>{2}));
    ASSERT_TRUE(handle_.is_open()) << "closing takes its time";
    EXPECT_TRUE(handle_.open_view()->read().dismissing());
    // Closing takes 140 ms. Stopping at 139 and then adding 1 checks both sides of the limit,
    // which works because drawing a frame does not move the manual clock.
    test_.advance_clock(139ms);
    frame();
    EXPECT_TRUE(handle_.is_open());
    test_.advance_clock(1ms);
    frame();
    EXPECT_FALSE(handle_.is_open());
    EXPECT_EQ(focused(), "nothing") << "nothing had the focus before the menu opened";
}

TEST_F(ContextMenuTest, ClickingAnEntryChoosesItWithoutMovingTheSelection) {
    show("EEDE");
    open_at({50, 80});
    surface().simulate_keystrokes("down");
    frame();
    auto entry = window_->bounds_for_id(ui::ElementId("context-menu-entry", 3));
    ASSERT_TRUE(entry);
    auto disabled = window_->bounds_for_id(ui::ElementId("context-menu-entry", 2));
    ASSERT_TRUE(disabled);
    // The disabled row is clicked first, while the menu is fully open. After a successful choice
    // the menu would be closing, and a click without effect would prove little.
    surface().simulate_click(disabled->center());
    frame();
    EXPECT_TRUE(chosen_.empty()) << "a disabled entry cannot be chosen";
    EXPECT_FALSE(handle_.open_view()->read().dismissing());
    surface().simulate_click(entry->center());
    frame();
    EXPECT_EQ(chosen_, (std::vector<std::size_t>{3}));
    // The clock has not moved since the click, so the menu is still open, though closing, and the
    // selection can be read. It is the row chosen by the down key, not the clicked row 3.
    EXPECT_EQ(selected(), 0u);
}

TEST_F(ContextMenuTest, EscapeTwiceGivesOneDismissEvent) {
    show("EE");
    open_at({50, 80});
    int dismissed = 0;
    auto view = handle_.open_view();
    ASSERT_TRUE(view);
    // The subscription is kept in a local for the whole test, because dropping it would end the
    // counting.
    auto subscription = app().subscribe<ui::DismissEvent>(
        *view, [&](ui::Entity<ContextMenuView>, const ui::DismissEvent&, ui::App&) { ++dismissed; });
    surface().simulate_keystrokes("escape");
    test_.advance_clock(100ms);
    surface().simulate_keystrokes("shift-escape");  // modifiers do not matter; the second request changes nothing
    EXPECT_EQ(std::count(keys_past_menu_.begin(), keys_past_menu_.end(), "escape"), 0) << "both were taken";
    test_.advance_clock(40ms);
    EXPECT_EQ(dismissed, 1) << "the first request's delay is not restarted";
    // Had the second Escape started its own delay, that would end at 100 + 140 = 240 ms. Another
    // second of clock time goes well past it, so a late second event would be counted.
    test_.advance_clock(1s);
    frame();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(handle_.is_open());
}

TEST_F(ContextMenuTest, FocusGoesIntoTheMenuAndBackToTheTextField) {
    show("EE");
    window_->focus(field_);
    frame();
    app().update([&](ui::App& a) { handle_.show_at({50, 80}, *window_, a); });
    frame();
    EXPECT_EQ(focused(), "field") << "not after one frame";
    frame();
    frame();
    EXPECT_EQ(focused(), "menu");
    surface().simulate_keystrokes("escape");
    test_.advance_clock(140ms);
    frame();
    EXPECT_FALSE(handle_.is_open());
    EXPECT_EQ(focused(), "field");
}

TEST_F(ContextMenuTest, FocusStaysWhereTheUserClicked) {
    show("EE");
    window_->focus(field_);
    open_at({300, 200});
    ASSERT_EQ(focused(), "menu");
    // The field takes the first 20 px of the column and "other" the next 20, so y = 30 hits
    // "other". The menu was opened at {300, 200}, clear of both.
    surface().simulate_click({50, 30});  // on "other", outside the menu
    frame();
    EXPECT_TRUE(handle_.open_view()->read().dismissing());
    test_.advance_clock(140ms);
    frame();
    EXPECT_FALSE(handle_.is_open());
    EXPECT_EQ(focused(), "other");
}

TEST_F(ContextMenuTest, ShowAtOnAnOpenMenuLeavesTheNewOneOpen) {
    show("EE");
    window_->focus(field_);
    open_at({50, 80});
    ASSERT_EQ(focused(), "menu");
    // Held here, the replaced menu lives on to finish its closing and emit its dismiss event.
    const auto first_view = handle_.open_view();
    ASSERT_TRUE(first_view);
    const ui::EntityId first = first_view->entity_id();

    open_at({200, 150});
    auto second = handle_.open_view();
    ASSERT_TRUE(second);
    EXPECT_NE(second->entity_id(), first);
    // No time has passed since the replacement, so this step brings the first menu's event to the
    // handle, which must not close the newer view on it. It also ends the second menu's slide-in,
    // so the panel's position can be compared exactly below.
    test_.advance_clock(140ms);  // the first menu's dismiss event
    frame();
    ASSERT_TRUE(handle_.is_open()) << "the replaced menu did not take its successor along";
    EXPECT_EQ(handle_.open_view()->entity_id(), second->entity_id());
    EXPECT_FALSE(second->read().dismissing());
    EXPECT_TRUE(first_view->read().dismissing());
    EXPECT_EQ(focused(), "menu");
    // The panel's id is nested under the focus handle of its own view, so this finds the second
    // menu's panel and not the first one's.
    auto panel = window_->bounds_for_id(
        ui::ElementId::child(ui::ElementId::focus_handle(second->read().focus_handle().id()), "context-menu-panel"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->origin, (ui::Point<float>{200, 152})) << "2 px below the new point";

    // The focus goes back where the first opening found it, not to the first menu.
    second.reset();
    surface().simulate_keystrokes("escape");
    test_.advance_clock(140ms);
    frame();
    EXPECT_FALSE(handle_.is_open());
    EXPECT_EQ(focused(), "field");
}

TEST_F(ContextMenuTest, LosingTheFocusClosesTheMenu) {
    show("EE");
    open_at({50, 80});
    ASSERT_EQ(focused(), "menu");
    window_->focus(other_);
    frame();
    ASSERT_TRUE(handle_.is_open());
    EXPECT_TRUE(handle_.open_view()->read().dismissing());
    test_.advance_clock(140ms);
    frame();
    EXPECT_FALSE(handle_.is_open());
    EXPECT_EQ(focused(), "other");
}

TEST_F(ContextMenuTest, AHandlerThatTakesTheFocusClosesTheMenuOnce) {
    show("EF");
    window_->focus(field_);
    open_at({50, 80});
    int dismissed = 0;
    auto subscription = app().subscribe<ui::DismissEvent>(
        *handle_.open_view(), [&](ui::Entity<ContextMenuView>, const ui::DismissEvent&, ui::App&) { ++dismissed; });
    // End selects the last row, 1, and Enter runs its handler, which takes the focus away. That
    // gives the menu two reasons to close, the choice and the lost focus, and they must result in
    // one event.
    surface().simulate_keystrokes("end enter");
    frame();
    EXPECT_EQ(chosen_, (std::vector<std::size_t>{1}));
    EXPECT_EQ(focused(), "other");
    test_.advance_clock(1s);
    frame();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(handle_.is_open());
    EXPECT_EQ(focused(), "other") << "the focus left the menu before it closed, so it stays";
}

TEST_F(ContextMenuTest, ToggleWhileClosingAsksAgainAndOpensNothingNew) {
    show("EE");
    app().update([&](ui::App& a) { handle_.toggle(*window_, a); });
    frame();
    auto view = handle_.open_view();
    ASSERT_TRUE(view);
    app().update([&](ui::App& a) { handle_.toggle(*window_, a); });
    test_.advance_clock(100ms);
    // The second toggle asked for closing at 0 ms and this one comes at 100 ms, while the menu
    // still counts as open. It is taken as another request to close, so the menu is gone at 140 ms
    // and not at 240.
    app().update([&](ui::App& a) { handle_.toggle(*window_, a); });
    frame();
    ASSERT_TRUE(handle_.is_open());
    EXPECT_EQ(handle_.open_view()->entity_id(), view->entity_id());
    test_.advance_clock(40ms);
    frame();
    EXPECT_FALSE(handle_.is_open()) << "closed after the first request's delay, not reopened";
}

TEST_F(ContextMenuTest, AnEntryShowsItsPlainChildrenBeforeItsDynamicOnes) {
    show("K");
    open_at({50, 80});
    std::optional<std::string> text;
    for (const ui::AutomationEntry& e : window_->automation_tree()) {
        // The last step of the path identifies the entry wherever the menu sits in the tree. If no
        // entry matches, the text stays empty and the comparison fails.
        if (!e.id.path.empty() && e.id.path.back() == ui::ElementId("context-menu-entry", 0)) text = e.text;
    }
    EXPECT_EQ(text, "Copy text ctrl-c");
}

TEST_F(ContextMenuTest, TheMenuSlidesInAndTurnsBackWhenClosedWhileOpening) {
    show("EE");
    app().update([&](ui::App& a) { handle_.show_at({50, 80}, *window_, a); });
    frame();
    auto view = handle_.open_view();
    ASSERT_TRUE(view);
    const ui::ElementId panel_id =
        ui::ElementId::child(ui::ElementId::focus_handle(view->read().focus_handle().id()), "context-menu-panel");
    auto panel_top = [&] { return window_->bounds_for_id(panel_id).value_or(ui::Bounds{}).top(); };
    // Hanging 2 px below the point once in place; 6 px higher when it starts.
    EXPECT_FLOAT_EQ(panel_top(), 76);
    test_.advance_clock(70ms);  // eased: 1 - 0.5^5 of the way
    frame();
    EXPECT_NEAR(panel_top(), 82 - 6 * (1 - 0.96875f), 0.01f);
    app().update([&](ui::App& a) { handle_.hide(a); });
    frame();
    test_.advance_clock(70ms);  // back from 0.96875 towards 0, the same share of the way
    frame();
    // Half of the 140 ms closing leaves 0.5^5 = 0.03125 of the value it started from: 0.96875 *
    // 0.03125 is about 0.0303. The panel is then some 5.82 px above its place at 82, at about
    // 76.18.
    EXPECT_NEAR(panel_top(), 82 - 6 * (1 - 0.96875f * 0.03125f), 0.01f);
    test_.advance_clock(70ms);
    frame();
    EXPECT_FALSE(handle_.is_open());
}

TEST_F(ContextMenuTest, RowLooksComposeInOrderAndOnlyChoosableRowsGetAHoverLook) {
    ContextMenuStyle style;
    style.entry = paint_with(kRed);
    style.entry_selected = paint_with(kGreen);
    style.entry_hover = paint_with(kBlue);
    menu_style_ = style;
    show("YED");
    open_at({50, 80});
    auto row_color = [&](std::size_t i) -> std::optional<ui::Hsla> {
        auto row = window_->bounds_for_id(ui::ElementId("context-menu-entry", i));
        if (!row) return std::nullopt;
        std::optional<ui::Hsla> color;
        for (const auto& primitive : window_->scene().primitives()) {
            // The loop runs on after a match, so of several quads with the row's exact bounds the
            // last one painted gives the colour, which is the one on top.
            if (const auto* quad = std::get_if<ui::Quad>(&primitive); quad && quad->bounds == *row) {
                color = quad->background.solid;
            }
        }
        return color;
    };
    // The pointer is parked away from the menu, so no hover colour mixes into the first three
    // checks.
    surface().simulate_mouse_move({0, 0});
    surface().simulate_keystrokes("down down");  // the second entry
    frame();
    EXPECT_EQ(row_color(0), kYellow) << "the entry's own style after the hook";
    EXPECT_EQ(row_color(1), kGreen) << "the selection hook after the built-in selection background";
    EXPECT_EQ(row_color(2), kRed);

    surface().simulate_mouse_move(window_->bounds_for_id(ui::ElementId("context-menu-entry", 2))->center());
    frame();
    EXPECT_EQ(row_color(2), kRed) << "a disabled entry has no hover look";
    surface().simulate_mouse_move(window_->bounds_for_id(ui::ElementId("context-menu-entry", 0))->center());
    frame();
    EXPECT_EQ(row_color(0), kBlue);
    EXPECT_EQ(selected(), 1u) << "hovering does not move the selection";
}

TEST_F(ContextMenuTest, ASelectionBeforeTheFirstLayoutIsScrolledIntoViewAtIt) {
    show(std::string(20, 'E'));
    // Opening and selecting happen in one update, before anything is drawn. No row has bounds yet,
    // so the scrolling has to wait for the first layout. A negative y offset afterwards means the
    // list has moved down.
    app().update([&](ui::App& a) {
        handle_.show_at({50, 30}, *window_, a);
        handle_.open_view()->update(
            a, [](ContextMenuView& view, ui::Context<ContextMenuView>& cx) { view.select_last(cx); });
    });
    frame();
    auto view = handle_.open_view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->read().selected(), 19u);
    const ui::ScrollHandle& scroll = view->read().scroll_handle();
    auto last = scroll.bounds_for_item(19);
    ASSERT_TRUE(last);
    EXPECT_LE(last->bottom(), scroll.bounds().bottom());
    EXPECT_LT(scroll.offset().y, 0);
}

TEST_F(ContextMenuTest, WithoutAMaximumTheListIs256PixelsHigh) {
    show(std::string(20, 'E'));
    open_at({50, 30});
    auto view = handle_.open_view();
    ASSERT_TRUE(view);
    EXPECT_FLOAT_EQ(view->read().scroll_handle().bounds().size.height, kDefaultMaxHeight);
    EXPECT_GT(view->read().scroll_handle().max_offset().height, 0);
}

TEST_F(ContextMenuTest, AMenuWithoutItemsOpensNothing) {
    show("");
    window_->focus(field_);
    frame();
    app().update([&](ui::App& a) { handle_.toggle(*window_, a); });
    // These are as many frames as open_at lets pass, so a menu that opened late or took the focus
    // late would be caught.
    frame();
    frame();
    frame();
    EXPECT_FALSE(handle_.is_open());
    EXPECT_EQ(focused(), "field");
}

TEST_F(ContextMenuTest, SelectingARowOutsideTheListScrollsItIntoViewWithAMargin) {
    show(std::string(20, 'E'));  // 20 rows of 28 px: 560 px in a 256 px list
    open_at({50, 30});
    surface().simulate_keystrokes("end");
    frame();
    auto view = handle_.open_view();
    ASSERT_TRUE(view);
    const ui::ScrollHandle& scroll = view->read().scroll_handle();
    auto last = scroll.bounds_for_item(19);
    ASSERT_TRUE(last);
    // The last row must end kScrollMargin above the list's lower edge, not flush with it.
    EXPECT_FLOAT_EQ(last->bottom(), scroll.bounds().bottom() - kScrollMargin);
    surface().simulate_keystrokes("home");
    frame();
    auto first = scroll.bounds_for_item(0);
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(scroll.offset().y, 0) << "the first row cannot come 4 px below the top: the offset stays in range";
    EXPECT_LE(first->top(), scroll.bounds().top() + kScrollMargin);
}

}  // namespace
}  // namespace ui_primitives::context_menu
