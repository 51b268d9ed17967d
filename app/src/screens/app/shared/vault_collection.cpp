/*
 * Builds the common look of a vault list page from pieces the page hands over. The page prepares
 * its search input, sort state and action buttons with the helpers here, then moves them inside a
 * VaultCollection into render_vault_collection, which consumes them and returns one element.
 * Search row and toolbar keep their height, and the body takes what is left. The body shows the
 * empty panel, content that scrolls by itself, or content wrapped in a scroll container, tested in
 * that order.
 */
#include "quorvane/screens/app/shared/vault_collection.hpp"

#include <string>
#include <utility>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/context_menu.hpp"
#include "quorvane/components/ui/empty.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/components/ui/select.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::app::shared {

namespace kit = quorvane::components::ui;
using ui_primitives::icon::Icon;
using ui_primitives::select::SelectItem;

SortSelectState sort_select_state(SortMode mode, SortSelectState::ChangeListener on_change) {
    SortSelectState state;
    state.child(ui_primitives::select::SelectChild<SortMode>::label(std::string(kSortSelectLabel)));
    for (const SortModeOption& option : kSortModeOptions) {
        const std::string label(option.label);
        // The row is built by a callback rather than once, so its icon colour is looked up from
        // the theme each time the callback runs. The label is captured as an owned string because
        // the callback outlives this loop. The separate label below gives the select the same text
        // without drawing the row.
        state.child(SelectItem<SortMode>()
                        .child_dyn([icon = option.icon, label](::ui::App& app) {
                            return ::ui::div()
                                .flex()
                                .items_center()
                                .gap(::ui::rems(0.5f))
                                .child(::ui::AnyElement(Icon::named(icon)
                                                            .size(::ui::rems(1))
                                                            .text_color(theme::app_theme(app).text_muted.to_hsla())))
                                .child(::ui::text(label));
                        })
                        .label(label)
                        .value(option.mode));
    }
    // The mode is set directly on the state, before the listener is attached, so presetting it
    // does not run on_change.
    state.selected = mode;
    state.on_change = std::move(on_change);
    return state;
}

ui_primitives::input::SingleLineInput collection_search_input(::ui::Context<ui_primitives::input::SingleLineInput>& cx,
                                                              std::string placeholder) {
    // The magnifier starts 0.625 rem from the left and is 1 rem wide, so it ends at 1.625 rem. The
    // 2 rem of padding leaves 0.375 rem between it and the text; a change to one of these numbers
    // has to be weighed against the others.
    ui_primitives::input::SingleLineInput input = kit::input(cx);
    // The magnifier sits over the first 2 rem.
    input.core.style = ::ui::style_refinement(std::move(input.core.style)).padding_left(::ui::rems(2));
    input.set_placeholder(std::move(placeholder), cx);
    return input;
}

ui_primitives::button::Button collection_action(const char* id, std::string_view icon, std::string_view label) {
    using ui_primitives::button::Button;
    Button button = kit::ButtonExt::btn_variant(kit::button_cursor_style(Button::keyed(::ui::ElementId(id))),
                                                kit::ButtonVariant::Primary);
    // The 2 rem height matches the search field, where the magnifier has 0.5 rem above it and is 1
    // rem tall, leaving 0.5 rem below. Shrinking is turned off so that a narrow toolbar wraps its
    // buttons instead of squeezing their labels.
    button.h(::ui::rems(2))
        .padding_x(::ui::rems(0.75f))
        .flex()
        .items_center()
        .gap(::ui::rems(0.5f))
        .flex_shrink_0()
        .child(::ui::AnyElement(Icon::named(icon).size(::ui::rems(1))))
        .child(::ui::AnyElement(::ui::text(std::string(label))));
    return button;
}

::ui::AnyElement vault_conflict_icon() {
    return ::ui::AnyElement(std::move(
        Icon::named("alert-triangle")
            .w(::ui::rems(0.875f))
            .h(::ui::rems(0.875f))
            .flex_shrink_0()
            .style_fn([](::ui::StyleRefinement s, ::ui::App& app) {
                // The yellow comes from the app passed to this callback, so the function needs no
                // theme argument and the mark takes the theme in force when it is styled.
                return ::ui::StyleRefinement(
                    ::ui::style_refinement(std::move(s)).text_color(theme::app_theme(app).palette.yellow.to_hsla()));
            })));
}

::ui::AnyElement render_vault_collection(VaultCollection collection, ::ui::Window& window, ::ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    // Copied as a value, so the colour callbacks of the trigger below can keep it without holding
    // a reference to the theme.
    const ::ui::Hsla muted = theme.text_muted.to_hsla();

    // The search field across the page, the magnifier drawn over its left padding (after it, so on top).
    auto search = ::ui::div()
                      .id(kCollectionSearchId)
                      .relative()
                      .w_full()
                      .flex_shrink_0()
                      .margin_bottom(::ui::rems(0.5f))
                      .child(std::move(collection.search))
                      .child(::ui::AnyElement(std::move(Icon::named("magnifier")
                                                            .size(::ui::rems(1))
                                                            .absolute()
                                                            .top(::ui::rems(0.5f))
                                                            .left(::ui::rems(0.625f))
                                                            .text_color(muted))));

    // The sort trigger is compact and quiet: muted text, no visible border, a background only under the pointer,
    // as wide as what it shows, pushed to the row's right end.
    auto trigger = kit::select(std::move(collection.sort)).id(kCollectionSortId);
    trigger.chevron_color([muted](::ui::App&) { return muted; });
    trigger.placeholder_color([muted](::ui::App&) { return muted; });
    trigger.menu_style(kit::menu_style());
    // The border keeps its 1 px of width and is only made transparent. The automatic left margin
    // takes up the free space of the row, which is what pushes the trigger to the right end.
    trigger.text_size(::ui::rems(0.875f))
        .text_color(muted)
        .h(::ui::rems(1.5f))
        .padding_x(::ui::rems(0.5f))
        .gap(::ui::rems(0.25f))
        .rounded(::ui::rems(0.375f))
        .border(1)
        .border_color(::ui::Hsla{0, 0, 0, 0})
        .flex_shrink_0()
        .margin_left(::ui::auto_length());
    // The hand cursor is a user setting; when it is off, the trigger's cursor is left as the
    // select set it.
    if (services::app_settings::current_settings(app).appearance.use_pointer_cursor) {
        trigger.cursor(::ui::Cursor::pointing_hand);
    }
    trigger.hover(::ui::style_refinement().bg(theme.hover.to_hsla()));

    // The page's own buttons on the left; a row too narrow for all of it wraps rather than overlap.
    auto toolbar = ::ui::div()
                       .id(kCollectionToolbarId)
                       .flex()
                       .flex_row()
                       .flex_wrap()
                       .items_center()
                       .gap(::ui::rems(0.5f))
                       .w_full()
                       .flex_shrink_0()
                       .margin_bottom(::ui::rems(0.5f));
    // The actions go in first and keep their order. The trigger must be the last child, since its
    // automatic margin would otherwise push later buttons to the right as well.
    for (::ui::AnyElement& action : collection.actions) toolbar.child(std::move(action));
    toolbar.child(::ui::AnyElement(std::move(trigger)));

    // A flex item does not shrink below its content by default. The zero minimum height lets the
    // body stay within the page, so a long list scrolls inside it instead of stretching the
    // column.
    auto body = ::ui::div().flex().flex_col().flex_1().min_h(::ui::px(0)).w_full();
    // no_rows decides alone: when it is set, content is dropped undrawn even if the page supplied
    // some.
    if (collection.no_rows) {
        const CollectionState& shown = chosen_collection_state(collection.empty_state, collection.search_state,
                                                               collection.override_state, collection.has_query);
        kit::Empty empty;
        // The icon is optional; a state without one shows just its title and description.
        if (!shown.icon.empty()) empty.icon(shown.icon);
        body.child(::ui::AnyElement(
            ::ui::div()
                .id(kCollectionEmptyId)
                .flex()
                .flex_1()
                .child(::ui::AnyElement(std::move(empty).title(shown.title).description(shown.description)))));
    } else if (collection.content_scrolls_itself) {
        // This content gets the body's bounded height directly. Another scroll container around it
        // would nest two scrolling areas.
        body.child(std::move(collection.content));
    } else {
        // Plain content needs a container with a bounded height of its own, hence the same flex
        // and zero minimum as on the body.
        body.child(::ui::AnyElement(kit::ThemedScrollbarExt::overflow_y_scrollbar(
            ::ui::div().id("vault-collection-scroll").flex_1().min_h(::ui::px(0)).child(std::move(collection.content)),
            window, app)));
    }

    return ::ui::AnyElement(::ui::div()
                                .id(kCollectionId)
                                .flex()
                                .flex_col()
                                .size_full()
                                .min_h(::ui::px(0))
                                .text_color(theme.palette.foreground.to_hsla())
                                .child(::ui::AnyElement(std::move(search)))
                                .child(::ui::AnyElement(std::move(toolbar)))
                                .child(::ui::AnyElement(std::move(body))));
}

}  // namespace quorvane::screens::app::shared
