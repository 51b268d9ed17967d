/*
 * Turns a group's optional colour into an opaque icon colour and a translucent background of the
 * same hue, taken from the current theme's palette.
 */
#include "quorvane/screens/app/hosts/group_colors.hpp"

namespace quorvane::screens::app::hosts {

using services::vault::types::HostGroupColor;

::ui::Rgba palette_colour(const theme::ThemePalette& palette, HostGroupColor colour) {
    switch (colour) {
        case HostGroupColor::Red:
            return palette.red;
        case HostGroupColor::Green:
            return palette.green;
        case HostGroupColor::Yellow:
            return palette.yellow;
        case HostGroupColor::Blue:
            return palette.blue;
        case HostGroupColor::Magenta:
            return palette.magenta;
        case HostGroupColor::Cyan:
            break;
    }
    return palette.cyan;
}

GroupColors group_colors(const theme::Theme& theme, const std::optional<HostGroupColor>& colour) {
    // Red gives palette.red and that red at alpha 0.25; an empty colour gives the foreground with
    // the fainter 0.175.
    const ::ui::Hsla icon = (colour ? palette_colour(theme.palette, *colour) : theme.palette.foreground).to_hsla();
    return GroupColors{icon, icon.with_alpha(colour ? 0.25f : 0.175f)};
}

}  // namespace quorvane::screens::app::hosts
