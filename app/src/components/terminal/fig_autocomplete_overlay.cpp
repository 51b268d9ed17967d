/*
 * Places and draws the suggestion panel at the terminal's cursor. `overlay_layout` turns the state
 * into plain numbers without needing the window or the app, and `fig_autocomplete_overlay` builds
 * the elements from them: a virtual list with rows from `overlay_row`, a scrollbar over it and an
 * optional footer. The suggestions are moved out of the state partway through, so the layout and
 * the reveal key have to be worked out before that.
 */
#include "quorvane/components/terminal/fig_autocomplete_overlay.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "quorvane/components/terminal/fig_icons.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/uniform_list.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/vertical_scrollbar/edge_fade.hpp"
#include "ui_primitives/vertical_scrollbar/vertical_scrollbar.hpp"
#include "ui_primitives/vertical_scrollbar/wrappers.hpp"

namespace quorvane::components::terminal {

namespace {

using terminal_ui::view::TerminalAutocompleteOverlayState;
using terminal_ui::view::TerminalAutocompleteSuggestion;

// The space depends on what `out` already holds, not on the position: an empty label followed by
// "a" gives just "a".
std::string joined_labels(const std::vector<std::string>& labels) {
    std::string out;
    for (const std::string& label : labels) {
        if (!out.empty()) out += ' ';
        out += label;
    }
    return out;
}

}  // namespace

// Goes from counts to sizes to position, as each step needs the one before: the footer depends on
// the selection, the side on the space needed, and y on the final height. `anchor.y` is taken as
// the bottom edge of the cursor's row.
OverlayLayout overlay_layout(const TerminalAutocompleteOverlayState& state) {
    OverlayLayout layout;
    layout.count = state.suggestions.size();
    // An index past the end falls back to the last row: 9 among 4 gives 3. An empty list is
    // handled apart because count - 1 would wrap.
    layout.selected = layout.count == 0 ? 0 : std::min(state.selected_index, layout.count - 1);
    // A limit of 8 with 3 suggestions gives 3 rows; a limit of 0 or an empty list still gives 1.
    layout.visible_rows =
        std::max<std::size_t>(1, std::min(std::max<std::size_t>(state.max_visible_rows, 1), layout.count));
    if (layout.count > 0) {
        const TerminalAutocompleteSuggestion& chosen = state.suggestions[layout.selected];
        // A description that is present wins over the labels; with neither, the footer stays unset
        // and takes no height.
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
    // `std::clamp` needs a lower bound that is not above the upper one, so a right limit left of
    // the grid is caught first. In a grid narrower than the maximum width, the panel fills the
    // grid and starts at its left edge.
    layout.x = right_limit < grid_left ? grid_left : std::clamp(state.anchor.x, grid_left, right_limit);

    layout.list_reserve = static_cast<float>(layout.visible_rows) * kOverlayRowHeight + 8;
    const float needed = layout.list_reserve + layout.footer_height;
    const float room_below = std::max(0.0f, grid_bottom - state.anchor.y);
    const float cursor_row_top = state.anchor.y - state.cell_size.height;
    const float room_above = std::max(0.0f, cursor_row_top - grid_top);
    float available = room_below;
    // The panel flips only when it does not fit below and there is more room above. If 200 is
    // needed, 120 below and 150 above choose above; 120 below and 90 above stay below with a
    // shorter list.
    if (room_below < needed && room_above > room_below) {
        layout.above = true;
        available = room_above;
    }
    // Only the list gives way, the footer keeps its height: with 120 available and a footer of 20,
    // the list gets at most 100, and with less room than the footer needs it gets 0.
    layout.list_height = std::clamp(available - layout.footer_height, 0.0f, layout.list_reserve);
    const float total = layout.list_height + layout.footer_height;
    // Above, the panel's bottom edge is put on the top of the cursor's row. The limits then hold
    // it inside the grid, and a panel taller than the grid starts at the grid's top.
    float y = layout.above ? cursor_row_top - total : state.anchor.y;
    const float bottom_limit = grid_bottom - total;
    layout.y = bottom_limit < grid_top ? grid_top : std::clamp(y, grid_top, bottom_limit);
    return layout;
}

namespace {

namespace scrollbar = ui_primitives::vertical_scrollbar;
namespace kit = quorvane::components::ui;

// The colours a row needs, computed once per draw.
struct RowColours {
    ::ui::Hsla text;
    ::ui::Hsla muted;
    ::ui::Hsla selected;
};

::ui::AnyElement overlay_row(const TerminalAutocompleteSuggestion& suggestion, std::size_t index, std::size_t start,
                             std::size_t end, const OverlayLayout& layout, const RowColours& colours,
                             const theme::Theme& theme) {
    const KindGlyph kind = kind_glyph(suggestion, theme);
    ::ui::Div row = ::ui::div();
    row.flex()
        .flex_row()
        .items_center()
        .gap(::ui::rems(0.5f))
        .h(::ui::px(kOverlayRowHeight))
        .w_full()
        .overflow_hidden()
        .padding_x(::ui::rems(0.5f))
        .text_color(colours.text)
        .child(fig_icon_element(resolve_fig_icon(suggestion, kind.tint), kind));
    if (index == layout.selected) {
        row.bg(colours.selected);
        // `start` and `end` bound the rows being built, so the outermost of those are rounded.
        // With a footer, the last row is not the panel's bottom edge and stays square.
        if (index == start) row.rounded_top(::ui::rems(0.5f));
        if (index + 1 == end && !layout.footer) row.rounded_bottom(::ui::rems(0.5f));
    }
    ::ui::Div name = ::ui::div();
    name.flex_none()
        .truncate()
        .font_weight(::ui::FontWeight::medium())
        .text_size(::ui::rems(0.875f))
        .child(::ui::text(suggestion.name));
    ::ui::Div group = ::ui::div();
    // The zero minimum width lets the group shrink below its content; the row's hidden overflow
    // then cuts from the right, where the labels are.
    group.flex().flex_row().items_baseline().gap(::ui::rems(0.5f)).min_w(::ui::px(0)).child(std::move(name));
    if (!suggestion.arg_labels.empty()) {
        group.child(::ui::div()
                        .text_size(::ui::rems(0.875f))
                        .text_color(colours.muted)
                        .whitespace_nowrap()
                        .child(::ui::text(joined_labels(suggestion.arg_labels))));
    }
    row.child(std::move(group));
    return ::ui::AnyElement(std::move(row));
}

}  // namespace

::ui::AnyElement fig_autocomplete_overlay(TerminalAutocompleteOverlayState state, ::ui::Window& window,
                                          ::ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    const OverlayLayout layout = overlay_layout(state);

    // The list's scroll position and the selection last revealed, kept under the view while the panel is drawn.
    ::ui::ScrollHandle handle = window.with_element_state<::ui::ScrollHandle>(
        "terminal-fig-autocomplete-uniform-list-scroll", [](std::optional<::ui::ScrollHandle> kept) {
            ::ui::ScrollHandle h = kept ? std::move(*kept) : ::ui::ScrollHandle();
            return std::pair<::ui::ScrollHandle, ::ui::ScrollHandle>(h, h);
        });
    // The outer optional is empty on the first draw, the inner one after a draw without
    // suggestions; in both cases a selection is revealed. An unchanged key does not scroll, so a
    // list the user has wheeled away stays put across redraws, while going from 10 to 4
    // suggestions changes the count and reveals the selection again.
    window.with_element_state<std::optional<RevealKey>>(
        "terminal-fig-autocomplete-reveal-key", [&](std::optional<std::optional<RevealKey>> kept) {
            std::optional<RevealKey> key;
            if (layout.selected < layout.count) {
                key = RevealKey{layout.selected, layout.count, state.suggestions[layout.selected].name};
                if (!kept || *kept != key) handle.scroll_to_item(layout.selected);
            }
            return std::pair<int, std::optional<RevealKey>>(0, std::move(key));
        });

    const ::ui::Rgba panel_background = theme.surface_subtle;
    const RowColours colours{
        theme.palette.foreground.to_hsla(), theme.text_muted.to_hsla(),
        ::ui::Rgba{theme.palette.blue.r, theme.palette.blue.g, theme.palette.blue.b, 0.25f}.to_hsla()};
    const scrollbar::VerticalScrollbarStyle style = kit::themed_style_on(panel_background, app);
    // One cell per draw is shared by the metrics updater, the scrollbar and the edge fades.
    const scrollbar::VerticalScrollbarMetricsCell metrics = scrollbar::make_metrics_cell();

    // Shared storage lets the list's closure hold a pointer instead of a copy of the vector.
    // `state.suggestions` must not be read after this.
    auto suggestions =
        std::make_shared<const std::vector<TerminalAutocompleteSuggestion>>(std::move(state.suggestions));
    auto list =
        ::ui::uniform_list(
            "terminal-fig-autocomplete-list", layout.count,
            [suggestions, layout, colours, &theme](std::size_t start, std::size_t end, ::ui::Window&, ::ui::App&) {
                std::vector<::ui::AnyElement> rows;
                for (std::size_t i = start; i < end && i < suggestions->size(); ++i) {
                    rows.push_back(overlay_row((*suggestions)[i], i, start, end, layout, colours, theme));
                }
                return rows;
            })
            .track_scroll(handle)
            .w_full()
            // A virtual list has no height of its own: its rows', up to the list height.
            .h(::ui::px(std::min(static_cast<float>(layout.count) * kOverlayRowHeight, layout.list_height)));

    ::ui::Div list_area = ::ui::div();
    list_area.relative()
        .w_full()
        .overflow_hidden()
        .child(::ui::div()
                   .w_full()
                   .overflow_hidden()
                   // The wheel scrolls the list and stops here: the terminal underneath never scrolls with it.
                   .on_scroll_wheel(
                       [](const ::ui::ScrollWheelEvent&, ::ui::Window& w, ::ui::App&) { w.stop_propagation(); })
                   .child(std::move(list)))
        .child(scrollbar::vertical_metrics_updater(metrics, handle))
        .child(::ui::div()
                   .absolute()
                   .top(::ui::px(0))
                   .right(::ui::px(0))
                   .bottom(::ui::px(0))
                   .w(::ui::px(style.strip_width()))
                   .child(scrollbar::VerticalScrollbar::for_scroll_handle("terminal-fig-autocomplete-scrollbar", handle)
                              .metrics(metrics)
                              .style(style)));
    list_area = scrollbar::attach_edge_fades(std::move(list_area), style, metrics);

    const auto& settings = services::app_settings::current_settings(app);
    ::ui::Div panel = ::ui::div();
    panel.absolute()
        .flex()
        .flex_col()
        .left(::ui::px(layout.x))
        .top(::ui::px(layout.y))
        .w(::ui::px(layout.width))
        .overflow_hidden()
        .rounded(::ui::rems(0.5f))
        .border(1)
        .border_color(theme.border_strong.to_hsla())
        .bg(panel_background.to_hsla())
        .text_color(theme.palette.foreground.to_hsla())
        .font_family(settings.terminal.font_family)
        .shadow_md()
        .child(std::move(list_area));
    // The panel has no set height, so it is as tall as its list and this footer. The footer text
    // stays on one line and is cut when too long, because the layout counted on a fixed
    // `kOverlayFooterHeight`.
    if (layout.footer) {
        ::ui::Rgba footer_background = theme.border;
        footer_background.a = 0.55f;
        panel.child(::ui::div()
                        .border_top(1)
                        .border_color(theme.border_strong.to_hsla())
                        .bg(footer_background.to_hsla())
                        .padding_y(::ui::rems(0.25f))
                        .padding_x(::ui::rems(0.5f))
                        .text_size(::ui::rems(0.875f))
                        .text_color(theme.text_muted.to_hsla())
                        .whitespace_nowrap()
                        .overflow_hidden()
                        .child(::ui::text(*layout.footer)));
    }
    return ::ui::AnyElement(std::move(panel));
}

}  // namespace quorvane::components::terminal
