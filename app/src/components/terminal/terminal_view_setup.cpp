/*
 * Equips a terminal view with the application's look and with callbacks that follow the
 * preferences. Both functions store callbacks that take the App when they are called, so a theme
 * or preference change reaches open terminals without installing anything again. The two set
 * different properties of the view, and a complete view needs both.
 */
#include "quorvane/components/terminal/terminal_view_setup.hpp"

#include <memory>

#include "quorvane/components/terminal/context_menu.hpp"
#include "quorvane/components/terminal/fig_autocomplete_overlay.hpp"
#include "quorvane/components/terminal/find_overlay.hpp"
#include "quorvane/components/terminal/terminal_settings.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/theme/theme.hpp"
#include "terminal_ui/text/unicode_text.hpp"

namespace quorvane::components::terminal {

namespace {

namespace view = terminal_ui::view;
namespace kit = quorvane::components::ui;
using services::app_settings::current_settings;

}  // namespace

// Takes the view by value and hands it back, so callers move theirs in and assign the result. The
// callbacks capture nothing, which lets the view move afterwards; one that captured `terminal` by
// reference would dangle once this returns.
view::TerminalView terminal_view(::ui::App&, view::TerminalView terminal) {
    terminal.set_palette_provider([](::ui::App& app) { return theme_palette(app); });
    terminal.set_find_overlay_renderer(
        [](const view::TerminalFindOverlayState& state, ::ui::Window& window,
           ::ui::App& app) -> std::optional<::ui::AnyElement> { return terminal_find_overlay(state, window, app); });
    terminal.set_autocomplete_overlay_renderer(
        [](const view::TerminalAutocompleteOverlayState& state, ::ui::Window& window, ::ui::App& app) {
            return fig_autocomplete_overlay(state, window, app);
        });
    terminal.set_scrollbar_style_provider([](::ui::App& app) { return kit::themed_style(app); });
    terminal.config_mut().selection_corner_radius_provider =
        std::make_shared<const std::function<float(::ui::App&)>>([](::ui::App& app) {
            // A radius of 0 gives square corners, so switching the preference off needs no
            // separate drawing path.
            return current_settings(app).appearance.use_rounded_selection ? kRoundedSelectionRadius : 0.0f;
        });
    // A plain value, unlike the callbacks above: it is fixed when the view is set up.
    terminal.config_mut().padding = kTerminalGridInsets;
    return terminal;
}

void install_preference_providers(view::TerminalView& terminal) {
    terminal.set_font_provider(
        [](::ui::App& app) { return view::terminal_font_with_fallbacks(current_settings(app).terminal.font_family); });
    terminal.set_font_size_provider(
        [](::ui::App& app) { return view::FontSize::pixels(current_settings(app).terminal.font_size); });
    terminal.set_bold_is_bright_provider(
        [](::ui::App& app) { return current_settings(app).terminal.draw_bold_text_with_bright_colors; });
    terminal.set_visual_bell_provider([](::ui::App& app) { return current_settings(app).terminal.visual_bell; });
    terminal.set_bell_urgency_provider([](::ui::App& app) { return current_settings(app).terminal.bell_urgency; });
    // The same preference is decoded the same way in terminal_runtime_config, which supplies the
    // value a terminal starts with; change both together, or the view and the runtime will
    // disagree on where a word ends.
    terminal.set_word_characters_provider(
        [](::ui::App& app) { return terminal_ui::text::decode_utf8(current_settings(app).terminal.word_characters); });
    terminal.config_mut().context_menu_builder =
        std::make_shared<const view::TerminalContextMenuBuilder>(terminal_context_menu_builder());
}

}  // namespace quorvane::components::terminal
