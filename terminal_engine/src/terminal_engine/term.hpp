#pragma once
// The terminal state: two screens (the primary with history, the alternate without), modes, the colour table,
// selection and damage. It consumes the parser's actions; `Processor` feeds it bytes. Not thread-safe: the owner
// serialises access (one lock around the engine).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "terminal_engine/colors.hpp"
#include "terminal_engine/damage.hpp"
#include "terminal_engine/events.hpp"
#include "terminal_engine/grid.hpp"
#include "terminal_engine/modes.hpp"
#include "terminal_engine/parser.hpp"
#include "terminal_engine/selection.hpp"

namespace terminal_engine {

// Who may use the clipboard through OSC 52.
enum class Osc52 : std::uint8_t { Disabled, OnlyCopy, OnlyPaste, CopyPaste };

// What a double click takes as part of a word besides letters, digits and characters beyond ASCII, as the common
// Linux terminals do: URLs, paths, addresses and dotted names are selected whole.
inline constexpr std::u32string_view kDefaultWordCharacters = U"-./_~:@%+#?&=";

struct Config {
    std::size_t scrolling_history = 10000;  // lines of history kept by the primary screen
    std::u32string word_characters{kDefaultWordCharacters};
    CursorStyle default_cursor_style{};
    bool kitty_keyboard = false;  // accept the kitty keyboard protocol's flag stack sequences
    Osc52 osc52 = Osc52::OnlyCopy;
};

// The size an owner resizes to: the text area in pixels and the grid in cells.
struct TerminalSize {
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    std::uint16_t columns = 1;
    std::uint16_t lines = 1;
};

class Term final : public ParserActions {
public:
    Term(Config config, TerminalSize size, std::unique_ptr<EventListener> listener);

    // --- Reading ---
    const Grid& grid() const { return grid_; }  // the active screen
    std::size_t columns() const { return grid_.columns(); }
    std::size_t screen_lines() const { return grid_.screen_lines(); }
    TermMode mode() const { return mode_; }
    std::uint8_t keyboard_flags() const { return keyboard_stack_.empty() ? 0 : keyboard_stack_.back(); }
    // The cursor's style: the program's DECSCUSR choice or the configured default; `Hidden` while DECTCEM is off.
    CursorStyle cursor_style() const;
    const ColorTable& colors() const { return colors_; }
    const Config& config() const { return config_; }
    bool is_exited() const { return exited_; }
    // What the next double click takes as part of a word (a changed preference reaches an open terminal).
    void set_word_characters(std::u32string characters) { config_.word_characters = std::move(characters); }

    // --- Viewport ---
    // Scrolls the display into history (positive delta) or towards the live screen; returns whether it moved.
    bool scroll_display(std::int32_t delta);
    bool scroll_to_bottom() { return scroll_display(-static_cast<std::int32_t>(grid_.display_offset())); }

    // --- Selection ---
    std::optional<Selection> selection;
    std::optional<SelectionRange> selection_range() const;
    // The selected text: line by line with trailing blanks of unwrapped lines dropped; a block selection gives
    // each line trimmed of trailing whitespace, joined by "\n"; a lines selection ends with "\n". None when there
    // is no selection or it covers nothing.
    std::optional<std::string> selection_text() const;
    // Text of the cells from `start` to `end` (inclusive), soft-wrapped lines joined, hard line ends as "\n".
    std::string bounds_to_string(Point start, Point end) const;

    // --- Damage ---
    TermDamage damage();
    void reset_damage();

    // --- Edits by the owner ---
    void resize(TerminalSize size);
    // Drops all history (erase saved lines), returns the display to the live screen and drops a selection that
    // reached into the dropped lines.
    void clear_history();
    // Drops all history and every screen line but the cursor's, which becomes the top line with the cursor still in
    // its column; drops the selection. What a user's "clear" command leaves: the prompt alone at the top.
    void clear_scrollback_and_screen();
    // The child process ended: reports `Exit` once.
    void exit();
    // Ends a synchronized update the program left open (its deadline passed or its buffer filled).
    void end_synchronized_update();
    // True once after the program began a synchronized update.
    bool take_synchronized_update_start();

    // --- Parser actions ---
    void print(char32_t c) override;
    void print_ascii(std::string_view run) override;
    void print_run(std::span<const char32_t> run) override;
    void execute(std::uint8_t control) override;
    void esc_dispatch(std::string_view intermediates, char final_byte) override;
    void csi_dispatch(const Params& params, std::string_view intermediates, char final_byte) override;
    void osc_dispatch(std::span<const std::string_view> params, bool bell_terminated) override;
    void hook(const Params&, std::string_view, char) override {}
    void put(std::uint8_t) override {}
    void unhook() override {}
    bool pause_requested() override { return sync_start_pending_; }

private:
    // Cursor movement and output.
    void write_char(char32_t c, int width);
    // Unpairs the wide character or spacer at `column` of `row` (screen line `line`) from its other half.
    void clear_wide_partner(Row& row, std::int32_t line, std::size_t column);
    // Before columns [first, end) of `row` are overwritten: unpairs the halves outside them of wide pairs they cut.
    void mend_cut_pairs(Row& row, std::int32_t line, std::size_t first, std::size_t end);
    void wrapline();
    void linefeed();
    void carriage_return();
    void reverse_index();
    void goto_point(std::int32_t line, std::size_t column);  // honours origin mode
    void goto_line(std::int32_t line);
    void goto_column(std::size_t column);
    void move_up(std::size_t n);
    void move_down(std::size_t n);
    void move_forward_tabs(std::size_t n);
    void move_backward_tabs(std::size_t n);
    void scroll_up(std::size_t n) { scroll_up_from(scroll_top_, n); }
    void scroll_down(std::size_t n) { scroll_down_from(scroll_top_, n); }
    void scroll_up_from(std::size_t top, std::size_t n);
    void scroll_down_from(std::size_t top, std::size_t n);
    void damage_region(std::size_t top);
    void insert_blank(std::size_t n);
    void delete_chars(std::size_t n);
    void erase_chars(std::size_t n);
    void erase_cells(std::int32_t line, std::size_t first, std::size_t last_exclusive);
    void clear_line(int mode);
    void clear_screen(int mode);
    void set_scroll_region(std::size_t top, std::size_t bottom);
    void save_cursor();
    void restore_cursor();
    void swap_alt_screen();
    void reset_state();
    void damage_cursor_line();

    // Sequences.
    void set_private_mode(std::uint16_t mode, bool on);
    void set_ansi_mode(std::uint16_t mode, bool on);
    void report_mode(std::uint16_t mode, bool private_mode);
    void apply_sgr(const Params& params);
    void window_op(const Params& params);
    void keyboard_sequence(const Params& params, char marker);
    void set_cursor_style(std::uint16_t ps);
    void dynamic_color(std::span<const std::string_view> params, std::size_t code, std::string_view terminator);
    void clipboard(std::span<const std::string_view> params, std::string_view terminator);
    void set_title(std::optional<std::string> title);

    void send(Event event) {
        if (listener_) listener_->send_event(std::move(event));
    }
    void reply(std::string text) { send(event::PtyWrite{std::move(text)}); }
    void set_mode(TermMode m, bool on) { mode_ = on ? (mode_ | m) : (mode_ & ~m); }
    void sync_keyboard_mode();

    Config config_;
    std::unique_ptr<EventListener> listener_;
    Grid grid_;
    Grid inactive_grid_;
    std::vector<std::uint8_t> keyboard_stack_;
    std::vector<std::uint8_t> inactive_keyboard_stack_;
    TermMode mode_ = TermMode::None;
    std::size_t scroll_top_ = 0;
    std::size_t scroll_bottom_ = 0;  // exclusive
    std::vector<bool> tabs_;
    std::optional<CursorStyle> cursor_style_;
    ColorTable colors_;
    Damage damage_;
    Point last_damaged_cursor_;
    std::size_t last_display_offset_ = 0;
    std::optional<std::string> title_;
    std::vector<std::optional<std::string>> title_stack_;
    char32_t last_printed_ = 0;
    int last_printed_width_ = 0;
    bool sync_start_pending_ = false;
    bool exited_ = false;
};

}  // namespace terminal_engine
