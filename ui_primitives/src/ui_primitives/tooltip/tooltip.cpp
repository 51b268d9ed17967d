/*
 * Builds the tooltip box in two steps: a builder collects style and content, then hands both to a
 * view entity that renders them. The content sits behind a shared pointer to const, so the view
 * can render it repeatedly without using it up.
 */
#include "ui_primitives/tooltip/tooltip.hpp"

#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"

namespace ui_primitives::tooltip {

Tooltip Tooltip::text(std::string text) {
    return Tooltip(TooltipContentEnum(std::make_shared<const std::string>(std::move(text))));
}

Tooltip Tooltip::custom(ContentFunction build) {
    return Tooltip(TooltipContentEnum(std::make_shared<const ContentFunction>(std::move(build))));
}

// Callable only on an rvalue, because style and content are moved into the new view and the
// builder is left spent.
ui::AnyElement Tooltip::build(ui::Window&, ui::App& app) && {
    ui::Entity<TooltipView> view = app.make_entity<TooltipView>(
        [&](ui::Context<TooltipView>&) { return TooltipView(std::move(style_), std::move(content_)); });
    return ui::AnyElement(ui::view(view));
}

ui::AnyElement TooltipView::render(ui::Window& window, ui::Context<TooltipView>& cx) {
    ui::AnyElement inner;
    if (const auto* text = std::get_if<std::shared_ptr<const std::string>>(&content_)) {
        inner = ui::AnyElement(ui::div().child(ui::text(**text)));
    } else {
        inner = (*std::get<std::shared_ptr<const ContentFunction>>(content_))(window, cx);
    }
    ui::Div outer = ui::div()
                        .padding_y(ui::rems(0.25f))
                        .padding_x(ui::rems(0.5f))
                        .text_size(ui::rems(0.75f))
                        .child(std::move(inner));
    // Refining comes after the defaults so that the caller's values win; a field the caller left
    // unset keeps its default, such as 8 pixels of side padding at a 16 pixel rem.
    outer.style().refine(style_);
    return ui::AnyElement(std::move(outer));
}

}  // namespace ui_primitives::tooltip
