#pragma once
// The one-line text field: a view that owns an editing core and adds what a single line needs on screen: masking
// for secrets (one mask character per grapheme cluster), horizontal scrolling, mouse selection, focus and blur,
// the caret blink loop, the editing actions and the text element that draws the line. Login and password fields,
// search and filter fields, form fields and the command palette's query field are all one of these.
//
// Owners create it with `app.make_entity<SingleLineInput>(...)`, configure it before the first render (builders,
// `masked`, the core's `autofocus`, `on_blur`, style hooks), load values with `set_content_silent` and read them
// through the callbacks.

#include <memory>
#include <optional>
#include <string_view>

#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/input/input_handler.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_framework/text/shaped_line.hpp"
#include "ui_primitives/context_menu/context_menu.hpp"
#include "ui_primitives/input/actions.hpp"
#include "ui_primitives/text_input_core/text_input_core.hpp"

namespace ui_primitives::input {

using text_input_core::ByteRange;
using text_input_core::SharedText;
using text_input_core::TextCallback;
using text_input_core::TextInputCore;

inline constexpr char32_t kMaskChar = U'\u2022';

// The content offset of display offset `display` of a masked text: rounded to the nearest mask character, then the
// start of that grapheme cluster (the content's length past the last one).
std::size_t display_byte_to_content_byte(std::string_view content, char32_t mask_char, std::size_t display);
// `mask_char` once per grapheme cluster of `content`.
std::string masked_display_text(std::string_view content, char32_t mask_char);

class SingleLineInput : public ui::EntityInputHandler<SingleLineInput> {
public:
    // A new field with its own focus handle, made a tab stop.
    explicit SingleLineInput(ui::App& app);

    // ---- Owner side.
    void set_placeholder(SharedText text, ui::Context<SingleLineInput>& cx);
    // Loads a value without `on_change`: caret at the end, composition and history cleared.
    void set_content_silent(SharedText text, ui::Context<SingleLineInput>& cx);
    // Without `on_change`: the text and its whole history overwritten where they lie and dropped (`TextInputCore::
    // wipe`); what a form does with a masked field once it is submitted.
    void wipe_secret(ui::Context<SingleLineInput>& cx);
    SingleLineInput on_change(TextCallback callback) &&;
    SingleLineInput on_submit(TextCallback callback) &&;
    SingleLineInput cursor_color(text_input_core::ColorProvider provider) &&;
    SingleLineInput selection_color(text_input_core::ColorProvider provider) &&;
    SingleLineInput placeholder_color(text_input_core::ColorProvider provider) &&;

    // ---- State.
    TextInputCore core;
    std::optional<ui::Subscription> focus_subscription;
    std::optional<ui::Subscription> blur_subscription;
    // Written by the text element after each paint; none until the first.
    std::optional<float> last_text_origin_y;
    std::optional<float> last_line_height;
    std::shared_ptr<const ui::ShapedLine> last_layout;
    std::optional<ui::Bounds> last_bounds;
    char32_t mask_char = kMaskChar;
    float scroll_offset = 0;
    bool masked = false;
    // The right-click menu (Cut, Copy, Paste, Select All) and its look; its handle opens it at the pointer.
    context_menu::MenuHandle context_menu;
    std::optional<context_menu::ContextMenuStyle> context_menu_style;

    // ---- Mouse mapping.
    std::size_t index_for_mouse_position(ui::Point<float> position) const;
    // A content offset as an offset of the displayed text (the mask when masked).
    std::size_t layout_byte_for_content_byte(std::size_t offset) const;

    // ---- Rendering and events.
    ui::AnyElement render(ui::Window& window, ui::Context<SingleLineInput>& cx);
    void ensure_cursor_blink_task(ui::Context<SingleLineInput>& cx);
    void on_mouse_down(const ui::MouseDownEvent& event, ui::Window& window, ui::Context<SingleLineInput>& cx);
    void on_mouse_up(const ui::MouseUpEvent& event, ui::Window& window, ui::Context<SingleLineInput>& cx);

    // ---- Actions.
    void left(const SingleLineLeft&, ui::Window&, ui::Context<SingleLineInput>& cx);
    void right(const SingleLineRight&, ui::Window&, ui::Context<SingleLineInput>& cx);
    void select_left(const SingleLineSelectLeft&, ui::Window&, ui::Context<SingleLineInput>& cx);
    void select_right(const SingleLineSelectRight&, ui::Window&, ui::Context<SingleLineInput>& cx);
    void word_left(const SingleLineWordLeft&, ui::Window&, ui::Context<SingleLineInput>& cx);
    void word_right(const SingleLineWordRight&, ui::Window&, ui::Context<SingleLineInput>& cx);
    void select_word_left(const SingleLineSelectWordLeft&, ui::Window&, ui::Context<SingleLineInput>& cx);
    void select_word_right(const SingleLineSelectWordRight&, ui::Window&, ui::Context<SingleLineInput>& cx);
    void home(const SingleLineHome&, ui::Window&, ui::Context<SingleLineInput>& cx);
    void end(const SingleLineEnd&, ui::Window&, ui::Context<SingleLineInput>& cx);
    void select_line_start(const SingleLineSelectLineStart&, ui::Window&, ui::Context<SingleLineInput>& cx);
    void select_line_end(const SingleLineSelectLineEnd&, ui::Window&, ui::Context<SingleLineInput>& cx);
    void select_all(const SingleLineSelectAll&, ui::Window&, ui::Context<SingleLineInput>& cx);
    void backspace(const SingleLineBackspace&, ui::Window& window, ui::Context<SingleLineInput>& cx);
    void delete_(const SingleLineDelete&, ui::Window& window, ui::Context<SingleLineInput>& cx);
    void backspace_word(const SingleLineBackspaceWord&, ui::Window& window, ui::Context<SingleLineInput>& cx);
    void delete_word(const SingleLineDeleteWord&, ui::Window& window, ui::Context<SingleLineInput>& cx);
    void backspace_line_start(const SingleLineBackspaceLineStart&, ui::Window& window,
                              ui::Context<SingleLineInput>& cx);
    void delete_to_line_end(const SingleLineDeleteToLineEnd&, ui::Window& window, ui::Context<SingleLineInput>& cx);
    void cut(const SingleLineCut&, ui::Window& window, ui::Context<SingleLineInput>& cx);
    void copy(const SingleLineCopy&, ui::Window& window, ui::Context<SingleLineInput>& cx);
    void paste(const SingleLinePaste&, ui::Window& window, ui::Context<SingleLineInput>& cx);
    void undo(const SingleLineUndo&, ui::Window& window, ui::Context<SingleLineInput>& cx);
    void redo(const SingleLineRedo&, ui::Window& window, ui::Context<SingleLineInput>& cx);
    void submit(const SingleLineSubmit&, ui::Window& window, ui::Context<SingleLineInput>& cx);
    void show_character_palette(const SingleLineShowCharacterPalette&, ui::Window& window,
                                ui::Context<SingleLineInput>& cx);

    // ---- Input-method bridge (the text element registers the view while it has focus).
    std::optional<ui::Utf16Selection> selected_text_range(ui::Window&, ui::Context<SingleLineInput>&) override;
    std::optional<ui::Utf16Range> marked_text_range(ui::Window&, ui::Context<SingleLineInput>&) override;
    std::optional<std::string> text_for_range(ui::Utf16Range range, std::optional<ui::Utf16Range>& adjusted,
                                              ui::Window&, ui::Context<SingleLineInput>&) override;
    void replace_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text, ui::Window& window,
                               ui::Context<SingleLineInput>& cx) override;
    void replace_and_mark_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text,
                                        std::optional<ui::Utf16Range> selected, ui::Window& window,
                                        ui::Context<SingleLineInput>& cx) override;
    void unmark_text(ui::Window&, ui::Context<SingleLineInput>&) override;
    std::optional<ui::Bounds> bounds_for_range(ui::Utf16Range range, ui::Bounds element_bounds, ui::Window&,
                                               ui::Context<SingleLineInput>&) override;
    std::optional<std::size_t> character_index_for_point(ui::Point<float> point, ui::Window&,
                                                         ui::Context<SingleLineInput>&) override;
    ui::InputHints input_hints(ui::Window&, ui::Context<SingleLineInput>&) override;

private:
    // The menu of the latest render: its rows act on this field (its text selected or not, masked or not).
    ui::AnyElement context_menu_element(ui::Context<SingleLineInput>& cx);
    // The right button opens the menu at the pointer (the caret moves there unless the press is in the selection);
    // the middle button pastes the primary selection at the pointer.
    void on_other_mouse_down(const ui::MouseDownEvent& event, ui::Window& window, ui::Context<SingleLineInput>& cx);
    // A selection made with the pointer or Select All becomes the primary selection (never a masked field's).
    void own_primary_selection(ui::App& app) const;
    // An edit through the core; on a change `on_change` gets the new text and the view re-renders.
    void edit(const text_input_core::TextInputSnapshot& before, text_input_core::EditKind kind,
              std::optional<ByteRange> range, std::string_view text, ui::Window& window,
              ui::Context<SingleLineInput>& cx);
    void changed(bool did_change, ui::Window& window, ui::Context<SingleLineInput>& cx);
    void erase_grapheme(bool backward, ui::Window& window, ui::Context<SingleLineInput>& cx);
};

}  // namespace ui_primitives::input
