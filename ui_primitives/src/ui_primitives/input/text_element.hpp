#pragma once
// The element that draws the inside of a single-line input: the content, its mask or the placeholder shaped as one
// line, scrolled so that the caret stays in view, with the selection and the caret; while the input has focus it
// registers the input as the window's input-method handler, and during a drag selection it follows the mouse.

#include <optional>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/entity.hpp"
#include "ui_framework/scene/scene.hpp"
#include "ui_framework/text/shaped_line.hpp"

namespace ui_primitives::input {

class SingleLineInput;

class SingleLineInputTextElement : public ui::Element {
public:
    // What prepaint hands to paint.
    struct PrepaintState {
        std::shared_ptr<const ui::ShapedLine> line;
        std::optional<ui::Quad> cursor;
        std::optional<ui::Quad> selection;
        float text_origin_y = 0;
        float line_height = 0;
        float scroll_offset = 0;
    };

    explicit SingleLineInputTextElement(ui::Entity<SingleLineInput> view) : view_(std::move(view)) {}

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

private:
    ui::Entity<SingleLineInput> view_;
    PrepaintState state_;
};

// The horizontal scroll that keeps the caret (or a selection narrower than the box) in view: the caret at least
// 1 px from the left edge and at most `width` - 3 px from it, the text's end 3 px clear of the right edge at most.
// `x` gives the line's x of a display offset.
float scroll_to_show(float scroll, float width, float line_width, float caret_x, std::optional<float> selection_start_x,
                     std::optional<float> selection_end_x);

}  // namespace ui_primitives::input
