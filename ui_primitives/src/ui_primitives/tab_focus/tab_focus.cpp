/*
 * Moves the focus for Tab and Shift-Tab and installs their bindings. Both handlers go through
 * `move_focus`, which leaves the walk to the window unless a focus trap is active, and otherwise
 * filters the rendered tab order down to that trap's stops. It reads the trap registry from the
 * application's globals, so `init_tab_focus` must run before the handlers do.
 */
#include "ui_primitives/tab_focus/tab_focus.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ui_framework/input/keymap.hpp"
#include "ui_primitives/focus_trap/focus_trap.hpp"

namespace ui_primitives::tab_focus {

namespace {

void move_focus(bool forward, ui::Window& window, ui::App& app) {
    std::optional<ui::FocusHandle> trap = focus_trap::FocusTrapManager::active_trap(window, app);
    if (!trap) {
        forward ? window.focus_next() : window.focus_prev();
        return;
    }
    // The trap's own tab stops: inside it, and not inside a trap nested in it (that one confines its own).
    const ui::DispatchTree& tree = window.rendered_dispatch_tree();
    // The active trap itself is left out: were it listed here, `own` would reject all of its
    // stops. Dead registry entries are skipped.
    std::vector<ui::FocusId> nested;
    for (const auto& [id, weak] : app.global<focus_trap::FocusTrapManager>().traps()) {
        if (weak.is_alive() && weak.id() != trap->id() && tree.contains(trap->id(), weak.id())) {
            nested.push_back(weak.id());
        }
    }
    auto own = [&](ui::FocusId stop) {
        if (!tree.contains(trap->id(), stop)) {
            return false;
        }
        return std::none_of(nested.begin(), nested.end(),
                            [&](ui::FocusId inner) { return tree.contains(inner, stop); });
    };
    const std::optional<ui::FocusHandle> focused = window.focused();
    const auto next =
        ui::next_tab_stop(tree.tab_order(), focused ? std::optional(focused->id()) : std::nullopt, forward, own);
    // No eligible stop, or a handle that no longer upgrades, leaves the focus as it is.
    if (std::optional<ui::FocusHandle> handle = next ? next->upgrade() : std::nullopt) {
        window.focus(*handle);
    }
}

}  // namespace

std::string tab_predicate(std::optional<std::string_view> extra_predicate) {
    // An extra predicate of "!Terminal" gives "!ContextMenu && !Cmdk && !Terminal".
    std::string predicate = "!ContextMenu && !Cmdk";
    if (extra_predicate) {
        predicate += " && ";
        predicate += *extra_predicate;
    }
    return predicate;
}

quorvane_core::Result<void> init_tab_focus(ui::App& app, std::optional<std::string_view> extra_predicate) {
    // Replaces the whole registry, so a second call drops the traps registered so far.
    app.set_global(focus_trap::FocusTrapManager{});
    const std::string predicate = tab_predicate(extra_predicate);
    auto next = ui::KeyBinding::parse("tab", std::make_unique<TabNext>(), predicate);
    if (!next) {
        return std::unexpected(next.error().context("the Tab bindings' context \"" + predicate + "\""));
    }
    auto prev = ui::KeyBinding::parse("shift-tab", std::make_unique<TabPrev>(), predicate);
    if (!prev) {
        return std::unexpected(prev.error().context("the Tab bindings' context \"" + predicate + "\""));
    }
    // Reached once both bindings have parsed, so Tab is not left bound without Shift-Tab.
    std::vector<ui::KeyBinding> bindings;
    bindings.push_back(std::move(*next));
    bindings.push_back(std::move(*prev));
    ui::bind_keys(app, std::move(bindings));
    return {};
}

void on_tab_next(const TabNext&, ui::Window& window, ui::App& app) { move_focus(true, window, app); }

void on_tab_prev(const TabPrev&, ui::Window& window, ui::App& app) { move_focus(false, window, app); }

}  // namespace ui_primitives::tab_focus
