/*
 * Checks which rows of a tab's menu are enabled, how they are labelled, and what running a command
 * does to the open tabs. The row tests need no app: they pass a position and ids to tab_menu_rows
 * and look at the rows returned. The command tests start from a model holding only Vault, open
 * tabs through the app's global handle, run commands by tab id, and judge the result by the titles
 * in order and the active tab.
 */
#include "quorvane/components/tab_bar/tab_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::components::tab_bar {
namespace {

// Enabled rows as a string of six flags in menu order: Close, Left, Right, Others, All, Duplicate.
std::string enabled(std::size_t index, std::size_t count) {
    std::vector<tabs::TabId> ids;
    // Ids are ten times the position, so mixing the two up would show: with count 4 the ids are 0,
    // 10, 20 and 30, and index 2 goes with id 20. The index has to be below count, because
    // ids[index] is read.
    for (std::size_t i = 0; i < count; ++i) ids.push_back(i * 10);  // Vault has 0
    std::string flags;
    for (const TabMenuRow& row : tab_menu_rows(index, ids[index], 1, ids)) flags += row.disabled ? '-' : 'x';
    return flags;
}

TEST(TabMenuTest, RowsAreEnabledFromThePositionOfTheTab) {
    struct Case {
        const char* name;
        std::size_t index;
        std::size_t count;  // tabs, Vault included
        const char* flags;
    };
    // Vault is position 0. For the first of three, index 1 of 4, only Vault lies to the left and
    // it cannot be closed, so Left is off while Right and Others still have two tabs to close.
    const std::vector<Case> cases = {
        {"Vault alone: every row disabled", 0, 1, "------"},
        {"Vault with terminals: right, others, all", 0, 4, "--xxx-"},
        {"the only terminal", 1, 2, "x---xx"},
        {"first of three", 1, 4, "x-xxxx"},
        {"middle of three", 2, 4, "xxxxxx"},
        {"last of three", 3, 4, "xx-xxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(enabled(c.index, c.count), c.flags);
    }
}

TEST(TabMenuTest, RowsHaveTheirLabelsAndOneSeparatorBeforeDuplicate) {
    const std::vector<tabs::TabId> ids = {0, 1};
    std::vector<std::string> labels;
    int separators = 0;
    for (const TabMenuRow& row : tab_menu_rows(1, 1, 1, ids)) {
        labels.emplace_back(row.label);
        if (row.separated) {
            ++separators;
            EXPECT_EQ(row.label, "Duplicate Tab");
        }
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Close Tab", "Close Tabs to the Left", "Close Tabs to the Right",
                                                "Close Other Tabs", "Close All Tabs", "Duplicate Tab"}));
    EXPECT_EQ(separators, 1);
}

// Shell and Other draw the same empty element and differ only in type, which is what
// view.is<Shell>() in the duplicator test goes by.
struct Shell {
    ui::AnyElement render(ui::Window&, ui::Context<Shell>&) { return ui::AnyElement(ui::div()); }
};
struct Other {
    ui::AnyElement render(ui::Window&, ui::Context<Other>&) { return ui::AnyElement(ui::div()); }
};

class TabMenuCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        model_ = app().make_entity<tabs::TabManager>([&](ui::Context<tabs::TabManager>&) {
            return tabs::TabManager(
                {tabs::Tab{tabs::TabIcon::named("vault"), tabs::shared_string("Vault"), ui::AnyView(other()), 0}});
        });
        // Has to come before a test opens a tab: open() finds the model through the app's global,
        // while titles() and active() read the same entity through model_.
        tabs::install_tab_manager(model_, app());
    }
    ui::App& app() { return test_.app(); }
    ui::Entity<Shell> shell() {
        return app().make_entity<Shell>([](ui::Context<Shell>&) { return Shell{}; });
    }
    ui::Entity<Other> other() {
        return app().make_entity<Other>([](ui::Context<Other>&) { return Other{}; });
    }
    tabs::TabId open(const std::string& title, ui::AnyView view) {
        return tabs::TabExt::tab_manager(app()).open(tabs::shared_string(title),
                                                     tabs::TabIcon::named("square-terminal"), std::move(view), app());
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const tabs::Tab& tab : model_.read().tabs()) out.push_back(*tab.title);
        return out;
    }
    // Needs an active tab, since the pointer is used directly; Vault stays open throughout these
    // tests, so there is one.
    std::string active() { return *model_.read().active_tab()->title; }

    ui::TestApp test_;
    ui::Entity<tabs::TabManager> model_;
};

TEST_F(TabMenuCommandTest, CommandsActOnTheMenusTab) {
    const tabs::TabId a = open("A", shell());
    open("B", shell());
    open("C", shell());
    // C is active at this point and is among the tabs closed, so the active tab falls back to A,
    // the tab the menu belongs to.
    run_tab_menu_command(TabMenuCommand::CloseTabsToRight, a, model_, app());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "A"}));
    EXPECT_EQ(active(), "A");
    const tabs::TabId b = open("B", shell());
    open("C", shell());
    run_tab_menu_command(TabMenuCommand::CloseOtherTabs, b, model_, app());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "B"}));
    EXPECT_EQ(active(), "B");
    run_tab_menu_command(TabMenuCommand::CloseOtherTabs, 0, model_, app());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault"}));
    // A tab that went between the render and the choice: nothing happens.
    run_tab_menu_command(TabMenuCommand::CloseTab, b, model_, app());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault"}));
}

TEST_F(TabMenuCommandTest, DuplicateOpensAFreshTabOfTheSameKindAtTheEnd) {
    int shells_started = 0;
    register_tab_duplicator(
        [&](const ui::AnyView& view, ui::App& a) {
            // False means the view is not of this kind. B holds an Other, so the call for it
            // leaves here before the counter moves or a tab opens.
            if (!view.is<Shell>()) return false;
            ++shells_started;
            tabs::TabExt::tab_manager(a).open(tabs::shared_string("Terminal"), tabs::TabIcon::named("square-terminal"),
                                              ui::AnyView(shell()), a);
            return true;
        },
        app());
    const tabs::TabId a = open("A", shell());
    const tabs::TabId unknown_kind = open("B", ui::AnyView(other()));
    // With A active and B after it, a copy at position 3 shows that duplicates go to the end and
    // not beside their source.
    model_.update(app(), [&](tabs::TabManager& m, ui::Context<tabs::TabManager>& cx) { m.activate(a, cx); });

    run_tab_menu_command(TabMenuCommand::DuplicateTab, a, model_, app());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "A", "B", "Terminal"}));
    EXPECT_EQ(model_.read().active(), 3u);
    // Content no duplicator knows, the fixed tab and a tab that has gone open nothing.
    run_tab_menu_command(TabMenuCommand::DuplicateTab, unknown_kind, model_, app());
    run_tab_menu_command(TabMenuCommand::DuplicateTab, 0, model_, app());
    run_tab_menu_command(TabMenuCommand::DuplicateTab, 9999, model_, app());
    EXPECT_EQ(titles().size(), 4u);
    EXPECT_EQ(shells_started, 1);
}

}  // namespace
}  // namespace quorvane::components::tab_bar
