#pragma once
// The context menu of one tab: which of its rows are enabled, worked out at every render from the strip's snapshot,
// and what each row does to the model. "Duplicate Tab" opens a fresh tab of the same kind through the duplicators
// the tab openers register (a local shell for a terminal, a new session to the same vault host for an SSH tab).

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "quorvane/components/tabs/tab_manager.hpp"

namespace quorvane::components::tab_bar {

enum class TabMenuCommand {
    CloseTab,
    CloseTabsToLeft,
    CloseTabsToRight,
    CloseOtherTabs,
    CloseAllTabs,
    DuplicateTab,
};

struct TabMenuRow {
    TabMenuCommand command;
    std::string_view label;
    bool disabled = false;
    // A separator is drawn above this row.
    bool separated = false;
};

// The six rows of the menu of the tab at `index` (its id `id`), in menu order, given the fixed count and the ids of
// every tab in model order.
std::array<TabMenuRow, 6> tab_menu_rows(std::size_t index, tabs::TabId id, std::size_t fixed,
                                        std::span<const tabs::TabId> ids);

// Runs a row's effect for the tab `id`; a tab that has gone in the meantime makes it do nothing.
void run_tab_menu_command(TabMenuCommand command, tabs::TabId id, const ::ui::Entity<tabs::TabManager>& model,
                          ::ui::App& app);

// Opens a fresh tab like `view`'s and returns true when it knows that kind of content; false leaves it to the next.
using TabDuplicator = std::function<bool(const ::ui::AnyView& view, ::ui::App& app)>;

// Global: the duplicators the tab openers registered, asked in order.
struct TabDuplicators {
    std::vector<TabDuplicator> duplicators;
};

void register_tab_duplicator(TabDuplicator duplicator, ::ui::App& app);

// "Duplicate Tab": finds the tab through `TabExt::tab_manager` and hands its view to the first duplicator that
// knows it. A fixed tab, a tab that has gone, or content nobody duplicates does nothing.
void duplicate_tab(tabs::TabId id, ::ui::App& app);

}  // namespace quorvane::components::tab_bar
