/*
 * Keeps the text, selection and marked range of an input and applies edits to them. Caret and
 * mouse methods change the selection, mainly through `move_to` and `select_to`; edit methods build
 * a new string, replace the content and record a snapshot for undo. Offsets are UTF-8 bytes
 * inside, and UTF-16 ranges are converted on the way in and out. `pending_history` ties edits
 * together: it holds the state the last edit left, and a matching edit that starts from that state
 * adds no undo entry of its own.
 */
#include "ui_primitives/text_input_core/text_input_core.hpp"

#include <algorithm>

#include "quorvane_core/lib/secure_bytes.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/text_utils/words.hpp"

namespace ui_primitives::text_input_core {

namespace {

// Bytes of the form 10xxxxxx, which never start a character in UTF-8.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The UTF-8 length of the character whose lead byte is `c` (1 for a stray byte, so walks always advance).
std::size_t sequence_length(char c) {
    // Compared as unsigned: where `char` is signed, bytes from 0x80 up would be negative and count
    // as length 1.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

// UTF-16 units of the character at `i`: two for the four-byte forms (above U+FFFF), else one.
std::size_t utf16_units(char lead) { return sequence_length(lead) == 4 ? 2 : 1; }

// The byte offset within `text` of the first character boundary whose UTF-16 offset is at least `units`; the
// length when `units` lies beyond the end.
std::size_t byte_for_utf16(std::string_view text, std::size_t units) {
    // A unit between the two halves of a surrogate pair rounds up to the end of the character. In
    // a text of "a", one four-byte character and "b", unit 1 gives byte 1, while units 2 and 3
    // both give byte 5.
    std::size_t i = 0;
    std::size_t u = 0;
    while (i < text.size() && u < units) {
        u += utf16_units(text[i]);
        i += 1;
        while (i < text.size() && is_continuation(text[i])) ++i;
    }
    return i;
}

// `offset` clamped to `text` and lowered to the start of the character it falls in.
std::size_t floor_boundary(std::string_view text, std::size_t offset) {
    // The end of the text is a boundary itself, so the walk back starts only for an offset inside
    // the text.
    std::size_t o = std::min(offset, text.size());
    while (o > 0 && o < text.size() && is_continuation(text[o])) --o;
    return o;
}

}  // namespace

// The deleter runs when the last holder lets go, so a text shared by the content and undo
// snapshots is wiped once none of them needs it.
std::shared_ptr<const std::string> SharedText::make_wiped_on_release(std::string text) {
    // Not made const: `wipe_in_place` writes the characters of a text every holder sees as constant.
    return std::shared_ptr<const std::string>(new std::string(std::move(text)), [](const std::string* held) {
        // The string was created non-const, so writing through the cast is defined. The wipe must
        // come before the delete, after which the memory may no longer be touched.
        auto* owned = const_cast<std::string*>(held);
        quorvane_core::wipe_text(*owned);
        delete owned;
    });
}

// Made on the first call and then shared. It goes through the same function as other texts, so
// `wipe_in_place` does not write to an object created const.
const std::shared_ptr<const std::string>& SharedText::empty_text() {
    static const std::shared_ptr<const std::string> empty = make_wiped_on_release({});
    return empty;
}

// Every holder of this text sees the change, undo snapshots included, so it suits only a case
// where all of them are to lose it.
void SharedText::wipe_in_place() const { quorvane_core::wipe_text(const_cast<std::string&>(*text_)); }

// `now` is called right here, so it must not be an empty function.
TextInputCore::TextInputCore(ui::FocusHandle handle, std::function<ui::Instant()> now)
    : focus_handle(std::move(handle)), now_(std::move(now)) {
    blink_deadline = now_() + blink_interval;
}

// The clock captures `app` by reference, so the app must outlive the returned object.
TextInputCore TextInputCore::create(ui::FocusHandle handle, ui::App& app) {
    return TextInputCore(std::move(handle), [&app] { return app.now(); });
}

// These four values are what undo brings back and what an edit compares to tell whether it changed
// anything. Blinking and `is_selecting` are not among them.
TextInputSnapshot TextInputCore::snapshot() const {
    return {content, selected_range, selection_reversed, marked_range};
}

// Shows the cursor at once and puts the next blink a full interval away, so it stays visible while
// the user types or moves.
void TextInputCore::pause_blink() {
    blink_deadline = now_() + blink_interval;
    cursor_visible = true;
}

void TextInputCore::move_to(std::size_t offset) {
    // `selection_reversed` may stay set, since `select_to` copes with either value on an empty
    // range. From {5, 5} with the flag set, `select_to(8)` makes start 8 and end 5, and the swap
    // turns that into {5, 8} with the flag cleared.
    selected_range = {offset, offset};
    pause_blink();
}

// Moves the caret end and leaves the other end in place. The flag tells which end is the caret:
// the start when set, else the end. When the caret crosses the fixed end, the two swap and the
// flag flips: {4, 7} with the caret at 7 and a call with 2 becomes {2, 4}, reversed.
void TextInputCore::select_to(std::size_t offset) {
    if (selection_reversed) {
        selected_range.start = offset;
    } else {
        selected_range.end = offset;
    }
    if (selected_range.start > selected_range.end) {
        std::swap(selected_range.start, selected_range.end);
        selection_reversed = !selection_reversed;
    }
    pause_blink();
}

std::size_t TextInputCore::next_boundary(std::size_t offset) const {
    return text_utils::next_grapheme_boundary(content, offset);
}

std::size_t TextInputCore::previous_boundary(std::size_t offset) const {
    return text_utils::previous_grapheme_boundary(content, offset);
}

// With a selection the caret goes to its left edge and takes no further step; `move_right` does
// the same with the right edge.
void TextInputCore::move_left() {
    if (!selected_range.is_empty()) {
        move_to(selected_range.start);
    } else {
        move_to(previous_boundary(cursor_offset()));
    }
}

void TextInputCore::move_right() {
    if (!selected_range.is_empty()) {
        move_to(selected_range.end);
    } else {
        move_to(next_boundary(cursor_offset()));
    }
}

void TextInputCore::word_left() {
    if (!selected_range.is_empty()) {
        move_to(selected_range.start);
        return;
    }
    // Word moves use the range a word deletion would take, so both stop at the same place. No
    // range means going to the start of the text.
    const auto range = text_utils::word_backspace_deletion_range(content, cursor_offset());
    move_to(range ? range->start : 0);
}

void TextInputCore::word_right() {
    if (!selected_range.is_empty()) {
        move_to(selected_range.end);
        return;
    }
    const auto range = text_utils::word_forward_deletion_range(content, cursor_offset());
    move_to(range ? range->end : content.size());
}

// Unlike `word_left`, this does not collapse a selection first but extends it from the caret.
void TextInputCore::select_word_left() {
    const auto range = text_utils::word_backspace_deletion_range(content, cursor_offset());
    select_to(range ? range->start : 0);
}

void TextInputCore::select_word_right() {
    const auto range = text_utils::word_forward_deletion_range(content, cursor_offset());
    select_to(range ? range->end : content.size());
}

// Moving to 0 first fixes the start, so the caret ends up at the end whichever way the old
// selection ran.
void TextInputCore::select_all() {
    move_to(0);
    select_to(content.size());
}

// A single press places or extends the caret and sets `is_selecting`; a double press takes a word,
// and a higher count the whole content.
void TextInputCore::press_at(std::size_t offset, int click_count, bool extend) {
    if (click_count <= 1) {
        is_selecting = true;
        if (extend) {
            select_to(offset);
        } else {
            move_to(offset);
        }
        return;
    }
    const ByteRange taken =
        click_count == 2 ? text_utils::unicode_word_utf8_range_at(content, offset) : ByteRange{0, content.size()};
    if (extend && !selected_range.is_empty()) {
        // Joins the old selection with the new piece: {3, 8} and a word at {10, 14} give {3, 14}.
        // The range is set directly, not through `select_to`, so the flag is cleared by hand and
        // the caret is the end.
        selected_range = {std::min(selected_range.start, taken.start), std::max(selected_range.end, taken.end)};
        selection_reversed = false;
        is_selecting = false;
        pause_blink();
    } else {
        move_to(taken.start);
        select_to(taken.end);
    }
}

// Counts the characters that start before `offset`, so an offset inside a character counts that
// character whole. With "a" and a four-byte character, offset 3 gives 3 units.
std::size_t TextInputCore::offset_to_utf16(std::size_t offset) const {
    const std::string_view text = content;
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size() && i < offset) {
        units += utf16_units(text[i]);
        i += 1;
        while (i < text.size() && is_continuation(text[i])) ++i;
    }
    return units;
}

ByteRange TextInputCore::range_from_utf16(std::size_t start16, std::size_t end16) const {
    return {byte_for_utf16(content, start16), byte_for_utf16(content, end16)};
}

// Clamps both ends to the content and to character starts, so that cutting there neither runs past
// the end nor splits a character. An end before the start is raised to it: 7 and 3 in a ten-letter
// ASCII text give {7, 7}.
ByteRange TextInputCore::sanitize_range(std::size_t start, std::size_t end) const {
    const std::size_t s = floor_boundary(content, start);
    const std::size_t e = std::max(floor_boundary(content, end), s);
    return {s, e};
}

// The range returned is the one the text really covers, which can differ from the one asked for
// after clamping and rounding.
std::pair<std::string, ui::Utf16Range> TextInputCore::text_for_range(ui::Utf16Range range16) const {
    const ByteRange r = range_from_utf16(range16);
    const ByteRange s = sanitize_range(r.start, r.end);
    return {std::string(content.view().substr(s.start, s.end - s.start)), range_to_utf16(s)};
}

// An explicit range wins, then the marked range, then the selection. An edit without a range
// therefore replaces the marked text while there is some.
ByteRange TextInputCore::target_range(std::optional<ui::Utf16Range> range16) const {
    ByteRange r = range16 ? range_from_utf16(*range16) : marked_range ? *marked_range : selected_range;
    return sanitize_range(r.start, r.end);
}

// Tells whether an edit continues the last one, so that undo takes both back together. The content
// and caret before it must be what the last edit left; a caret move in between starts a new entry.
// Typing "a", "b" and "c" in a row leaves one undo entry, the state before "a".
bool TextInputCore::merges(const TextInputSnapshot& before, EditKind kind, ByteRange target,
                           std::string_view text) const {
    if (!pending_history || pending_history->kind != kind) return false;
    if (kind != EditKind::Insert && kind != EditKind::Backspace && kind != EditKind::Delete) return false;
    const TextInputSnapshot& g = pending_history->snapshot;
    if (!(g.content == before.content)) return false;
    if (g.marked_range || before.marked_range) return false;
    if (!before.selected_range.is_empty()) return false;
    const std::size_t caret = before.selection_reversed ? before.selected_range.start : before.selected_range.end;
    switch (kind) {
        case EditKind::Insert:
            return g.selection_reversed == before.selection_reversed && g.selected_range == before.selected_range &&
                   !text.empty() && target.is_empty();
        // Repeated backspaces join when each one ends at the caret the last one left: with the
        // caret at 6, removing 5..6 joins. For `Delete` the removed range must start at the caret,
        // which stays in place.
        case EditKind::Backspace:
            return text.empty() && !target.is_empty() && caret == target.end &&
                   g.selected_range == ByteRange{target.end, target.end};
        case EditKind::Delete:
            return text.empty() && !target.is_empty() && g.selection_reversed == before.selection_reversed &&
                   caret == target.start && g.selected_range == ByteRange{target.start, target.start};
        default:
            return false;
    }
}

// The range goes through UTF-16 and back, which leaves ends on character boundaries unchanged.
// Without a range the choice is left to `target_range`.
bool TextInputCore::apply_byte_edit(const TextInputSnapshot& before, EditKind kind, std::optional<ByteRange> range,
                                    std::string_view text) {
    std::optional<ui::Utf16Range> range16;
    if (range) range16 = range_to_utf16(*range);
    return apply_edit_from_snapshot(before, kind, range16, text);
}

bool TextInputCore::erase_grapheme(bool backward) {
    // Taken before `select_to` below, so undo returns to the plain caret and not to the selection
    // made here just to mark what goes. `merges` also needs this, as it refuses a `before` with a
    // selection.
    const TextInputSnapshot before = snapshot();
    if (selected_range.is_empty()) {
        const std::size_t caret = cursor_offset();
        select_to(backward ? previous_boundary(caret) : next_boundary(caret));
    }
    // Still empty means there was nothing to remove on that side, so no history is written.
    if (selected_range.is_empty()) return false;
    return apply_byte_edit(before, backward ? EditKind::Backspace : EditKind::Delete, selected_range, "");
}

// Replaces the target with `text` and puts the caret after it: "hello" with target {1, 3} and
// "xyz" becomes "hxyzlo" with the caret at 4. `before` comes from the caller because the selection
// may already have changed since, as in `erase_grapheme`.
bool TextInputCore::apply_edit_from_snapshot(const TextInputSnapshot& before, EditKind kind,
                                             std::optional<ui::Utf16Range> range16, std::string_view text) {
    const ByteRange target = target_range(range16);
    // A view into the current content, so `next` must be complete before `content` is replaced.
    const std::string_view old = content;
    std::string next;
    next.reserve(old.size() - target.size() + text.size());
    next.append(old.substr(0, target.start)).append(text).append(old.substr(target.end));
    content = SharedText(std::move(next));
    const std::size_t caret = target.start + text.size();
    selected_range = {caret, caret};
    marked_range.reset();
    pause_blink();

    TextInputSnapshot after = snapshot();
    // An edit that changes nothing leaves both stacks and the pending group alone.
    if (after == before) return false;
    // For a merged edit the entry pushed by the first edit of the group serves them all. The check
    // must run before `pending_history` is overwritten below.
    if (!merges(before, kind, target, text)) undo_stack.push_back(before);
    // The redo states belong to a course of edits that this one leaves.
    redo_stack.clear();
    pending_history = HistoryGroup{std::move(after), kind};
    return true;
}

// Puts in text that stays marked, so the next call without a range replaces it. Empty text removes
// the marking.
bool TextInputCore::apply_marked_edit(std::optional<ui::Utf16Range> range16, std::string_view text,
                                      std::optional<ui::Utf16Range> selected16) {
    TextInputSnapshot before = snapshot();
    const ByteRange target = target_range(range16);
    const std::string_view old = content;
    std::string next;
    next.reserve(old.size() - target.size() + text.size());
    next.append(old.substr(0, target.start)).append(text).append(old.substr(target.end));
    content = SharedText(std::move(next));
    if (text.empty()) {
        marked_range.reset();
    } else {
        marked_range = ByteRange{target.start, target.start + text.size()};
    }
    if (selected16) {
        // The selection counts from the start of `text`, not of the content. For "né" placed at
        // byte 10, unit 2 is byte 3 of the text and so offset 13.
        selected_range = {target.start + byte_for_utf16(text, selected16->start),
                          target.start + byte_for_utf16(text, selected16->end)};
        if (selected_range.start > selected_range.end) selected_range.end = selected_range.start;
    } else {
        const std::size_t caret = target.start + text.size();
        selected_range = {caret, caret};
    }
    pause_blink();

    TextInputSnapshot after = snapshot();
    if (after == before) return false;
    // Pushed without asking `merges`: each changing call gets its own undo entry. The `Replace`
    // kind set below also keeps later typing from joining it.
    undo_stack.push_back(std::move(before));
    redo_stack.clear();
    pending_history = HistoryGroup{std::move(after), EditKind::Replace};
    return true;
}

// Sets a new text with the caret at its end and drops the history, whose snapshots belong to the
// old text. The `SetContent` group matches no kind that merges, so the first edit afterwards gets
// its own undo entry.
void TextInputCore::replace_content(SharedText text) {
    content = std::move(text);
    selected_range = {content.size(), content.size()};
    selection_reversed = false;
    marked_range.reset();
    pause_blink();
    undo_stack.clear();
    redo_stack.clear();
    pending_history = HistoryGroup{snapshot(), EditKind::SetContent};
}

// The texts are overwritten in place before they are let go, because another holder could keep one
// alive and its deleter would then not run yet. Only after that are the stacks cleared and the
// content replaced by a fresh empty text.
void TextInputCore::wipe() {
    content.wipe_in_place();
    for (auto* stack : {&undo_stack, &redo_stack}) {
        for (const TextInputSnapshot& state : *stack) state.content.wipe_in_place();
        stack->clear();
    }
    if (pending_history) pending_history->snapshot.content.wipe_in_place();
    pending_history.reset();
    content = SharedText();
    selected_range = {0, 0};
    selection_reversed = false;
    marked_range.reset();
    is_selecting = false;
}

// Text and ranges come from one snapshot, so the offsets fit the content. Resetting
// `pending_history` keeps the next edit from joining a group whose entry undo has already taken
// off the stack.
void TextInputCore::restore(const TextInputSnapshot& state) {
    content = state.content;
    selected_range = state.selected_range;
    selection_reversed = state.selection_reversed;
    marked_range = state.marked_range;
    is_selecting = false;
    pause_blink();
    pending_history.reset();
}

bool TextInputCore::undo() {
    if (undo_stack.empty()) return false;
    TextInputSnapshot state = std::move(undo_stack.back());
    undo_stack.pop_back();
    // The current state must be saved for redo before `restore` overwrites it. `redo` mirrors this
    // with the stacks exchanged.
    redo_stack.push_back(snapshot());
    restore(state);
    return true;
}

bool TextInputCore::redo() {
    if (redo_stack.empty()) return false;
    TextInputSnapshot state = std::move(redo_stack.back());
    redo_stack.pop_back();
    undo_stack.push_back(snapshot());
    restore(state);
    return true;
}

// Copies the selection and returns its range but leaves the text in place: removing it is up to
// the caller.
std::optional<ByteRange> TextInputCore::cut(ui::App& app) {
    if (selected_range.is_empty()) return std::nullopt;
    copy(app);
    return selected_range;
}

// An empty selection leaves the clipboard as it was.
void TextInputCore::copy(ui::App& app) {
    if (selected_range.is_empty()) return;
    const ByteRange r = sanitize_range(selected_range.start, selected_range.end);
    ui::ClipboardItem item;
    item.text = std::string(content.view().substr(r.start, r.size()));
    ui::write_to_clipboard(app, item);
}

// Drops the selection, or with `keep_selection` just ends a running drag, and returns whether
// either happened. `on_blur` runs last, changed or not, so it finds the selection already settled.
bool TextInputCore::dispatch_blur(ui::Window& window, ui::App& app, bool keep_selection) {
    bool changed = false;
    if (!selected_range.is_empty() && !keep_selection) {
        const std::size_t caret = cursor_offset();
        selected_range = {caret, caret};
        selection_reversed = false;
        is_selecting = false;
        pause_blink();
        changed = true;
    } else if (is_selecting) {
        is_selecting = false;
        pause_blink();
        changed = true;
    }
    if (on_blur) on_blur(content, window, app);
    return changed;
}

}  // namespace ui_primitives::text_input_core
