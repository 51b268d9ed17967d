#pragma once
// The two colours a host group is drawn in (its card's icon, the breadcrumb badge, the group dialog's header): the
// theme palette's colour of the group's name, or the foreground for a group without a colour, and the same colour
// at a quarter opacity (0.175 without a colour) behind it.

#include <optional>

#include "quorvane/services/vault/types.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/scene/color.hpp"

namespace quorvane::screens::app::hosts {

struct GroupColors {
    ::ui::Hsla icon;
    ::ui::Hsla background;
};

::ui::Rgba palette_colour(const theme::ThemePalette& palette, services::vault::types::HostGroupColor colour);
GroupColors group_colors(const theme::Theme& theme,
                         const std::optional<services::vault::types::HostGroupColor>& colour);

}  // namespace quorvane::screens::app::hosts
