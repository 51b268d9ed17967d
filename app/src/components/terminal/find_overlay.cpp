/*
 * Builds the find bar anew from the terminal view's state on each call, while the text input and
 * the last seen focus revision persist in the window's keyed state. terminal_find_overlay fetches
 * those two, brings the input in line with the state (style, query, focus, callbacks), then lays
 * out the input, toggles, counter and buttons. Edits and toggles return through the state's
 * callbacks; moving between matches and closing are dispatched as actions on the window.
 */
#include "quorvane/components/terminal/find_overlay.hpp"

#include <fmt/format.h>

#include <memory>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/icon/icon.hpp"
#include "ui_primitives/input/single_line_input.hpp"

namespace quorvane::components::terminal {

// The application kit's namespace is `quorvane::components::ui`, which would hide the framework's `ui` here.
namespace ui = ::ui;
namespace kit = quorvane::components::ui;

namespace {

namespace view = terminal_ui::view;
using ui_primitives::button::Button;
using ui_primitives::icon::Icon;
using ui_primitives::input::SingleLineInput;

constexpr float kBarTop = 10;
constexpr float kBarRight = 12;
constexpr float kBarWidth = 400;
// Room at the input's right end for the two toggles drawn over it.
constexpr float kInputRightPaddingRem = 4;

::ui::Hsla hsla(::ui::Rgba color) { return color.to_hsla(); }

// What bar_button needs for one button. It is filled by position at the call sites, so reordering
// the fields changes their meaning there.
struct BarButton {
    const char* id;
    const char* icon;
    // Null means no tooltip, as for the close button.
    const char* tooltip = nullptr;
    bool enabled = true;
    bool highlighted = false;
    // Must hold a callable: bar_button invokes it without a test, and calling an empty
    // std::function throws. Callbacks that may be empty are therefore wrapped by the caller.
    std::function<void(::ui::Window&, ::ui::App&)> click;
};

::ui::StyleRefinement toggled_on(::ui::StyleRefinement style, ::ui::App& app) {
    // Reads the theme when the style is applied, so the highlight needs no colour captured in the
    // button.
    return ::ui::style_refinement(std::move(style)).bg(hsla(theme::app_theme(app).border_strong));
}

// The bar's buttons: the kit's icon-button look, its cursor rule and its delayed tooltip.
::ui::AnyElement bar_button(BarButton def) {
    Button button = kit::button_cursor_style(
        kit::ButtonExt::btn_variant(Button::keyed(::ui::ElementId(def.id)), kit::ButtonVariant::Ghost));
    if (def.tooltip) button = kit::ButtonExt::with_tooltip(std::move(button), def.tooltip);
    button.padding(::ui::rems(0.125f)).rounded(::ui::rems(0.5f));
    if (def.highlighted) button.style_fn(&toggled_on);
    // Opacity changes only the look; the disabled() call below is what turns the button off.
    if (!def.enabled) button.opacity(0.4f);
    // The terminal beneath must neither take the focus nor start a selection from a press on the bar.
    button.base().on_mouse_down(::ui::MouseButton::left,
                                [](const ::ui::MouseDownEvent&, ::ui::Window& w, ::ui::App&) { w.stop_propagation(); });
    return ::ui::AnyElement(
        std::move(button)
            .disabled(!def.enabled)
            .on_click(
                [click = std::move(def.click)](const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& a) { click(w, a); })
            .child(::ui::AnyElement(Icon::named(def.icon).w(::ui::rems(0.875f)).h(::ui::rems(0.875f)))));
}

::ui::Entity<SingleLineInput> find_input(::ui::Window& window, ::ui::App& app) {
    // The closure runs only when no input is stored under this id yet, so later frames get the
    // same entity with its text, selection and focus. Its colours are given as functions that look
    // the theme up when called; plain values would stay those of the theme at creation.
    return window.use_keyed_state<SingleLineInput>(::ui::ElementId(kFindInputId), app, [](::ui::App& a) {
        SingleLineInput input(a);
        input.core.placeholder = std::string(kFindPlaceholder);
        input.core.placeholder_color = [](::ui::App& app) { return hsla(theme::app_theme(app).text_muted); };
        input.core.selection_color = [](::ui::App& app) {
            return hsla(theme::app_theme(app).palette.selection_background);
        };
        input.core.cursor_color = [](::ui::App& app) { return hsla(theme::app_theme(app).palette.cursor); };
        return input;
    });
}

// Set at every frame, so that a theme chosen while the bar is open reaches the input too.
::ui::StyleRefinement find_input_style(const theme::Theme& theme) {
    // The right padding keeps typed text clear of the toggles. By the sizes set in this code they
    // take 0.5 rem of offset, two buttons of 1.125 rem (a 0.875 icon and 0.125 padding on each
    // side) and a 0.25 gap, 3 rem in all, so 4 leaves 1 rem spare.
    return ::ui::style_refinement()
        .w_full()
        .h(::ui::rems(1.75f))
        .padding_left(::ui::rems(0.5f))
        .padding_right(::ui::rems(kInputRightPaddingRem))
        .rounded(::ui::rems(0.375f))
        .border(1)
        .border_color(hsla(theme.border))
        .bg(hsla(theme.palette.background))
        .text_size(::ui::rems(0.875f))
        .text_color(hsla(theme.palette.foreground));
}

// Returns a counter that outlives the frame. The stored state and the returned value are two
// pointers to the same number, so a write through the returned one is seen on the next frame
// without storing it again.
std::shared_ptr<std::uint64_t> revision_cell(::ui::Window& window) {
    return window.with_element_state<std::shared_ptr<std::uint64_t>>(
        ::ui::ElementId(kFindInputRevisionId), [](std::optional<std::shared_ptr<std::uint64_t>> existing) {
            // A new cell starts at 0, so the first frame of a bar asks for focus whenever the
            // view's revision is not 0.
            auto cell = existing ? std::move(*existing) : std::make_shared<std::uint64_t>(0);
            return std::pair(cell, cell);
        });
}

}  // namespace

std::string find_counter_text(const view::TerminalFindOverlayState& state) {
    return fmt::format("{}/{}", state.current_match_number, state.match_count);
}

::ui::AnyElement terminal_find_overlay(const view::TerminalFindOverlayState& state, ::ui::Window& window,
                                       ::ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    const std::string counter = find_counter_text(state);

    ::ui::Entity<SingleLineInput> input = find_input(window, app);
    std::shared_ptr<std::uint64_t> seen_revision = revision_cell(window);
    bool take_focus = false;
    // Focus is taken once per revision. When the view goes from 1 to 2, the first frame finds 1,
    // stores 2 and asks for focus; the next finds 2 and leaves the focus wherever the user has put
    // it since. Without the store, every frame would pull it back.
    if (*seen_revision != state.focus_revision) {
        *seen_revision = state.focus_revision;
        take_focus = true;
    }

    input.update(app, [&](SingleLineInput& field, ::ui::Context<SingleLineInput>& cx) {
        field.core.style = find_input_style(theme);
        // The text is replaced only when it differs from the view's query, so ordinary frames
        // leave the field's content alone. This has to come before the selection below, which is
        // measured from the content's length.
        if (field.core.content.view() != state.query) field.set_content_silent(state.query, cx);
        if (take_focus) {
            // The applied mark is cleared along with the request, since the input is kept between
            // frames and may have used up its autofocus already.
            field.core.autofocus = true;
            field.core.autofocus_applied = false;
            // Reopened, the bar offers its last query selected: typing replaces it, Enter searches it again.
            field.core.selected_range = {0, field.core.content.view().size()};
            field.core.selection_reversed = false;
            cx.notify();
        }
        // Re-installed every frame so that edits always reach this frame's callbacks.
        field.core.on_change = [on_change = state.on_query_change](const ui_primitives::input::SharedText& text,
                                                                   ::ui::Window& w, ::ui::App& a) {
            // The callback is copied into the closure because `state` is only borrowed for this
            // call, while the input keeps the closure. It may be empty, hence the test.
            if (on_change) on_change(text.str(), w, a);
        };
        // The submit callback receives only the text, so Shift is read from the window to choose
        // the direction.
        field.core.on_submit = [](const ui_primitives::input::SharedText&, ::ui::Window& w, ::ui::App&) {
            if (w.modifiers().shift)
                w.dispatch_action(view::FindPrevious{});
            else
                w.dispatch_action(view::FindNext{});
        };
        // Gives the view a weak handle to the input's focus, which does not keep it alive once the
        // bar is gone. The slot is optional.
        if (state.input_focus) *state.input_focus = field.core.focus_handle.downgrade();
    });

    // Depends on the count, not on a current match: at "0/17" both arrows work, at "0/0" both are
    // dimmed and disabled.
    const bool has_matches = state.match_count > 0;
    // Positioned absolutely against the relative box that holds the input, and added after the
    // input so that the toggles lie over its right end.
    auto toggles =
        ::ui::div()
            .absolute()
            .top(::ui::rems(0.25f))
            .right(::ui::rems(0.5f))
            .flex_row()
            .items_center()
            .gap(::ui::rems(0.25f))
            .child(bar_button({kFindCaseSensitiveId, "text-size", "Case insensitive search", true, state.case_sensitive,
                               [f = state.on_toggle_case_sensitive](::ui::Window& w, ::ui::App& a) {
                                   // The view may leave this callback empty; the click then does
                                   // nothing.
                                   if (f) f(w, a);
                               }}))
            .child(bar_button({kFindWholeWordId, "string-contains", "Whole word search", true, state.whole_word,
                               [f = state.on_toggle_whole_word](::ui::Window& w, ::ui::App& a) {
                                   if (f) f(w, a);
                               }}));

    // Makes a click handler from an action. The handler holds its own copy of the action, so it
    // stays valid after this function returns.
    auto dispatch = [](auto action) { return [action](::ui::Window& w, ::ui::App&) { w.dispatch_action(action); }; };

    return ::ui::AnyElement(
        ::ui::div()
            .id(::ui::ElementId("terminal-find-bar"))
            .absolute()
            .top(::ui::px(kBarTop))
            .right(::ui::px(kBarRight))
            .w(::ui::px(kBarWidth))
            .flex_row()
            .items_center()
            .padding(::ui::rems(0.25f))
            .rounded(::ui::rems(0.5f))
            .border(1)
            .border_color(hsla(theme.border))
            .bg(hsla(theme.surface))
            .shadow_md()
            .text_color(hsla(theme.palette.foreground))
            // The input submits on Enter alone; Shift+Enter, which would go to the shell otherwise, goes back a match.
            .on_key_down([](const ::ui::KeyDownEvent& event, ::ui::Window& w, ::ui::App&) {
                // The comparison covers all modifiers at once, so Shift+Enter with a further
                // modifier held does not match and travels on.
                if (event.key == "enter" && event.modifiers == ::ui::Modifiers{false, false, true, false, false}) {
                    w.dispatch_action(view::FindPrevious{});
                    // Stops the key here once it is handled, so that it does not reach the
                    // elements around the bar as well.
                    w.stop_propagation();
                }
            })
            .child(
                ::ui::div().relative().flex_1().min_w(::ui::px(0)).child(::ui::view(input)).child(std::move(toggles)))
            .child(::ui::div()
                       .id(::ui::ElementId(kFindCounterId))
                       .padding_x(::ui::rems(0.5f))
                       .flex_shrink_0()
                       .text_size(::ui::rems(0.75f))
                       .text_color(hsla(theme.text_muted))
                       .font_features({::ui::FontFeature{"tnum", 1}})
                       .whitespace_nowrap()
                       .child(::ui::text(counter)))
            .child(bar_button(
                {kFindPreviousId, "chevron-up", "Previous match", has_matches, false, dispatch(view::FindPrevious{})}))
            .child(
                bar_button({kFindNextId, "chevron-down", "Next match", has_matches, false, dispatch(view::FindNext{})}))
            .child(bar_button({kFindCloseId, "xmark", nullptr, true, false, dispatch(view::CloseFind{})})));
}

}  // namespace quorvane::components::terminal
