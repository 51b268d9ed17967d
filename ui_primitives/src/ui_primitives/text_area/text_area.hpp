#pragma once
// The multi-line text field: a view that owns an editing core, the soft-wrapped rows of its text, its vertical
// scroll state and the metrics its overlay scrollbar reads. Keys reach it as the actions of actions.hpp, typed
// text and compositions through the input-method bridge its element registers while it has focus, pointer presses,
// drags and the wheel through its root element. The private key and snippet dialogs edit their multi-line texts
// in one.
//
// Owners create it with `app.make_entity<TextArea>(app)`, configure it before the first render (`rows`,
// `scrollbar_style`, the core's placeholder, colour providers, style hooks and callbacks), load values with
// `set_content_silent` and read them through the callbacks. UI thread only.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/input/input_handler.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_primitives/text_area/actions.hpp"
#include "ui_primitives/text_area/visual_lines.hpp"
#include "ui_primitives/text_input_core/text_input_core.hpp"
#include "ui_primitives/vertical_scrollbar/geometry.hpp"

namespace ui_primitives::text_area {

using text_input_core::ByteRange;
using text_input_core::EditKind;
using text_input_core::SharedText;
using text_input_core::TextInputCore;
using text_input_core::TextInputSnapshot;
using vertical_scrollbar::VerticalScrollbarMetricsCell;
using vertical_scrollbar::VerticalScrollbarStyle;

class TextArea : public ui::EntityInputHandler<TextArea> {
public:
    // A new, empty text area of one row with its own focus handle, made a tab stop.
    explicit TextArea(ui::App& app);

    // Replaces the whole text without `on_change`: caret at the end, composition and history cleared, scrolled to
    // the top until the next frame reveals the caret.
    void set_content_silent(SharedText text, ui::Context<TextArea>& cx);

    // ---- State.
    TextInputCore core;
    std::optional<ui::Subscription> focus_subscription;
    std::optional<ui::Subscription> blur_subscription;
    std::optional<float> preferred_x;                  // the x the vertical steps aim at
    std::optional<std::size_t> revealed_caret_offset;  // the caret offset last scrolled into view
    float scroll_offset = 0;                           // content y at the top edge of the text
    std::optional<float> line_height;                  // set by the element's prepaint
    unsigned rows = 1;                                 // the box is this many rows tall
    VerticalScrollbarMetricsCell scroll_metrics;
    VisualLines visual_lines;
    std::optional<SharedText> visual_lines_content;  // the content value the rows were built from
    float visual_lines_wrap_width = 0;
    HardLineCache row_cache;  // rows of unchanged hard lines, kept between rebuilds
    VerticalScrollbarStyle scrollbar_style;
    std::optional<ui::Bounds> last_bounds;  // the text element's bounds at the last paint
    bool has_scrollbar = true;
    bool soft_wrap = true;
    // The text is a secret (a private key): the input method is told so and gets no surrounding text.
    bool sensitive_input = false;

    // ---- Visual lines.
    float effective_line_height() const { return line_height.value_or(kDefaultLineHeight); }
    // Rebuilds `visual_lines` unless they were built from this very content value at this wrap width.
    void compute_visual_lines(ui::TextSystem& text_system, std::span<const ui::TextRun> content_runs,
                              std::span<const ui::TextRun> placeholder_runs, const ui::TextRun& empty_row_run,
                              float font_size, float wrap_width);
    std::optional<VisualPosition> resolve_caret_visual_position(std::size_t offset) const;
    // The offset one row down (up) from `offset`, towards `preferred_x` or else the caret's x.
    std::optional<std::size_t> next_visual_line(std::size_t offset) const;
    std::optional<std::size_t> previous_visual_line(std::size_t offset) const;
    // The offset under a window point, given the text bounds' top-left corner.
    std::size_t index_for_mouse_position(ui::Point<float> point, ui::Point<float> origin) const;

    // ---- Rendering and events.
    ui::AnyElement render(ui::Window& window, ui::Context<TextArea>& cx);
    void ensure_cursor_blink_task(ui::Context<TextArea>& cx);
    void on_mouse_down(const ui::MouseDownEvent& event, ui::Window& window, ui::Context<TextArea>& cx);
    void on_mouse_up(const ui::MouseUpEvent& event, ui::Window& window, ui::Context<TextArea>& cx);
    void on_scroll_wheel(const ui::ScrollWheelEvent& event, ui::Window& window, ui::Context<TextArea>& cx);

    // ---- Actions.
    void up(const TextAreaUp&, ui::Window&, ui::Context<TextArea>& cx);
    void down(const TextAreaDown&, ui::Window&, ui::Context<TextArea>& cx);
    void select_up(const TextAreaSelectUp&, ui::Window&, ui::Context<TextArea>& cx);
    void select_down(const TextAreaSelectDown&, ui::Window&, ui::Context<TextArea>& cx);
    void page_up(const TextAreaPageUp&, ui::Window&, ui::Context<TextArea>& cx);
    void page_down(const TextAreaPageDown&, ui::Window&, ui::Context<TextArea>& cx);
    void left(const TextAreaLeft&, ui::Window&, ui::Context<TextArea>& cx);
    void right(const TextAreaRight&, ui::Window&, ui::Context<TextArea>& cx);
    void select_left(const TextAreaSelectLeft&, ui::Window&, ui::Context<TextArea>& cx);
    void select_right(const TextAreaSelectRight&, ui::Window&, ui::Context<TextArea>& cx);
    void word_left(const TextAreaWordLeft&, ui::Window&, ui::Context<TextArea>& cx);
    void word_right(const TextAreaWordRight&, ui::Window&, ui::Context<TextArea>& cx);
    void select_word_left(const TextAreaSelectWordLeft&, ui::Window&, ui::Context<TextArea>& cx);
    void select_word_right(const TextAreaSelectWordRight&, ui::Window&, ui::Context<TextArea>& cx);
    void home(const TextAreaHome&, ui::Window&, ui::Context<TextArea>& cx);
    void end(const TextAreaEnd&, ui::Window&, ui::Context<TextArea>& cx);
    void select_line_start(const TextAreaSelectLineStart&, ui::Window&, ui::Context<TextArea>& cx);
    void select_line_end(const TextAreaSelectLineEnd&, ui::Window&, ui::Context<TextArea>& cx);
    void document_start(const TextAreaDocumentStart&, ui::Window&, ui::Context<TextArea>& cx);
    void document_end(const TextAreaDocumentEnd&, ui::Window&, ui::Context<TextArea>& cx);
    void select_document_start(const TextAreaSelectDocumentStart&, ui::Window&, ui::Context<TextArea>& cx);
    void select_document_end(const TextAreaSelectDocumentEnd&, ui::Window&, ui::Context<TextArea>& cx);
    void select_all(const TextAreaSelectAll&, ui::Window&, ui::Context<TextArea>& cx);
    void backspace(const TextAreaBackspace&, ui::Window& window, ui::Context<TextArea>& cx);
    void delete_(const TextAreaDelete&, ui::Window& window, ui::Context<TextArea>& cx);
    void backspace_word(const TextAreaBackspaceWord&, ui::Window& window, ui::Context<TextArea>& cx);
    void delete_word(const TextAreaDeleteWord&, ui::Window& window, ui::Context<TextArea>& cx);
    void backspace_line_start(const TextAreaBackspaceLineStart&, ui::Window& window, ui::Context<TextArea>& cx);
    void delete_to_line_end(const TextAreaDeleteToLineEnd&, ui::Window& window, ui::Context<TextArea>& cx);
    void newline(const TextAreaNewline&, ui::Window& window, ui::Context<TextArea>& cx);
    void cut(const TextAreaCut&, ui::Window& window, ui::Context<TextArea>& cx);
    void copy(const TextAreaCopy&, ui::Window& window, ui::Context<TextArea>& cx);
    void paste(const TextAreaPaste&, ui::Window& window, ui::Context<TextArea>& cx);
    void undo(const TextAreaUndo&, ui::Window& window, ui::Context<TextArea>& cx);
    void redo(const TextAreaRedo&, ui::Window& window, ui::Context<TextArea>& cx);
    void submit(const TextAreaSubmit&, ui::Window& window, ui::Context<TextArea>& cx);
    void show_character_palette(const TextAreaShowCharacterPalette&, ui::Window& window, ui::Context<TextArea>& cx);

    // ---- Input-method bridge (the element registers the view while it has focus).
    std::optional<ui::Utf16Selection> selected_text_range(ui::Window&, ui::Context<TextArea>&) override;
    std::optional<ui::Utf16Range> marked_text_range(ui::Window&, ui::Context<TextArea>&) override;
    std::optional<std::string> text_for_range(ui::Utf16Range range, std::optional<ui::Utf16Range>& adjusted,
                                              ui::Window&, ui::Context<TextArea>&) override;
    void replace_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text, ui::Window& window,
                               ui::Context<TextArea>& cx) override;
    void replace_and_mark_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text,
                                        std::optional<ui::Utf16Range> selected, ui::Window& window,
                                        ui::Context<TextArea>& cx) override;
    void unmark_text(ui::Window&, ui::Context<TextArea>&) override;
    std::optional<ui::Bounds> bounds_for_range(ui::Utf16Range range, ui::Bounds element_bounds, ui::Window&,
                                               ui::Context<TextArea>&) override;
    std::optional<std::size_t> character_index_for_point(ui::Point<float> point, ui::Window&,
                                                         ui::Context<TextArea>&) override;
    ui::InputHints input_hints(ui::Window&, ui::Context<TextArea>&) override;

private:
    std::span<const VisualLine> lines() const {
        return visual_lines ? std::span<const VisualLine>(*visual_lines) : std::span<const VisualLine>();
    }
    // The row the line commands act on: the caret's, else the first; none without rows.
    const VisualLine* caret_row() const;
    // The column rule of the vertical and page steps: `preferred_x` = the caret's x (none when it has no place).
    void take_caret_column();
    // After an edit: when it changed something, the column and the reveal are reset, `on_change` runs and the view
    // re-renders.
    void changed(bool did_change, ui::Window& window, ui::Context<TextArea>& cx);
    void edit(const TextInputSnapshot& before, EditKind kind, std::optional<ByteRange> range, std::string_view text,
              ui::Window& window, ui::Context<TextArea>& cx);
    void erase_grapheme(bool backward, ui::Window& window, ui::Context<TextArea>& cx);
    void vertical_step(bool down, ui::Context<TextArea>& cx);
    void select_vertical(bool down, ui::Context<TextArea>& cx);
    void page_step(bool down, ui::Context<TextArea>& cx);
    void line_edge(bool to_end, bool select, ui::Context<TextArea>& cx);
    // A plain move: the column is forgotten, the view re-renders.
    template <typename F>
    void move(ui::Context<TextArea>& cx, F&& f) {
        preferred_x.reset();
        f();
        cx.notify();
    }
};

}  // namespace ui_primitives::text_area
