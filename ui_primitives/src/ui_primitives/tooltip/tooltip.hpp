#pragma once
// Tooltip content: a small padded box holding a text or any element, styled by its caller over its defaults
// (0.25 rem top and bottom, 0.5 rem left and right, 0.75 rem text). `build` makes a fresh `TooltipView` at every
// call; the overlay builds its content at every render, so builders stay cheap and free of side effects.
//
//     Tooltip::text("Copy").bg(ui::rgb(0x202020)).text_color(ui::white()).rounded(ui::px(4)).build(window, app)

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "ui_framework/app.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"

namespace ui_primitives::tooltip {

using ContentFunction = std::function<ui::AnyElement(ui::Window&, ui::App&)>;

// What the tooltip box shows: a text, or the element a function builds.
using TooltipContentEnum = std::variant<std::shared_ptr<const std::string>, std::shared_ptr<const ContentFunction>>;

class Tooltip : public ui::Styled<Tooltip> {
public:
    static Tooltip text(std::string text);
    static Tooltip custom(ContentFunction build);

    ui::StyleRefinement& style() { return style_; }
    // A new `TooltipView` of this style and content, as an element.
    ui::AnyElement build(ui::Window& window, ui::App& app) &&;

private:
    explicit Tooltip(TooltipContentEnum content) : content_(std::move(content)) {}

    ui::StyleRefinement style_;
    TooltipContentEnum content_;
};

class TooltipView {
public:
    TooltipView(ui::StyleRefinement style, TooltipContentEnum content)
        : style_(std::move(style)), content_(std::move(content)) {}
    ui::AnyElement render(ui::Window& window, ui::Context<TooltipView>& cx);

private:
    ui::StyleRefinement style_;
    TooltipContentEnum content_;
};

}  // namespace ui_primitives::tooltip
