#include "quorvane/components/terminal/fig_autocomplete_overlay.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "quorvane/components/terminal/fig_icons.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/uniform_list.hpp"
#include "ui_framework/window/window.hpp"

namespace quorvane::components::terminal {

namespace {

using terminal_ui::view::TerminalAutocompleteOverlayState;
using terminal_ui::view::TerminalAutocompleteSuggestion;

std::string joined_labels(const std::vector<std::string>& labels) {
    std::string out;
    for (const std::string& label : labels) {
        if (!out.empty()) out += ' ';
        out += label;
    }
    return out;
}

}  // namespace

OverlayLayout overlay_layout(const TerminalAutocompleteOverlayState& state) {
    OverlayLayout layout;
    layout.count = state.suggestions.size();
    layout.selected = layout.count == 0 ? 0 : std::min(state.selected_index, layout.count - 1);
    layout.visible_rows = std::max<std::size_t>(1, std::min(std::max<std::size_t>(state.max_visible_rows, 1),
                                                            layout.count));
    if (layout.count > 0) {
        const TerminalAutocompleteSuggestion& chosen = state.suggestions[layout.selected];
        if (chosen.description) {
            layout.footer = *chosen.description;
        } else if (!chosen.arg_labels.empty()) {
            layout.footer = joined_labels(chosen.arg_labels);
        }
    }
    layout.footer_height = layout.footer ? kOverlayFooterHeight : 0;

    const float grid_left = state.grid_origin.x;
    const float grid_top = state.grid_origin.y;
    const float grid_bottom = grid_top + state.grid_size.height;
    layout.width = state.grid_size.width >= kOverlayMaxWidth ? kOverlayMaxWidth : state.grid_size.width;
    const float right_limit = grid_left + state.grid_size.width - layout.width;
    layout.x = right_limit < grid_left ? grid_left : std::clamp(state.anchor.x, grid_left, right_limit);

    layout.list_reserve = static_cast<float>(layout.visible_rows) * kOverlayRowHeight + 8;
    const float needed = layout.list_reserve + layout.footer_height;
    const float room_below = std::max(0.0f, grid_bottom - state.anchor.y);
    const float cursor_row_top = state.anchor.y - state.cell_size.height;
    const float room_above = std::max(0.0f, cursor_row_top - grid_top);
    float available = room_below;
    if (room_below < needed && room_above > room_below) {
        layout.above = true;
        available = room_above;
    }
    layout.list_height = std::clamp(available - layout.footer_height, 0.0f, layout.list_reserve);
    const float total = layout.list_height + layout.footer_height;
    float y = layout.above ? cursor_row_top - total : state.anchor.y;
    const float bottom_limit = grid_bottom - total;
    layout.y = bottom_limit < grid_top ? grid_top : std::clamp(y, grid_top, bottom_limit);
    return layout;
}

}  // namespace quorvane::components::terminal
