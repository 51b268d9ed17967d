#pragma once
// How a settings page draws: a section's header band and rows, and one row of a setting (title, badge,
// description and control, side by side on content areas wider than 680 px, stacked otherwise). UI thread only.

#include <optional>
#include <string_view>

#include "quorvane/screens/settings/defs.hpp"
#include "quorvane/screens/settings/search.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"

namespace quorvane::screens::settings {

class SettingsView;

// The row's background under the pointer, from the theme in force when it is drawn.
inline ui::StyleRefinement hover_background(ui::StyleRefinement style, ui::App& app) {
    return ui::StyleRefinement(ui::RefinementBuilder(std::move(style)).bg(theme::app_theme(app).hover.to_hsla()));
}

// Whether a content area of `width` puts controls beside their texts.
inline bool side_by_side(float width) { return width > 680; }

// One row. `nested`: a dependent row, inset and tinted. `divider`: a line under it (every row but a section's last).
// `note`: a line under the description, in the palette's red, for what stops the setting from working here.
ui::AnyElement render_settings_row(std::string_view title, std::string_view description,
                                   const std::optional<SettingItemExtras>& extras, ui::AnyElement control, bool nested,
                                   bool divider, float viewport_width, ui::App& app,
                                   std::optional<ui::AnyElement> note = std::nullopt);

// The header band of a section.
ui::AnyElement render_section_header(std::string_view title, ui::App& app);

// The control of one bound setting, its state kept in the view's control store.
ui::AnyElement render_setting_field_control(SettingsView& view, const SettingItem& item, ui::Window& window,
                                            ui::App& app);

}  // namespace quorvane::screens::settings
