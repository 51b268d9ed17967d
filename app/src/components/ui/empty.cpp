/*
 * Builds the panel afresh in request_layout from whichever parts were set, in the order icon,
 * title, description, and stores it in `built_`. Prepaint and paint forward to that stored
 * element, so they depend on layout having run in the same frame.
 */
#include "quorvane/components/ui/empty.hpp"

#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::components::ui {

::ui::LayoutId Empty::request_layout(::ui::Window& window, ::ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    ::ui::Div column = ::ui::div().flex_col().items_center().text_center().w_full().max_w(::ui::rems(20));
    // The 1 rem gap below belongs to the icon's box, so it disappears together with the icon. The
    // 2 rem icon leaves 0.5 rem of tint on each side of the 3 rem box.
    if (icon_) {
        column.child(::ui::div()
                         .w(::ui::rems(3))
                         .h(::ui::rems(3))
                         .rounded(::ui::rems(0.75f))
                         .bg(theme.surface.to_hsla())
                         .flex()
                         .items_center()
                         .justify_center()
                         .margin_bottom(::ui::rems(1))
                         .child(ui_primitives::icon::Icon::named(*icon_)
                                    .w(::ui::rems(2))
                                    .h(::ui::rems(2))
                                    .text_color(theme.text_muted.to_hsla())));
    }
    // Tests whether a title was set, not whether it has text: title("") still adds an element.
    if (title_) {
        column.child(::ui::div()
                         .text_size(::ui::rems(1.125f))
                         .font_weight(::ui::FontWeight::medium())
                         .child(::ui::text(*title_)));
    }
    if (description_) {
        column.child(::ui::div().text_color(theme.text_muted.to_hsla()).child(::ui::text(*description_)));
    }
    // The outer box takes the free space through flex_1, which needs a flex container as parent.
    built_ = ::ui::AnyElement(::ui::div().flex().flex_1().items_center().justify_center().child(std::move(column)));
    return built_.request_layout(window, app);
}

void Empty::prepaint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.prepaint(window, app); }

void Empty::paint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.paint(window, app); }

}  // namespace quorvane::components::ui
