/*
 * Works out which menu rows apply to a tab and carries out the chosen one. Closing commands run
 * inside a single model update, while duplication leaves that path and offers the tab's view to
 * registered callbacks until one accepts it. Those callbacks live in an app global that the first
 * registration creates.
 */
#include "quorvane/components/tab_bar/tab_menu.hpp"

namespace quorvane::components::tab_bar {

std::array<TabMenuRow, 6> tab_menu_rows(std::size_t index, tabs::TabId id, std::size_t fixed,
                                        std::span<const tabs::TabId> ids) {
    const bool is_fixed = index < fixed;
    bool any_left = false;
    bool any_right = false;
    bool any_other = false;
    // Counting starts at `fixed`, so fixed tabs never enable a row. With fixed = 1, ids {10, 20,
    // 30} and index 1, nothing closable lies to the left, but 30 enables "right" and "other".
    for (std::size_t j = fixed; j < ids.size(); ++j) {
        if (j < index) any_left = true;
        if (j > index) any_right = true;
        if (ids[j] != id) any_other = true;
    }
    const bool any_non_fixed = ids.size() > fixed;
    return {{
        {TabMenuCommand::CloseTab, "Close Tab", is_fixed, false},
        {TabMenuCommand::CloseTabsToLeft, "Close Tabs to the Left", !any_left, false},
        {TabMenuCommand::CloseTabsToRight, "Close Tabs to the Right", !any_right, false},
        {TabMenuCommand::CloseOtherTabs, "Close Other Tabs", !any_other, false},
        {TabMenuCommand::CloseAllTabs, "Close All Tabs", !any_non_fixed, false},
        {TabMenuCommand::DuplicateTab, "Duplicate Tab", is_fixed, true},
    }};
}

void run_tab_menu_command(TabMenuCommand command, tabs::TabId id, const ::ui::Entity<tabs::TabManager>& model,
                          ::ui::App& app) {
    // Handled before model.update because a duplicator opens a tab, which updates the model
    // itself.
    if (command == TabMenuCommand::DuplicateTab) {
        duplicate_tab(id, app);
        return;
    }
    model.update(app, [&](tabs::TabManager& m, ::ui::Context<tabs::TabManager>& cx) {
        switch (command) {
            case TabMenuCommand::CloseTab:
                m.close(id, cx);
                break;
            case TabMenuCommand::CloseTabsToLeft:
                m.close_to_left(id, cx);
                break;
            case TabMenuCommand::CloseTabsToRight:
                m.close_to_right(id, cx);
                break;
            case TabMenuCommand::CloseOtherTabs:
                m.close_others(id, cx);
                break;
            case TabMenuCommand::CloseAllTabs:
                m.close_all(cx);
                break;
            case TabMenuCommand::DuplicateTab:
                break;
        }
    });
}

// Registration order matters: the first duplicator to return true ends the search.
void register_tab_duplicator(TabDuplicator duplicator, ::ui::App& app) {
    if (!app.has_global<TabDuplicators>()) app.set_global(TabDuplicators{});
    app.global<TabDuplicators>().duplicators.push_back(std::move(duplicator));
}

void duplicate_tab(tabs::TabId id, ::ui::App& app) {
    const tabs::TabManagerHandle handle = tabs::TabExt::tab_manager(app);
    const tabs::TabManager& model = handle.entity().read();
    const std::size_t index = model.index_of(id);
    // The npos test also protects the indexing below.
    if (index == tabs::TabManager::npos || index < model.fixed()) return;
    // Copied out first: a duplicator opens a tab, which updates the model.
    const ::ui::AnyView view = model.tabs()[index].view;
    const TabDuplicators* registered = app.try_global<TabDuplicators>();
    if (!registered) return;
    // Iterates over a copy, so a callback that registers another duplicator cannot invalidate the
    // loop.
    const std::vector<TabDuplicator> duplicators = registered->duplicators;
    for (const TabDuplicator& duplicator : duplicators) {
        if (duplicator(view, app)) return;
    }
}

}  // namespace quorvane::components::tab_bar
