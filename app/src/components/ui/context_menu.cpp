/*
 * Gives menus the application's colours and spacing, and adds shortcut rows to menu entries. The
 * look is a set of hooks that capture nothing and receive the app when called, so theme and
 * settings are looked up then and not stored. The shortcut functions likewise attach a builder
 * that makes the row later; one keeps a key text, the other a command id whose keys it looks up.
 * Both end in the same row layout and key chip.
 */
#include "quorvane/components/ui/context_menu.hpp"

#include "quorvane/components/ui/kbd.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane/theme/theme.hpp"

namespace quorvane::components::ui {

namespace {

using ::ui::style_refinement;
using ::ui::StyleRefinement;

::ui::Hsla colour(const ::ui::Rgba& c) { return c.to_hsla(); }

}  // namespace

ContextMenuStyle menu_style() {
    ContextMenuStyle style;
    style.panel = [](StyleRefinement s, ::ui::App& app) -> StyleRefinement {
        const theme::Theme& theme = theme::app_theme(app);
        // Each hook extends the refinement it is given and returns it, so properties not set here
        // keep the values they came with.
        return style_refinement(std::move(s))
            .bg(colour(theme.surface_subtle))
            .border(1)
            .border_color(colour(theme.border_strong))
            .rounded(::ui::rems(0.5f));
    };
    style.entry = [](StyleRefinement s, ::ui::App& app) -> StyleRefinement {
        const theme::Theme& theme = theme::app_theme(app);
        auto entry = style_refinement(std::move(s))
                         .text_color(colour(theme.palette.foreground))
                         .rounded(::ui::rems(0.5f))
                         .margin_left(::ui::rems(0.25f))
                         .margin_right(::ui::rems(0.25f));
        // The cursor is set just when the preference is on; otherwise the refinement's own cursor
        // stays as it came.
        if (services::app_settings::current_settings(app).appearance.use_pointer_cursor) {
            entry.cursor_pointer();
        }
        return entry;
    };
    style.entry_hover = [](StyleRefinement s, ::ui::App& app) -> StyleRefinement {
        return style_refinement(std::move(s)).bg(colour(theme::app_theme(app).border));
    };
    // Uses the same colour as the hover hook, so an entry looks alike whether reached by pointer
    // or keyboard. Change the two together.
    style.entry_selected = [](StyleRefinement s, ::ui::App& app) -> StyleRefinement {
        return style_refinement(std::move(s)).bg(colour(theme::app_theme(app).border));
    };
    style.separator = [](StyleRefinement s, ::ui::App& app) -> StyleRefinement {
        return style_refinement(std::move(s))
            .bg(colour(theme::app_theme(app).border_strong))
            .margin_left(::ui::rems(0.5f))
            .margin_right(::ui::rems(0.5f));
    };
    style.label = [](StyleRefinement s, ::ui::App& app) -> StyleRefinement {
        return style_refinement(std::move(s)).text_color(colour(theme::app_theme(app).text_muted));
    };
    style.scrollbar = [](::ui::App& app) -> std::optional<VerticalScrollbarStyle> {
        // The colour passed here is the panel's background from the first hook; if one changes,
        // the other has to follow for the scrollbar to suit its panel.
        return themed_style_on(theme::app_theme(app).surface_subtle, app);
    };
    return style;
}

ContextMenuEntry shortcut_keystroke(ContextMenuEntry entry, std::string label, std::string keystroke) {
    // The texts are moved into the builder because it runs long after this function has returned.
    // The keystroke is stored as written and turned into its display form inside the builder.
    return std::move(entry).child_dyn([label = std::move(label), keystroke = std::move(keystroke)](::ui::App& app) {
        return ::ui::AnyElement(shortcut_row(label, kbd_text(services::keybindings::display_key(keystroke), app)));
    });
}

ContextMenuEntry shortcut_command(ContextMenuEntry entry, std::string label, std::string command_id) {
    // Holds the command's id and not its keys, since keys read here would be fixed at the moment
    // the menu was built.
    return std::move(entry).child_dyn([label = std::move(label), command_id = std::move(command_id)](::ui::App& app) {
        // A command may have several keys, which are formatted into one text for a single chip.
        const std::vector<std::string> keys = services::keybindings::effective_keys_for_command(app, command_id);
        return ::ui::AnyElement(shortcut_row(label, kbd_text(services::keybindings::format_key_list(keys), app)));
    });
}

}  // namespace quorvane::components::ui
