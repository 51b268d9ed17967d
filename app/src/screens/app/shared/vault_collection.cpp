#include "quorvane/screens/app/shared/vault_collection.hpp"

#include <string>
#include <utility>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/empty.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/components/ui/select.hpp"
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
    for (const SortModeOption& option : kSortModeOptions) {
        const std::string label(option.label);
        state.child(SelectItem<SortMode>()
                        .child_dyn([icon = option.icon, label](::ui::App&) {
                            return ::ui::div()
                                .flex()
                                .items_center()
                                .gap(::ui::rems(0.5f))
                                .child(::ui::AnyElement(Icon::named(icon).size(::ui::rems(1))))
                                .child(::ui::text(label));
                        })
                        .label(label)
                        .value(option.mode));
    }
    state.selected = mode;
    state.on_change = std::move(on_change);
    return state;
}

ui_primitives::button::Button collection_action(const char* id, std::string_view icon, std::string_view label) {
    using ui_primitives::button::Button;
    Button button = kit::ButtonExt::btn_variant(kit::button_cursor_style(Button::keyed(::ui::ElementId(id))),
                                                kit::ButtonVariant::Primary);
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
                return ::ui::StyleRefinement(
                    ::ui::style_refinement(std::move(s)).text_color(theme::app_theme(app).palette.yellow.to_hsla()));
            })));
}

::ui::AnyElement render_vault_collection(VaultCollection collection, ::ui::Window& window, ::ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);

    // The search field with the magnifier drawn over its left padding.
    auto search =
        ::ui::div()
            .relative()
            .flex_1()
            .min_w(::ui::px(0))
            .child(std::move(collection.search))
            .child(::ui::AnyElement(::ui::div()
                                        .absolute()
                                        .top(::ui::px(0))
                                        .bottom(::ui::px(0))
                                        .right(::ui::rems(0.625f))
                                        .flex()
                                        .items_center()
                                        .text_color(theme.text_muted.to_hsla())
                                        .child(::ui::AnyElement(Icon::named("magnifier").size(::ui::rems(1))))));
    auto sort = ::ui::div()
                    .w(::ui::rems(12))
                    .flex_shrink_0()
                    .child(::ui::AnyElement(kit::SelectExt::select_variant(
                        kit::select(std::move(collection.sort)).id(kCollectionSortId), app)));
    auto header = ::ui::div()
                      .flex()
                      .items_center()
                      .gap(::ui::rems(0.5f))
                      .w_full()
                      .flex_shrink_0()
                      .child(::ui::AnyElement(std::move(search)))
                      .child(::ui::AnyElement(std::move(sort)));
    for (::ui::AnyElement& action : collection.actions) header.child(std::move(action));

    auto body = ::ui::div().flex().flex_col().flex_1().min_h(::ui::px(0)).w_full();
    if (collection.no_rows) {
        const CollectionState& shown = chosen_collection_state(collection.empty_state, collection.search_state,
                                                               collection.override_state, collection.has_query);
        kit::Empty empty;
        if (!shown.icon.empty()) empty.icon(shown.icon);
        body.child(::ui::AnyElement(
            ::ui::div()
                .id(kCollectionEmptyId)
                .flex()
                .flex_1()
                .child(::ui::AnyElement(std::move(empty).title(shown.title).description(shown.description)))));
    } else if (collection.content_scrolls_itself) {
        body.child(std::move(collection.content));
    } else {
        body.child(::ui::AnyElement(kit::ThemedScrollbarExt::overflow_y_scrollbar(
            ::ui::div().id("vault-collection-scroll").flex_1().min_h(::ui::px(0)).child(std::move(collection.content)),
            window, app)));
    }

    return ::ui::AnyElement(::ui::div()
                                .id(kCollectionId)
                                .flex()
                                .flex_col()
                                .gap(::ui::rems(0.75f))
                                .size_full()
                                .min_h(::ui::px(0))
                                .text_color(theme.palette.foreground.to_hsla())
                                .child(::ui::AnyElement(std::move(header)))
                                .child(::ui::AnyElement(std::move(body))));
}

}  // namespace quorvane::screens::app::shared
