#pragma once
// The editing state every text widget embeds: the text, the selection, the composing range of an input method,
// undo and redo history, the caret blink phase, the focus handle, style hooks and the widget's callbacks. It knows
// nothing of lines, pixels or keys: views turn positions into byte offsets, actions and the input-method bridge call
// the operations here, and the view requests a re-render afterwards (nothing here notifies).
//
// Offsets are UTF-8 byte offsets of `content` on character boundaries; input methods speak UTF-16 code units and
// only this core converts between the two.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui_framework/clock.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/input/platform_input_handler.hpp"
#include "ui_framework/scene/color.hpp"
#include "ui_primitives/text_utils/segmentation.hpp"

namespace ui {
class App;
class Window;
}  // namespace ui

namespace ui_primitives::text_input_core {

using text_utils::ByteRange;

// An immutable text shared by copies: snapshots of the history hold the content without copying its characters.
// Every change builds a new value. Equality compares the characters.
//
// A field may hold a password, and every edit leaves a whole text behind in the history: the characters are
// overwritten when their last holder lets them go, so that freed memory keeps no plain copy of them.
class SharedText {
public:
    SharedText() : text_(empty_text()) {}
    SharedText(std::string text) : text_(make_wiped_on_release(std::move(text))) {}
    SharedText(std::string_view text) : SharedText(std::string(text)) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}

    const std::string& str() const { return *text_; }
    std::string_view view() const { return *text_; }
    operator std::string_view() const { return *text_; }
    std::size_t size() const { return text_->size(); }
    bool empty() const { return text_->empty(); }
    // Whether both hold the very same characters in memory (copies of one value).
    bool shares_with(const SharedText& other) const { return text_ == other.text_; }
    // Overwrites the characters where they lie and leaves the text empty, for every copy that shares them: the end
    // of a secret's text while copies of it may still be held.
    void wipe_in_place() const;

    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.text_ == b.text_ || *a.text_ == *b.text_;
    }

private:
    static std::shared_ptr<const std::string> make_wiped_on_release(std::string text);
    static const std::shared_ptr<const std::string>& empty_text();
    std::shared_ptr<const std::string> text_;
};

// The action that produced an edit; only consecutive Insert, Backspace or Delete edits merge into one undo step.
enum class EditKind : std::uint8_t {
    Insert = 0,
    Backspace = 1,
    Delete = 2,
    Replace = 3,
    Paste = 4,
    Cut = 5,
    Newline = 6,
    SetContent = 7,
};

// One state of the history.
struct TextInputSnapshot {
    SharedText content;
    ByteRange selected_range;
    bool selection_reversed = false;
    std::optional<ByteRange> marked_range;
    friend bool operator==(const TextInputSnapshot&, const TextInputSnapshot&) = default;
};

// The latest edit group: the state after its latest edit and the kind of its edits.
struct HistoryGroup {
    TextInputSnapshot snapshot;
    EditKind kind = EditKind::Insert;
};

using TextCallback = std::function<void(const SharedText& text, ui::Window& window, ui::App& app)>;
using ColorProvider = std::function<ui::Hsla(ui::App&)>;
using LengthProvider = std::function<float(ui::App&)>;

inline constexpr ui::Duration kBlinkInterval = std::chrono::milliseconds(500);

class TextInputCore {
public:
    // `now` reads the application's clock (the blink pause is measured on it).
    TextInputCore(ui::FocusHandle focus_handle, std::function<ui::Instant()> now);
    // The same on the application's clock.
    static TextInputCore create(ui::FocusHandle focus_handle, ui::App& app);

    // ---- State (owned here; the views and actions read and write it directly).
    SharedText content;
    SharedText placeholder;
    ByteRange selected_range;
    bool selection_reversed = false;
    std::optional<ByteRange> marked_range;
    std::vector<TextInputSnapshot> undo_stack;
    std::vector<TextInputSnapshot> redo_stack;
    std::optional<HistoryGroup> pending_history;
    ui::Instant blink_deadline;
    ui::Duration blink_interval = kBlinkInterval;
    bool cursor_visible = true;
    bool blink_task_running = false;
    ui::FocusHandle focus_handle;
    bool focused = false;
    bool is_selecting = false;
    bool autofocus = false;
    bool autofocus_applied = false;
    ui::StyleRefinement style;
    ui::StyleFunction style_fn;        // empty: none
    ui::StyleFunction focus_style_fn;  // empty: none
    ColorProvider placeholder_color;
    ColorProvider selection_color;
    ColorProvider cursor_color;
    LengthProvider selection_corner_radius;
    TextCallback on_change;
    TextCallback on_blur;
    TextCallback on_submit;

    // ---- Building blocks.
    TextInputSnapshot snapshot() const;
    // The caret: the selection's start when reversed, else its end.
    std::size_t cursor_offset() const { return selection_reversed ? selected_range.start : selected_range.end; }
    ui::Instant now() const { return now_(); }
    // Caret shown, next toggle one blink interval from now. Every caret move and every edit ends with it.
    void pause_blink();
    // An empty selection at `offset` (the direction flag is kept).
    void move_to(std::size_t offset);
    // Moves the caret end of the selection to `offset`, the anchor stays; the ends swap when they cross.
    void select_to(std::size_t offset);

    // ---- Moves.
    void move_left();
    void move_right();
    void word_left();
    void word_right();
    void select_word_left();
    void select_word_right();
    void select_all();
    // A press of the main button at `offset`, clicked `click_count` times: one places the caret (`extend`: moves the
    // selection's caret end there) and starts a drag; two select the word there and three or more everything, or,
    // with `extend` over a selection, widen it to take that in.
    void press_at(std::size_t offset, int click_count, bool extend);
    std::size_t next_boundary(std::size_t offset) const;
    std::size_t previous_boundary(std::size_t offset) const;

    // ---- UTF-16 mapping.
    std::size_t offset_to_utf16(std::size_t offset) const;
    ByteRange range_from_utf16(std::size_t start16, std::size_t end16) const;
    ByteRange range_from_utf16(ui::Utf16Range range) const { return range_from_utf16(range.start, range.end); }
    ui::Utf16Range range_to_utf16(ByteRange range) const {
        return {offset_to_utf16(range.start), offset_to_utf16(range.end)};
    }
    // The selection and the marked text as an input method sees them.
    ui::Utf16Selection selection_utf16() const { return {range_to_utf16(selected_range), selection_reversed}; }
    std::optional<ui::Utf16Range> marked_range_utf16() const {
        if (!marked_range) return std::nullopt;
        return range_to_utf16(*marked_range);
    }
    // Whether an input method's replacement of `range16` with `text` is plain typing (an Insert that may merge into
    // the undo step before it): some text, and nothing selected, composed or named to replace.
    bool is_plain_insert(std::optional<ui::Utf16Range> range16, std::string_view text) const {
        return !text.empty() && (!range16 || range16->is_empty()) && selected_range.is_empty() && !marked_range;
    }
    // Clamped to the content and lowered to character boundaries; a reversed range becomes empty at its start.
    ByteRange sanitize_range(std::size_t start, std::size_t end) const;
    // The text of a UTF-16 range and the UTF-16 range it actually covers.
    std::pair<std::string, ui::Utf16Range> text_for_range(ui::Utf16Range range16) const;

    // ---- Edits.
    // Replaces `range16` (else the marked text, else the selection) with `text` and records history, merging runs
    // of typing, backspaces or forward deletes into one undo step. False when nothing changed (nothing recorded).
    bool apply_edit_from_snapshot(const TextInputSnapshot& before, EditKind kind, std::optional<ui::Utf16Range> range16,
                                  std::string_view text);
    // The same with the range in bytes, as the views' keyboard commands name it.
    bool apply_byte_edit(const TextInputSnapshot& before, EditKind kind, std::optional<ByteRange> range,
                         std::string_view text);
    // Backspace (`backward`) or Delete: erases the selection, else the grapheme cluster before or after the caret.
    bool erase_grapheme(bool backward);
    // A composition edit: the inserted text becomes the marked text; `selected16` (within it) places the selection.
    bool apply_marked_edit(std::optional<ui::Utf16Range> range16, std::string_view text,
                           std::optional<ui::Utf16Range> selected16);
    // Silent replacement of the whole text: caret at the end, marked text and both histories cleared.
    void replace_content(SharedText text);
    // The end of a secret: the text and every state of both histories overwritten where they lie (copies held
    // elsewhere included) and dropped, leaving an empty field with no history.
    void wipe();
    bool undo();
    bool redo();

    // ---- Clipboard and blur.
    // Writes the selection to the clipboard and answers its range; none (nothing written) without a selection.
    std::optional<ByteRange> cut(ui::App& app);
    void copy(ui::App& app);
    // Focus lost: a selection collapses to the caret, a drag ends; `on_blur` gets the text. True when the view
    // should re-render. `keep_selection`: the focus went to the field's own menu, whose Copy and Cut act on the
    // selection, so it stays.
    bool dispatch_blur(ui::Window& window, ui::App& app, bool keep_selection = false);

private:
    // The target of an edit: the given UTF-16 range, else the marked range, else the selection, sanitized.
    ByteRange target_range(std::optional<ui::Utf16Range> range16) const;
    bool merges(const TextInputSnapshot& before, EditKind kind, ByteRange target, std::string_view text) const;
    void restore(const TextInputSnapshot& state);

    std::function<ui::Instant()> now_;
};

}  // namespace ui_primitives::text_input_core
