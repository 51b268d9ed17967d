#pragma once
// The title bar's sync indicator: the current vault's name with an icon for how its synchronisation stands, and the
// state in words as the tooltip. It keeps nothing but its observation of `SyncStatus`: the status, the vault's name
// and the theme are read at every render, so a rename or a theme switch shows at the next frame.

#include <optional>
#include <string>

#include "quorvane/services/vault/state.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/subscription.hpp"

namespace ui {
class Window;
}

namespace quorvane::screens::app {

// What the indicator shows for one status: a named icon (none: the loading spinner), its colour and the tooltip.
struct SyncIndicatorLook {
    std::optional<std::string> icon;
    ui::Rgba colour;
    std::string tooltip;
};
SyncIndicatorLook sync_indicator_look(const services::vault::SyncStatus& status, const theme::Theme& theme);

// The button's element id (its tooltip and hover live under it).
inline constexpr const char* kSyncIndicatorId = "sync-indicator";
// The indicator's icon is drawn under "sync-state-<icon name>" ("sync-state-spinner" while syncing), so that a
// reader of the element tree can tell the state.
inline constexpr const char* kSyncIndicatorStateId = "sync-state";

class SyncIndicator {
public:
    static SyncIndicator create(ui::Context<SyncIndicator>& cx);

    // Nothing at all (an empty box) while `SyncStatus` or `Vault` is missing.
    ui::AnyElement render(ui::Window& window, ui::Context<SyncIndicator>& cx);

private:
    ui::Subscription status_subscription_;
};

}  // namespace quorvane::screens::app
