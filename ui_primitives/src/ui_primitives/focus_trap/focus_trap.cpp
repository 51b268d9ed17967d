#include "ui_primitives/focus_trap/focus_trap.hpp"

#include <vector>

namespace ui_primitives::focus_trap {

void FocusTrapManager::register_trap(const ui::GlobalElementId& id, ui::WeakFocusHandle handle, ui::App& app) {
    // Nobody observes the registry: it is changed in place, without a change notification every frame.
    FocusTrapManager* manager = app.try_global<FocusTrapManager>();
    if (!manager) {
        app.set_global(FocusTrapManager{});
        manager = app.try_global<FocusTrapManager>();
    }
    manager->traps_.insert_or_assign(id, std::move(handle));
    std::erase_if(manager->traps_, [](const auto& entry) { return !entry.second.is_alive(); });
}

std::optional<ui::FocusHandle> FocusTrapManager::active_trap(ui::Window& window, ui::App& app) {
    const FocusTrapManager* manager = app.try_global<FocusTrapManager>();
    if (!manager) {
        return std::nullopt;
    }
    std::vector<ui::FocusHandle> holding;
    for (const auto& [id, weak] : manager->traps_) {
        if (std::optional<ui::FocusHandle> handle = weak.upgrade(); handle && window.contains_focused(*handle)) {
            holding.push_back(*handle);
        }
    }
    // The innermost: the one no other holding trap lies inside. Traps on one focus path are nested, so it is
    // unique whatever order the map gives.
    for (const ui::FocusHandle& candidate : holding) {
        bool innermost = true;
        for (const ui::FocusHandle& other : holding) {
            if (!(other == candidate) && window.focus_contains(candidate, other)) {
                innermost = false;
                break;
            }
        }
        if (innermost) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace ui_primitives::focus_trap
