#pragma once
// The element that lays out, scrolls and draws a text area's text. Its prepaint resolves the text style and
// colours, builds the runs (composing text underlined), has the view rebuild its rows when the text or the width
// changed, scrolls a moved caret into view (2 px inside the edges), publishes the scroll metrics the overlay
// scrollbar reads, and computes the selection shapes and the caret. Its paint registers the frame's drag listeners
// and input-method handler, draws the selection, the visible rows, the caret and the edge fades, and records its
// bounds in the view. UI thread only.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/entity.hpp"
#include "ui_framework/scene/path.hpp"
#include "ui_framework/scene/scene.hpp"
#include "ui_primitives/text_area/visual_lines.hpp"
#include "ui_primitives/text_utils/segmentation.hpp"

namespace ui_primitives::text_area {

class TextArea;

// The selection on one row, in window px.
struct SelectionPaintSpan {
    float start_x = 0;
    float end_x = 0;
    float top = 0;
    float bottom = 0;
    friend bool operator==(const SelectionPaintSpan&, const SelectionPaintSpan&) = default;
};

// The selection `selection` (non-empty) of `content` laid out as `rows`, drawn from `origin` (the text bounds'
// top-left) scrolled by `scroll_offset`: one span per row it touches. A selection running on past a row reaches
// 0.3 row heights beyond the row's end, an empty line inside it shows a block that wide, the final empty row never
// gets one, and a lone selected line feed shows a small mark next to the caret.
std::vector<SelectionPaintSpan> selection_spans(std::span<const VisualLine> rows, std::string_view content,
                                                text_utils::ByteRange selection, bool reversed, ui::Point<float> origin,
                                                float scroll_offset);

// Where the text must be scrolled so that the caret's row lies 2 px inside the viewport of height
// `viewport_height`, clamped to the content: the row `row` of `rows` at scroll `scroll_offset`.
float scroll_to_reveal(std::span<const VisualLine> rows, std::size_t row, float scroll_offset, float viewport_height);

struct TextAreaPrepaint {
    std::vector<ui::Quad> selection_quads;
    std::vector<ui::Path> selection_paths;
    ui::Hsla selection_background;
    std::optional<ui::Quad> cursor;
};

class TextAreaElement final : public ui::Element {
public:
    explicit TextAreaElement(ui::Entity<TextArea> view) : view_(std::move(view)) {}

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

private:
    ui::Entity<TextArea> view_;
    TextAreaPrepaint state_;
};

}  // namespace ui_primitives::text_area
