/*
 * Tests the tab model: opening, closing, moving and activating tabs, icon changes, reuse of open
 * tabs, and the lifetime of their views. Most of the behaviour is in a table of operation
 * sequences that one test replays against a single model, comparing the tabs, the active tab and
 * whether each step notified. The fixture installs a model with a fixed Vault tab and reaches it
 * through the app's global, so the install has to come before any other helper is used. The last
 * test covers what happens without that install.
 */
#include "quorvane/components/tabs/tab_manager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::components::tabs {
namespace {

struct Blank {
    ui::AnyElement render(ui::Window&, ui::Context<Blank>&) { return ui::AnyElement(ui::div()); }
};

// A model as the main shell builds it ("Vault", id 0, fixed), reached through the installed global, with a
// count of its notifications.
class TabModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::App& a = app();
        auto model = a.make_entity<TabManager>([&](ui::Context<TabManager>&) {
            return TabManager({Tab{TabIcon::named("vault"), shared_string("Vault"), view(), 0}});
        });
        install_tab_manager(model, a);
        // Watches the entity made here and no other, so changes to a model installed later do not
        // reach the counter.
        subscription_ = a.observe(model, [this](const ui::Entity<TabManager>&, ui::App&) { ++notifications_; });
    }

    ui::App& app() { return test_.app(); }
    TabManagerHandle handle() { return TabExt::tab_manager(app()); }
    // Looks the model up through the global on each call, so after another model is installed the
    // helpers built on it read the new one.
    const TabManager& model() { return handle().entity().read(); }
    ui::AnyView view() {
        return ui::AnyView(app().make_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; }));
    }
    TabId open(const std::string& title) {
        return handle().open(shared_string(title), TabIcon::named("square-terminal"), view(), app());
    }
    // The id of the first tab of that title; an id no tab has for "?".
    TabId id(const std::string& title) {
        if (const Tab* tab = model().find_by_title(title)) return tab->id;
        // Stands for a missing tab; ids are handed out from 1 upwards and no test here opens
        // nearly that many.
        return 9999;
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const Tab& tab : model().tabs()) out.push_back(*tab.title);
        return out;
    }
    std::string active_title() {
        const Tab* tab = model().active_tab();
        return tab ? *tab->title : "<none>";
    }
    // Runs `change` on the model and reports whether it notified.
    template <typename F>
    bool notifies(F&& change) {
        // Compares the count before and after, so several notifications from one change look the
        // same as one. Work left pending by earlier calls would be counted as well, which is why
        // callers drain the queue first.
        const int before = notifications_;
        handle().entity().update(app(), [&](TabManager& m, ui::Context<TabManager>& cx) { change(m, cx); });
        // Observers may run only once the queue is drained, so the count is read after this.
        test_.run_until_parked();
        return notifications_ != before;
    }

    // Declared first and therefore destroyed last, so the subscription is dropped while the app
    // still exists.
    ui::TestApp test_;
    ui::Subscription subscription_;
    int notifications_ = 0;
};

// Each value selects one model call in the switch of the sequence test. SetIconSame sets the icon
// that open() already gives its tabs, and SetIconHost sets a different one.
enum class Op {
    Close,
    CloseAll,
    Activate,
    Next,
    Previous,
    CloseActive,
    CloseToLeft,
    CloseToRight,
    CloseOthers,
    Move,
    SetIconSame,
    SetIconHost,
};

// Operations that take no tab, such as Next or CloseAll, leave both titles empty, and the ids
// looked up for them go unused.
struct Step {
    Op op;
    std::string a;  // a tab title ("?" for an id no tab has)
    std::string b;  // the drop target of Move
    bool notifies;
};

// One row of the table. The expected tabs are compared in order, Vault included, and the expected
// active tab by its title, so titles within a row should be distinct.
struct Sequence {
    const char* name;
    std::vector<std::string> opened;  // after "Vault", in order
    std::string active;               // activated after opening ("" keeps the last opened active)
    std::vector<Step> steps;
    std::vector<std::string> tabs;  // after the steps
    std::string active_after;
};

const std::vector<Sequence>& sequences() {
    // The active tab is kept as a position, so closes and moves have to correct it. Closing active
    // A in Vault, A, B, C leaves position 1, now B; closing active C at position 3 leaves no tab
    // there, so it drops to 2, B. Moving A onto C gives Vault, B, C, A, and an active B goes from
    // position 2 to 1. From B, the last of three tabs, Next goes to Vault, and two Previous steps
    // go to B and then A.
    static const std::vector<Sequence> table = {
        {"close right of active keeps it active",
         {"A", "B", "C"},
         "C",
         {{Op::Close, "A", "", true}},
         {"Vault", "B", "C"},
         "C"},
        {"close left of a middle active tab shifts it left",
         {"A", "B", "C", "D"},
         "C",
         {{Op::Close, "A", "", true}},
         {"Vault", "B", "C", "D"},
         "C"},
        {"close active last activates left neighbour",
         {"A", "B", "C"},
         "C",
         {{Op::Close, "C", "", true}},
         {"Vault", "A", "B"},
         "B"},
        {"close right of active leaves it",
         {"A", "B", "C"},
         "A",
         {{Op::Close, "B", "", true}},
         {"Vault", "A", "C"},
         "A"},
        {"close active middle activates right neighbour",
         {"A", "B", "C"},
         "A",
         {{Op::Close, "A", "", true}},
         {"Vault", "B", "C"},
         "B"},
        {"closing the only terminal returns to Vault", {"A"}, "", {{Op::Close, "A", "", true}}, {"Vault"}, "Vault"},
        {"Vault and unknown ids never close",
         {"A"},
         "",
         {{Op::Close, "Vault", "", false}, {Op::Close, "?", "", false}},
         {"Vault", "A"},
         "A"},
        {"close active on Vault does nothing",
         {"A"},
         "Vault",
         {{Op::CloseActive, "", "", false}},
         {"Vault", "A"},
         "Vault"},
        {"close active on a terminal closes it",
         {"A", "B"},
         "A",
         {{Op::CloseActive, "", "", true}},
         {"Vault", "B"},
         "B"},
        {"next wraps to Vault, previous wraps to the last",
         {"A", "B"},
         "",
         {{Op::Next, "", "", true}, {Op::Previous, "", "", true}, {Op::Previous, "", "", true}},
         {"Vault", "A", "B"},
         "A"},
        {"activate notifies even for the active tab, ignores unknown ids",
         {"A"},
         "",
         {{Op::Activate, "A", "", true}, {Op::Activate, "?", "", false}},
         {"Vault", "A"},
         "A"},
        {"close all from a terminal activates Vault",
         {"A", "B"},
         "A",
         {{Op::CloseAll, "", "", true}},
         {"Vault"},
         "Vault"},
        {"close all keeps Vault active", {"A", "B"}, "Vault", {{Op::CloseAll, "", "", true}}, {"Vault"}, "Vault"},
        {"close all with only Vault is silent", {}, "", {{Op::CloseAll, "", "", false}}, {"Vault"}, "Vault"},
        {"close to left activates the tab",
         {"A", "B", "C"},
         "C",
         {{Op::CloseToLeft, "B", "", true}},
         {"Vault", "B", "C"},
         "B"},
        {"close to left of the first terminal is silent",
         {"A", "B"},
         "B",
         {{Op::CloseToLeft, "A", "", false}},
         {"Vault", "A", "B"},
         "B"},
        {"close to right", {"A", "B", "C"}, "C", {{Op::CloseToRight, "A", "", true}}, {"Vault", "A"}, "A"},
        {"close to right of the last is silent",
         {"A", "B"},
         "A",
         {{Op::CloseToRight, "B", "", false}},
         {"Vault", "A", "B"},
         "A"},
        {"close others", {"A", "B", "C"}, "A", {{Op::CloseOthers, "B", "", true}}, {"Vault", "B"}, "B"},
        {"close others of the only terminal is silent",
         {"A"},
         "Vault",
         {{Op::CloseOthers, "A", "", false}},
         {"Vault", "A"},
         "Vault"},
        {"close to right on Vault closes every terminal",
         {"A", "B"},
         "B",
         {{Op::CloseToRight, "Vault", "", true}},
         {"Vault"},
         "Vault"},
        {"close others on Vault closes every terminal",
         {"A", "B"},
         "A",
         {{Op::CloseOthers, "Vault", "", true}},
         {"Vault"},
         "Vault"},
        {"close to left on Vault is silent", {"A"}, "A", {{Op::CloseToLeft, "Vault", "", false}}, {"Vault", "A"}, "A"},
        {"close to left of an unknown id is silent",
         {"A"},
         "A",
         {{Op::CloseToLeft, "?", "", false}},
         {"Vault", "A"},
         "A"},
        {"move right lands after the target, active follows",
         {"A", "B", "C"},
         "A",
         {{Op::Move, "A", "C", true}},
         {"Vault", "B", "C", "A"},
         "A"},
        {"move left lands before the target",
         {"A", "B", "C"},
         "C",
         {{Op::Move, "C", "A", true}},
         {"Vault", "C", "A", "B"},
         "C"},
        {"active right of a tab moved past it shifts left",
         {"A", "B", "C"},
         "B",
         {{Op::Move, "A", "C", true}},
         {"Vault", "B", "C", "A"},
         "B"},
        {"active left of a tab moved before it shifts right",
         {"A", "B", "C"},
         "A",
         {{Op::Move, "C", "A", true}},
         {"Vault", "C", "A", "B"},
         "A"},
        {"moves across the fixed boundary, on itself or unknown are silent",
         {"A", "B"},
         "A",
         {{Op::Move, "A", "Vault", false},
          {Op::Move, "Vault", "A", false},
          {Op::Move, "A", "A", false},
          {Op::Move, "A", "?", false}},
         {"Vault", "A", "B"},
         "A"},
        {"same icon is silent, a new one notifies",
         {"A"},
         "",
         {{Op::SetIconSame, "A", "", false},
          {Op::SetIconHost, "A", "", true},
          {Op::SetIconHost, "A", "", false},
          {Op::SetIconHost, "?", "", false}},
         {"Vault", "A"},
         "A"},
    };
    return table;
}

TEST_F(TabModelTest, OperationSequencesLeaveTheTabsActiveTabAndNotifications) {
    for (const Sequence& sequence : sequences()) {
        SCOPED_TRACE(sequence.name);
        // The rows share one model, so each starts by cutting it back to Vault and making that
        // active. Ids keep growing from row to row, which is why steps name tabs by title.
        handle().close_all(app());
        handle().activate(0, app());
        for (const std::string& title : sequence.opened) open(title);
        if (!sequence.active.empty()) handle().activate(id(sequence.active), app());
        // Lets the notifications from the setup arrive now, or the first step would be credited
        // with them and a silent step would look noisy.
        test_.run_until_parked();
        for (std::size_t s = 0; s < sequence.steps.size(); ++s) {
            SCOPED_TRACE("step " + std::to_string(s));
            const Step& step = sequence.steps[s];
            // Looked up for each step, since earlier steps may have closed tabs, and before the
            // update starts, because id() reads the model that the update changes.
            const TabId a = id(step.a);
            const TabId b = id(step.b);
            const bool notified = notifies([&](TabManager& m, ui::Context<TabManager>& cx) {
                switch (step.op) {
                    case Op::Close:
                        m.close(a, cx);
                        break;
                    case Op::CloseAll:
                        m.close_all(cx);
                        break;
                    case Op::Activate:
                        m.activate(a, cx);
                        break;
                    case Op::Next:
                        m.activate_next(cx);
                        break;
                    case Op::Previous:
                        m.activate_previous(cx);
                        break;
                    case Op::CloseActive:
                        m.close_active(cx);
                        break;
                    case Op::CloseToLeft:
                        m.close_to_left(a, cx);
                        break;
                    case Op::CloseToRight:
                        m.close_to_right(a, cx);
                        break;
                    case Op::CloseOthers:
                        m.close_others(a, cx);
                        break;
                    case Op::Move:
                        m.move_tab(a, b, cx);
                        break;
                    case Op::SetIconSame:
                        m.set_icon(a, TabIcon::named("square-terminal"), cx);
                        break;
                    case Op::SetIconHost:
                        // The first use on a tab changes its icon and notifies; a repeat finds the
                        // icon already set and stays silent.
                        m.set_icon(a, TabIcon::host("os/debian"), cx);
                        break;
                }
            });
            EXPECT_EQ(notified, step.notifies);
        }
        EXPECT_EQ(titles(), sequence.tabs);
        EXPECT_EQ(active_title(), sequence.active_after);
    }
}

TEST_F(TabModelTest, IdsGrowFromOneAndAreNeverReused) {
    EXPECT_EQ(model().next_id(), 1u);
    EXPECT_EQ(open("A"), 1u);
    // This is a position, not an id; the two agree here because A is the first tab after Vault.
    EXPECT_EQ(model().active(), 1u);
    EXPECT_EQ(open("B"), 2u);
    EXPECT_EQ(open("C"), 3u);
    // C has the highest id. Closing it and then the rest shows that the counter follows neither
    // the largest open id nor the number of tabs: D gets 4, not 3 or 1.
    handle().close(3, app());
    handle().close_all(app());
    EXPECT_EQ(open("D"), 4u);
}

TEST_F(TabModelTest, NamedAndHostIconsOfOneTextDiffer) {
    EXPECT_EQ(TabIcon::named("server"), TabIcon::named("server"));
    // The kind of icon takes part in the comparison, so equal text alone does not make two icons
    // equal.
    EXPECT_NE(TabIcon::named("server"), TabIcon::host("server"));
    EXPECT_NE(TabIcon::host("os/debian"), TabIcon::host("os/fedora"));
}

TEST_F(TabModelTest, OpenOrFocusByTitleActivatesTheLeftmostAndBuildsNoView) {
    open("box");
    open("box");
    open("other");
    int built = 0;
    // Counts how often a view is asked for; focusing an existing tab must leave it at zero.
    const auto build = [&](ui::App&) {
        ++built;
        return view();
    };
    // The tabs are box 1, box 2 and other 3, so the leftmost match is id 1. The fixed Vault tab
    // can be found by title in the same way, as id 0.
    EXPECT_EQ(handle().open_or_focus(shared_string("box"), TabIcon::host("server"), build, true, app()), 1u);
    EXPECT_EQ(model().active(), 1u);
    EXPECT_EQ(handle().open_or_focus(shared_string("Vault"), TabIcon::host("server"), build, true, app()), 0u);
    EXPECT_EQ(model().active(), 0u);
    EXPECT_EQ(built, 0);
    // Without focusing, or with no tab of that title, a new tab opens at the end and becomes active.
    EXPECT_EQ(handle().open_or_focus(shared_string("box"), TabIcon::host("server"), build, false, app()), 4u);
    EXPECT_EQ(handle().open_or_focus(shared_string("new"), TabIcon::host("server"), build, true, app()), 5u);
    EXPECT_EQ(built, 2);
    // Position 5 is also id 5 here, because nothing was closed: Vault, box, box, other, box, new.
    EXPECT_EQ(model().active(), 5u);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "box", "box", "other", "box", "new"}));
}

TEST_F(TabModelTest, OpenOrFocusMatchingIgnoresTitles) {
    const TabId first = open("box");
    open("box");
    int built = 0;
    const auto build = [&](ui::App&) {
        ++built;
        return view();
    };
    // A matcher that picks the second "box" (as an SSH opener matching by host would) never lands on the first.
    const TabId second = first + 1;
    const auto is_second = [&](const Tab& tab) { return tab.id == second; };
    // Moves the focus off the second box, which was active from being opened, so that the call
    // below has to bring it back.
    handle().activate(first, app());
    EXPECT_EQ(
        handle().open_or_focus_matching(shared_string("box"), TabIcon::host("server"), is_second, build, true, app()),
        second);
    EXPECT_EQ(model().active_tab()->id, second);
    // Matches no tab, so a new one opens even though its title is that of the open Vault tab. That
    // makes four tabs and the only view built in this test.
    const auto none = [](const Tab&) { return false; };
    const TabId fresh =
        handle().open_or_focus_matching(shared_string("Vault"), TabIcon::host("server"), none, build, true, app());
    EXPECT_EQ(built, 1);
    EXPECT_EQ(model().active_tab()->id, fresh);
    EXPECT_EQ(model().tabs().size(), 4u);
}

TEST_F(TabModelTest, ClosedTabsReleaseTheirViews) {
    auto content = app().make_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
    const ui::WeakEntity<Blank> weak = content.downgrade();
    const TabId id = handle().open(shared_string("A"), TabIcon::named("square-terminal"), ui::AnyView(content), app());
    // Gives up the test's own handle, so that from here the tab's view is what keeps the entity
    // alive.
    content = {};
    test_.run_until_parked();
    EXPECT_TRUE(weak.is_alive());
    EXPECT_EQ(model().active_tab()->view.entity_id(), weak.entity_id());
    handle().close(id, app());
    // The release is checked only after pending work has run, since the entity may not be dropped
    // within the close call itself.
    test_.run_until_parked();
    EXPECT_FALSE(weak.is_alive());
}

TEST_F(TabModelTest, ANewModelReplacesTheOldOneWithItsTabs) {
    open("A");
    auto fresh = app().make_entity<TabManager>([&](ui::Context<TabManager>&) {
        return TabManager({Tab{TabIcon::named("vault"), shared_string("Vault"), view(), 0}});
    });
    // Installing again swaps the model behind the global. Tab A stays with the old model, and the
    // id counter belongs to a model, so the new one starts at 1 again.
    install_tab_manager(fresh, app());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault"}));
    EXPECT_EQ(model().next_id(), 1u);
}

}  // namespace
}  // namespace quorvane::components::tabs

namespace quorvane::components::tabs {
namespace {

// Uses plain TEST, because the fixture's SetUp would install a model. The app is created inside
// the death statement, so it lives in the process that is expected to die, and the text is matched
// against that process's error output. GoogleTest runs suites whose names end in DeathTest ahead
// of the others.
TEST(TabExtDeathTest, ReachingTheModelBeforeAShellInstalledItStops) {
    EXPECT_DEATH(
        {
            ui::TestApp test;
            TabExt::tab_manager(test.app());
        },
        "TabManagerGlobal");
}

}  // namespace
}  // namespace quorvane::components::tabs
