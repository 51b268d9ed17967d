// The text area's keyboard commands. Moves re-render each time they run; edits go through the editing core and
// re-render only when they changed something; the vertical and page steps aim at the caret's x of the moment.

#include <algorithm>

#include "ui_framework/window/window.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/text_area/text_area.hpp"
#include "ui_primitives/text_utils/words.hpp"

namespace ui_primitives::text_area {

// Falls back to the first row when the caret cannot be placed, and gives null only when there are
// no rows. The pointer refers into the rows behind lines(), so callers read it at once, before an
// edit can replace them.
const VisualLine* TextArea::caret_row() const {
    const auto rows_now = lines();
    if (rows_now.empty()) return nullptr;
    const auto at = resolve_caret_visual_position(core.cursor_offset());
    return at && at->row < rows_now.size() ? &rows_now[at->row] : &rows_now.front();
}

// Overwrites any column kept before. A caret that lands at the end of a short row therefore goes
// on from that x, not from the wider one it started with.
void TextArea::take_caret_column() { preferred_x = caret_x(lines(), core.content.view(), core.cursor_offset()); }

// Common end of the edits, undo and redo, run after the core has altered the text. When the core
// reports no change, neither on_change nor a re-render follows.
void TextArea::changed(bool did_change, ui::Window& window, ui::Context<TextArea>& cx) {
    if (!did_change) return;
    preferred_x.reset();
    // Prepaint scrolls only when the caret's offset differs from the one last revealed. A forward
    // delete can change the text and leave the caret at the same offset, so the record is cleared
    // to have it revealed again.
    revealed_caret_offset.reset();
    if (core.on_change) core.on_change(core.content, window, cx);
    cx.notify();
}

// Callers pass a snapshot taken before the edit. A range names the bytes to replace; nullopt
// leaves that choice to the core.
void TextArea::edit(const TextInputSnapshot& before, EditKind kind, std::optional<ByteRange> range,
                    std::string_view text, ui::Window& window, ui::Context<TextArea>& cx) {
    changed(core.apply_byte_edit(before, kind, range, text), window, cx);
}

void TextArea::erase_grapheme(bool backward, ui::Window& window, ui::Context<TextArea>& cx) {
    changed(core.erase_grapheme(backward), window, cx);
}

// ---- Vertical and page steps.

void TextArea::vertical_step(bool down, ui::Context<TextArea>& cx) {
    take_caret_column();
    // A selection collapses to its edge instead of stepping a row: with 3..8 selected, down puts
    // the caret at 8 and up at 3.
    if (!core.selected_range.is_empty()) {
        core.move_to(down ? core.selected_range.end : core.selected_range.start);
        cx.notify();
        return;
    }
    const std::size_t caret = core.cursor_offset();
    std::optional<std::size_t> target = down ? next_visual_line(caret) : previous_visual_line(caret);
    if (!target) return;
    // Rows of a placeholder are no content: an empty text keeps its caret at 0.
    core.move_to(core.content.empty() ? 0 : std::min(*target, core.content.size()));
    cx.notify();
}

// Steps from the caret even when a selection exists, so repeated steps grow or shrink it row by
// row; vertical_step would collapse it first.
void TextArea::select_vertical(bool down, ui::Context<TextArea>& cx) {
    take_caret_column();
    const std::size_t caret = core.cursor_offset();
    std::optional<std::size_t> target = down ? next_visual_line(caret) : previous_visual_line(caret);
    if (!target) return;
    core.select_to(core.content.empty() ? 0 : std::min(*target, core.content.size()));
    cx.notify();
}

// Aims one viewport height above or below the middle of the caret's row, at the caret's x. For a
// row at y 40, 20 high, the middle is 50; with a 200 px viewport, down aims at y 250 and up at
// -150.
void TextArea::page_step(bool down, ui::Context<TextArea>& cx) {
    take_caret_column();
    const float x = preferred_x.value_or(0);
    // last_bounds is recorded at the end of paint, so before the first paint the page height is 0.
    const float page = last_bounds ? last_bounds->size.height : 0.0f;
    const std::size_t n = core.content.size();
    const auto rows_now = lines();
    if (rows_now.empty()) {
        core.move_to(down ? n : 0);
        cx.notify();
        return;
    }
    const std::size_t caret = core.cursor_offset();
    float centre = 0;
    if (const auto at = resolve_caret_visual_position(caret); at && at->row < rows_now.size()) {
        centre = rows_now[at->row].y + rows_now[at->row].height / 2;
    }
    std::size_t candidate = page_step_candidate(rows_now, caret, down ? centre + page : centre - page, x);
    if (core.content.empty()) candidate = 0;
    // Already on the nearest row: the step goes to the edge of the text.
    if (candidate == caret) {
        core.move_to(down ? n : 0);
    } else {
        core.move_to(std::min(candidate, n));
    }
    cx.notify();
}

void TextArea::up(const TextAreaUp&, ui::Window&, ui::Context<TextArea>& cx) { vertical_step(false, cx); }
void TextArea::down(const TextAreaDown&, ui::Window&, ui::Context<TextArea>& cx) { vertical_step(true, cx); }
void TextArea::select_up(const TextAreaSelectUp&, ui::Window&, ui::Context<TextArea>& cx) {
    select_vertical(false, cx);
}
void TextArea::select_down(const TextAreaSelectDown&, ui::Window&, ui::Context<TextArea>& cx) {
    select_vertical(true, cx);
}
void TextArea::page_up(const TextAreaPageUp&, ui::Window&, ui::Context<TextArea>& cx) { page_step(false, cx); }
void TextArea::page_down(const TextAreaPageDown&, ui::Window&, ui::Context<TextArea>& cx) { page_step(true, cx); }

// ---- Moves within the text.

void TextArea::left(const TextAreaLeft&, ui::Window&, ui::Context<TextArea>& cx) {
    move(cx, [&] { core.move_left(); });
}
void TextArea::right(const TextAreaRight&, ui::Window&, ui::Context<TextArea>& cx) {
    move(cx, [&] { core.move_right(); });
}
void TextArea::select_left(const TextAreaSelectLeft&, ui::Window&, ui::Context<TextArea>& cx) {
    // Reckoned from the caret, not from the selection's start, so the selection shrinks when the
    // caret moves towards its other end.
    move(cx, [&] { core.select_to(core.previous_boundary(core.cursor_offset())); });
}
void TextArea::select_right(const TextAreaSelectRight&, ui::Window&, ui::Context<TextArea>& cx) {
    move(cx, [&] { core.select_to(core.next_boundary(core.cursor_offset())); });
}
void TextArea::word_left(const TextAreaWordLeft&, ui::Window&, ui::Context<TextArea>& cx) {
    move(cx, [&] { core.word_left(); });
}
void TextArea::word_right(const TextAreaWordRight&, ui::Window&, ui::Context<TextArea>& cx) {
    move(cx, [&] { core.word_right(); });
}
void TextArea::select_word_left(const TextAreaSelectWordLeft&, ui::Window&, ui::Context<TextArea>& cx) {
    move(cx, [&] { core.select_word_left(); });
}
void TextArea::select_word_right(const TextAreaSelectWordRight&, ui::Window&, ui::Context<TextArea>& cx) {
    move(cx, [&] { core.select_word_right(); });
}
void TextArea::document_start(const TextAreaDocumentStart&, ui::Window&, ui::Context<TextArea>& cx) {
    move(cx, [&] { core.move_to(0); });
}
void TextArea::document_end(const TextAreaDocumentEnd&, ui::Window&, ui::Context<TextArea>& cx) {
    move(cx, [&] { core.move_to(core.content.size()); });
}
void TextArea::select_document_start(const TextAreaSelectDocumentStart&, ui::Window&, ui::Context<TextArea>& cx) {
    move(cx, [&] { core.select_to(0); });
}
void TextArea::select_document_end(const TextAreaSelectDocumentEnd&, ui::Window&, ui::Context<TextArea>& cx) {
    move(cx, [&] { core.select_to(core.content.size()); });
}
// Leaves preferred_x as it is; the vertical and page steps measure it anew before they use it.
void TextArea::select_all(const TextAreaSelectAll&, ui::Window&, ui::Context<TextArea>& cx) {
    core.select_all();
    cx.notify();
}

// ---- The caret's visual line.

void TextArea::line_edge(bool to_end, bool select, ui::Context<TextArea>& cx) {
    preferred_x.reset();
    // This is the visual row, so in a soft-wrapped paragraph the jump stops at the wrap, not at
    // the line feed. With the caret at 18 in a row covering 10..25, the targets are 10 and 25.
    const VisualLine* row = caret_row();
    if (!row) return;
    // An empty text may be showing placeholder rows, whose end can lie beyond the content: a
    // 12-byte placeholder must still give 0.
    const std::size_t target = core.content.empty() ? 0 : std::min(to_end ? row->end : row->start, core.content.size());
    if (select) {
        core.select_to(target);
    } else {
        core.move_to(target);
    }
    cx.notify();
}

void TextArea::home(const TextAreaHome&, ui::Window&, ui::Context<TextArea>& cx) { line_edge(false, false, cx); }
void TextArea::end(const TextAreaEnd&, ui::Window&, ui::Context<TextArea>& cx) { line_edge(true, false, cx); }
void TextArea::select_line_start(const TextAreaSelectLineStart&, ui::Window&, ui::Context<TextArea>& cx) {
    line_edge(false, true, cx);
}
void TextArea::select_line_end(const TextAreaSelectLineEnd&, ui::Window&, ui::Context<TextArea>& cx) {
    line_edge(true, true, cx);
}

// ---- Deletions.

void TextArea::backspace(const TextAreaBackspace&, ui::Window& window, ui::Context<TextArea>& cx) {
    erase_grapheme(true, window, cx);
}
void TextArea::delete_(const TextAreaDelete&, ui::Window& window, ui::Context<TextArea>& cx) {
    erase_grapheme(false, window, cx);
}

// A selection takes the place of the word: it alone is deleted, and the word helper is asked only
// when nothing is selected.
void TextArea::backspace_word(const TextAreaBackspaceWord&, ui::Window& window, ui::Context<TextArea>& cx) {
    std::optional<ByteRange> r = core.selected_range;
    if (r->is_empty()) r = text_utils::word_backspace_deletion_range(core.content, core.cursor_offset());
    // Returning before edit leaves the core untouched and on_change uncalled when there is nothing
    // to delete.
    if (!r || r->is_empty()) return;
    edit(core.snapshot(), EditKind::Backspace, r, "", window, cx);
}

void TextArea::delete_word(const TextAreaDeleteWord&, ui::Window& window, ui::Context<TextArea>& cx) {
    std::optional<ByteRange> r = core.selected_range;
    if (r->is_empty()) r = text_utils::word_forward_deletion_range(core.content, core.cursor_offset());
    if (!r || r->is_empty()) return;
    edit(core.snapshot(), EditKind::Delete, r, "", window, cx);
}

// Without a selection, erases from the start of the visual row to the caret: in a row covering
// 10..25 with the caret at 18, bytes 10..18.
void TextArea::backspace_line_start(const TextAreaBackspaceLineStart&, ui::Window& window, ui::Context<TextArea>& cx) {
    if (!core.selected_range.is_empty()) {
        edit(core.snapshot(), EditKind::Backspace, std::nullopt, "", window, cx);
        return;
    }
    const std::size_t caret = core.cursor_offset();
    if (caret == 0) return;
    const VisualLine* row = caret_row();
    const std::size_t start = row && !core.content.empty() ? row->start : 0;
    // At the start of the row nothing is erased, so the line break before it stays and the two
    // lines are not joined.
    if (start >= caret) return;
    edit(core.snapshot(), EditKind::Backspace, ByteRange{start, caret}, "", window, cx);
}

void TextArea::delete_to_line_end(const TextAreaDeleteToLineEnd&, ui::Window& window, ui::Context<TextArea>& cx) {
    if (!core.selected_range.is_empty()) {
        edit(core.snapshot(), EditKind::Delete, core.selected_range, "", window, cx);
        return;
    }
    const std::size_t caret = core.cursor_offset();
    const VisualLine* row = caret_row();
    // A row's end excludes its line feed, so the break survives: with the caret at 18 in 10..25,
    // bytes 18..25 go. Without rows, the end of the text is the limit.
    const std::size_t end =
        row ? (core.content.empty() ? 0 : std::min(row->end, core.content.size())) : core.content.size();
    if (caret >= end) return;
    edit(core.snapshot(), EditKind::Delete, ByteRange{caret, end}, "", window, cx);
}

void TextArea::newline(const TextAreaNewline&, ui::Window& window, ui::Context<TextArea>& cx) {
    edit(core.snapshot(), EditKind::Newline, std::nullopt, "\n", window, cx);
}

// ---- Clipboard, history, submit.

void TextArea::cut(const TextAreaCut&, ui::Window& window, ui::Context<TextArea>& cx) {
    // The range the core returns is erased through edit below, so a cut reports its change as the
    // other edits do.
    const std::optional<ByteRange> range = core.cut(cx);
    if (!range) return;
    edit(core.snapshot(), EditKind::Cut, range, "", window, cx);
}

void TextArea::copy(const TextAreaCopy&, ui::Window&, ui::Context<TextArea>& cx) { core.copy(cx); }

void TextArea::paste(const TextAreaPaste&, ui::Window& window, ui::Context<TextArea>& cx) {
    const std::optional<ui::ClipboardItem> item = ui::read_from_clipboard(cx);
    // Without a clipboard item there is no edit, so a selection stays instead of being replaced by
    // nothing.
    if (!item) return;
    // Line breaks stay line breaks; nothing of the text is changed.
    edit(core.snapshot(), EditKind::Paste, std::nullopt, item->text, window, cx);
}

void TextArea::undo(const TextAreaUndo&, ui::Window& window, ui::Context<TextArea>& cx) {
    changed(core.undo(), window, cx);
}

void TextArea::redo(const TextAreaRedo&, ui::Window& window, ui::Context<TextArea>& cx) {
    changed(core.redo(), window, cx);
}

// Hands the content to the callback and does nothing else: the text is neither cleared nor
// re-rendered here, and without a callback the command has no effect.
void TextArea::submit(const TextAreaSubmit&, ui::Window& window, ui::Context<TextArea>& cx) {
    if (core.on_submit) core.on_submit(core.content, window, cx);
}

void TextArea::show_character_palette(const TextAreaShowCharacterPalette&, ui::Window& window, ui::Context<TextArea>&) {
    window.show_character_palette();
}

}  // namespace ui_primitives::text_area
