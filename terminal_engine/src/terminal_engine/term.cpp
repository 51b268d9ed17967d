/*
 * Applies parsed terminal output to a grid of cells: text, control characters, escape sequences
 * and edits take effect at the cursor stored in `grid_`. The main and alternate screens are two
 * grids that `swap_alt_screen` exchanges, so the other methods simply work on `grid_`. A character
 * in the last column leaves the cursor there with `input_needs_wrap` set, and the wrap happens
 * when the next one is printed. Edits keep both halves of a wide character consistent, carry the
 * selection along when lines scroll, and record damage, which the owner reads with `damage` and
 * then clears with `reset_damage`.
 */
#include "terminal_engine/term.hpp"

#include <algorithm>
#include <array>

#include "terminal_engine/char_width.hpp"

namespace terminal_engine {
namespace {

constexpr std::size_t kTabWidth = 8;

// DEC special graphics (line drawing) for 0x5F..0x7E.
char32_t dec_special(char32_t c) {
    static constexpr char32_t table[] = {U' ',      U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A',
                                         U'\u00B0', U'\u00B1', U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C',
                                         U'\u2514', U'\u253C', U'\u23BA', U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD',
                                         U'\u251C', U'\u2524', U'\u2534', U'\u252C', U'\u2502', U'\u2264', U'\u2265',
                                         U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7'};
    // The table has one entry for each of the 32 codes in this range and must keep that length.
    // For example 'q' (0x71) is index 18, the horizontal line U+2500.
    if (c >= 0x5f && c <= 0x7e) return table[c - 0x5f];
    return c;
}

}  // namespace

Term::Term(Config config, TerminalSize size, std::unique_ptr<EventListener> listener)
    : config_(std::move(config)), listener_(std::move(listener)) {
    // At least one row and column, because code throughout computes `columns - 1` and
    // `screen_lines() - 1` on unsigned values.
    const std::size_t columns = std::max<std::size_t>(size.columns, 1);
    const std::size_t lines = std::max<std::size_t>(size.lines, 1);
    grid_ = Grid(columns, lines, config_.scrolling_history);
    // The alternate screen is given no history.
    inactive_grid_ = Grid(columns, lines, 0);
    damage_.resize(lines, columns);
    // Comes last because it reads its dimensions from `grid_` and marks `damage_` as full.
    reset_state();
}

// Restores modes, margins, tab stops, stacks and pending state, but leaves the grids, selection,
// colours and title alone; a full reset replaces those before calling this.
void Term::reset_state() {
    const std::size_t columns = grid_.columns();
    const std::size_t lines = grid_.screen_lines();
    mode_ = kDefaultModes;
    scroll_top_ = 0;
    scroll_bottom_ = lines;
    tabs_.assign(columns, false);
    // Starts at the first multiple, so column 0 is no stop: 20 columns get stops at 8 and 16.
    for (std::size_t c = kTabWidth; c < columns; c += kTabWidth) tabs_[c] = true;
    cursor_style_.reset();
    keyboard_stack_.clear();
    inactive_keyboard_stack_.clear();
    title_stack_.clear();
    last_printed_ = 0;
    sync_start_pending_ = false;
    damage_.set_full();
}

CursorStyle Term::cursor_style() const {
    CursorStyle style = cursor_style_.value_or(config_.default_cursor_style);
    // Changes only the returned copy, so the chosen shape comes back once the cursor is shown
    // again.
    if (!contains(mode_, TermMode::ShowCursor)) style.shape = CursorShape::Hidden;
    return style;
}

// ---------------------------------------------------------------- printing

void Term::clear_wide_partner(Row& row, std::int32_t line, std::size_t column) {
    // Call before overwriting one half of a wide pair. The other half becomes a narrow blank that
    // keeps its colours, so no lone half stays behind; this cell loses its wide flags but keeps
    // its `ch`, which the caller replaces.
    Cell& cell = row[column];
    const std::size_t last = grid_.columns() - 1;
    if (cell.has(flag::kWideChar)) {
        if (column < last) {
            Cell& spacer = row[column + 1];
            spacer.flags &= static_cast<std::uint16_t>(~flag::kWideCharSpacer);
            spacer.ch = U' ';
        }
        if (column == 0 && line > grid_.topmost_line()) grid_.unmark_leading_spacer(line - 1);
    } else if (cell.has(flag::kWideCharSpacer) && column > 0) {
        Cell& wide = row[column - 1];
        wide.flags &= static_cast<std::uint16_t>(~flag::kWideChar);
        wide.ch = U' ';
        // A spacer in column 1 means that the wide character starts at column 0, the same case as
        // above.
        if (column == 1 && line > grid_.topmost_line()) grid_.unmark_leading_spacer(line - 1);
    }
    cell.flags &= static_cast<std::uint16_t>(~(flag::kWideChar | flag::kWideCharSpacer));
}

void Term::mend_cut_pairs(Row& row, std::int32_t line, std::size_t first, std::size_t end) {
    // Only the halves outside the stretch need mending: a spacer at its start loses its wide character on the left,
    // a wide character at its end loses its spacer on the right; the halves inside are overwritten. Text lands on
    // wide pairs at random, so the mends are selects, not branches; only the rare pair split across two lines
    // (a wide character that wrapped, cut at the start of its line) takes a branch.
    const std::size_t columns = grid_.columns();
    // Both tests read the old flags, so this must run before the stretch [first, end) is written,
    // and the stretch must not be empty. With a pair on columns 3 and 4, writing from 4 turns
    // column 3 into a narrow blank.
    const bool cuts_left = first > 0 && row[first].has(flag::kWideCharSpacer);
    const bool cuts_right = end < columns && row[end - 1].has(flag::kWideChar);
    // Column 0 holding a wide character and column 1 holding a spacer both mean that a pair
    // starting the line is about to be destroyed.
    if (first <= 1 && line > grid_.topmost_line() &&
        row[first].has(first == 0 ? flag::kWideChar : flag::kWideCharSpacer)) {
        grid_.unmark_leading_spacer(line - 1);
    }
    if (first > 0) {
        Cell& left = row[first - 1];
        // Without a cut the cell gets its own character back, and the mask 0xffff leaves its flags
        // as they are.
        left.ch = cuts_left ? U' ' : left.ch;
        left.flags &= static_cast<std::uint16_t>(cuts_left ? ~flag::kWideChar : 0xffff);
    }
    if (end < columns) {
        Cell& right = row[end];
        right.ch = cuts_right ? U' ' : right.ch;
        right.flags &= static_cast<std::uint16_t>(cuts_right ? ~flag::kWideCharSpacer : 0xffff);
    }
}

void Term::wrapline() {
    // Leaves `input_needs_wrap` set when wrapping is off, so callers have to clear it themselves.
    if (!contains(mode_, TermMode::LineWrap)) return;
    Cursor& cursor = grid_.cursor;
    // Set before any scroll, so that the row takes the mark with it when it moves up. Reflow and
    // the selection searches rely on it to join the rows again.
    grid_[cursor.point.line].set_wrapped(true);
    cursor.input_needs_wrap = false;
    cursor.point.column = 0;
    // True only on the last line of the scroll region. Below the region the cursor moves down
    // until the last screen line, where it stays and returns to column 0.
    if (static_cast<std::size_t>(cursor.point.line) + 1 >= scroll_bottom_ &&
        static_cast<std::size_t>(cursor.point.line) < scroll_bottom_) {
        scroll_up(1);
    } else if (static_cast<std::size_t>(cursor.point.line) + 1 < grid_.screen_lines()) {
        ++cursor.point.line;
    }
}

void Term::write_char(char32_t c, int width) {
    Cursor& cursor = grid_.cursor;
    const std::size_t columns = grid_.columns();
    // A wrap left over from the previous character is done now, so a line filled exactly to its
    // end does not scroll until more text arrives.
    if (cursor.input_needs_wrap) {
        wrapline();
        if (cursor.input_needs_wrap) cursor.input_needs_wrap = false;  // no wrap mode: overwrite the last column
    }
    const std::size_t w = static_cast<std::size_t>(width);
    // Insert mode opens room exactly as ICH does, so wide pairs split by the shift and combining marks of the
    // shifted characters are handled in one place.
    if (contains(mode_, TermMode::Insert) && cursor.point.column + w < columns) insert_blank(w);
    // Writes one cell at the cursor without moving it. The row is looked up on each call because a
    // wrap in between can change the line. The old pair is broken up before the cell is
    // overwritten, since that relies on the old flags, and combining marks of the replaced
    // character are dropped.
    auto put = [&](char32_t ch, std::uint16_t extra) {
        const auto line = cursor.point.line;
        Row& row = grid_[line];
        const std::size_t col = cursor.point.column;
        if (row[col].has(flag::kWideChar | flag::kWideCharSpacer)) clear_wide_partner(row, line, col);
        Cell& cell = row[col];
        cell.ch = ch;
        cell.take_pen(cursor.pen, extra);
        if (!row.zero_width.empty()) row.drop_zero_width(col, col + 1);
        damage_.damage_line(static_cast<std::size_t>(line), col, col);
    };
    if (w == 2) {
        if (cursor.point.column + 1 >= columns) {
            // There is no next row to move to, or a row can never hold two columns, so the
            // character is not written.
            if (!contains(mode_, TermMode::LineWrap) || columns < 2) {
                cursor.input_needs_wrap = true;
                return;
            }
            // At 80 columns with the cursor in column 79, the placeholder goes into 79, the row is
            // marked as wrapped and the character takes columns 0 and 1 of the next row. The
            // placeholder lets reflow and selection tell this gap from a typed space.
            put(U' ', flag::kLeadingWideCharSpacer);
            cursor.input_needs_wrap = false;
            wrapline();
        }
        // The first `put` breaks up an old pair on these two columns, so the second finds no stale
        // spacer there and does not blank the character just written.
        put(c, flag::kWideChar);
        ++cursor.point.column;
        put(U' ', flag::kWideCharSpacer);
    } else {
        put(c, 0);
    }
    // The column never goes past the last one; a full row is expressed by the flag instead.
    if (cursor.point.column + 1 < columns)
        ++cursor.point.column;
    else
        cursor.input_needs_wrap = true;
}

void Term::print(char32_t c) {
    const Cursor& cursor = grid_.cursor;
    // Mapped before the width is looked up, because the width has to be that of the character
    // shown.
    if (cursor.charsets[cursor.active_charset] == Charset::DecSpecialGraphics) c = dec_special(c);
    const int width = char_width(c);
    if (width == 0) {
        // Zero-width characters join the character before the cursor.
        std::size_t col = cursor.point.column;
        // With a wrap pending the cursor still stands on the last character written; otherwise
        // that character is one column to the left.
        if (!cursor.input_needs_wrap && col > 0) --col;
        Row& row = grid_[cursor.point.line];
        // Marks are kept on the left half of a wide pair, never on its spacer. Returning below
        // also leaves `last_printed_` at the base character.
        if (row[col].has(flag::kWideCharSpacer) && col > 0) --col;
        row.push_zero_width(col, c);
        damage_.damage_line(static_cast<std::size_t>(cursor.point.line), col, col);
        return;
    }
    write_char(c, width);
    last_printed_ = c;
    last_printed_width_ = width;
}

void Term::print_run(std::span<const char32_t> run) {
    Cursor& cursor = grid_.cursor;
    const std::size_t columns = grid_.columns();
    // The fast path assumes that nothing shifts, that a full row can wrap, that a wide pair fits
    // in a row and that no character is remapped. In the other cases characters go one by one.
    if (contains(mode_, TermMode::Insert) || !contains(mode_, TermMode::LineWrap) || columns < 2 ||
        cursor.charsets[cursor.active_charset] != Charset::Ascii) {
        for (char32_t c : run) Term::print(c);
        return;
    }
    // Characters are laid down a row's stretch at a time: the widths of the stretch are looked up first, so wide
    // pairs cut at either end of it are mended once and the cells in between are simply overwritten, each with a
    // whole cell made from the pen once for the run.
    constexpr std::size_t kStretch = 256;
    std::array<std::uint8_t, kStretch> widths;
    const Cell& pen = cursor.pen;
    Cell narrow;
    narrow.take_pen(pen);
    Cell wide;
    wide.take_pen(pen, flag::kWideChar);
    Cell spacer;
    spacer.take_pen(pen, flag::kWideCharSpacer);
    std::size_t i = 0;
    while (i < run.size()) {
        const int first_width = char_width_of_code_point(run[i]);
        if (first_width == 0) {
            // Works from the cursor, which is up to date here because each stretch stores its end
            // position before the loop comes round.
            Term::print(run[i]);
            ++i;
            continue;
        }
        // Clears the flag for certain, since wrapping was checked on entry. The row is looked up
        // only afterwards, as this may scroll.
        if (cursor.input_needs_wrap) wrapline();
        const auto line = cursor.point.line;
        const std::size_t col = cursor.point.column;
        // How far this row takes the run: up to its end, a zero-width character or a wide one that needs a new row.
        std::size_t end = col;
        // `count` is in characters and `end` in columns, so they drift apart with wide characters.
        // A stretch cut short by `limit` simply goes on in the next round.
        std::size_t count = 0;
        bool leading_spacer = false;
        const std::size_t limit = std::min(run.size() - i, kStretch);
        for (int w = first_width; end < columns;) {
            // Only a wide character can overrun the row (a test on the end, not on the width, which varies at random
            // in mixed text).
            if (end + static_cast<std::size_t>(w) > columns) {
                // At 10 columns with the cursor at 7, two narrow characters take `end` to 9 and a
                // wide one would need 11. `end` becomes 10 to cover the placeholder column, while
                // `count` stays 2 and leaves the wide character for the next row.
                leading_spacer = true;
                ++end;
                break;
            }
            widths[count++] = static_cast<std::uint8_t>(w);
            end += static_cast<std::size_t>(w);
            if (count == limit) break;
            w = char_width_of_code_point(run[i + count]);
            if (w == 0) break;
        }
        Row& row = grid_[line];
        mend_cut_pairs(row, line, col, end);
        if (!row.zero_width.empty()) row.drop_zero_width(col, end);
        // Every character but the stretch's last writes a spacer after itself, which the next one overwrites when the
        // character was narrow: no branch on the width. The last one must not write past the stretch.
        const Cell* const by_width[] = {&narrow, &narrow, &wide};
        Cell* cell = row.cells.data() + col;
        // Writing `cell[1]` is within the stretch here, because at least one more character
        // follows.
        for (std::size_t k = 0; k + 1 < count; ++k) {
            cell[0] = *by_width[widths[k]];
            cell[0].ch = run[i + k];
            cell[1] = spacer;
            cell += widths[k];
        }
        // `count` is 0 when a wide character comes first in the last column: only the placeholder
        // is written, and the next round places the character on a fresh row.
        if (count > 0) {
            cell[0] = *by_width[widths[count - 1]];
            cell[0].ch = run[i + count - 1];
            if (widths[count - 1] == 2) cell[1] = spacer;
            cell += widths[count - 1];
            last_printed_ = run[i + count - 1];
            last_printed_width_ = widths[count - 1];
        }
        // Damage columns are inclusive, so the half-open `end` is reduced by one.
        damage_.damage_line(static_cast<std::size_t>(line), col, end - 1);
        i += count;
        if (leading_spacer) {
            // A wide character that does not fit leaves a placeholder in the last column and starts the next row.
            cell->ch = U' ';
            cell->take_pen(pen, flag::kLeadingWideCharSpacer);
            cursor.point.column = columns - 1;
            // Makes the next round call `wrapline`, which marks this row as wrapped.
            cursor.input_needs_wrap = true;
        } else if (end < columns) {
            cursor.point.column = end;
        } else {
            cursor.point.column = columns - 1;
            cursor.input_needs_wrap = true;
        }
    }
}

void Term::print_ascii(std::string_view run) {
    Cursor& cursor = grid_.cursor;
    if (contains(mode_, TermMode::Insert) || cursor.charsets[cursor.active_charset] != Charset::Ascii) {
        for (char ch : run) print(static_cast<char32_t>(ch));
        return;
    }
    const std::size_t columns = grid_.columns();
    const bool wrap = contains(mode_, TermMode::LineWrap);
    while (!run.empty()) {
        // With wrapping off, 25 characters at 10 columns from column 0 fill the row with the first
        // 10, and then the 25th replaces the last of them.
        if (cursor.input_needs_wrap) {
            if (wrap) {
                wrapline();
            } else {
                // Without wrapping everything lands on the last column; only the final character remains.
                run = run.substr(run.size() - 1);
                cursor.input_needs_wrap = false;
            }
        }
        const auto line = cursor.point.line;
        Row& row = grid_[line];
        const std::size_t col = cursor.point.column;
        // At least 1, since the cursor is never past the last column, so `col + n - 1` below is
        // valid and the loop makes progress.
        const std::size_t n = std::min(columns - col, run.size());
        // Only the first and last cells can belong to a pair that reaches outside the stretch;
        // pairs inside it are overwritten whole.
        if (row[col].has(flag::kWideChar | flag::kWideCharSpacer)) clear_wide_partner(row, line, col);
        if (row[col + n - 1].has(flag::kWideChar | flag::kWideCharSpacer)) clear_wide_partner(row, line, col + n - 1);
        const Cell& pen = cursor.pen;
        Cell* cells = row.cells.data() + col;
        for (std::size_t i = 0; i < n; ++i) {
            cells[i].ch = static_cast<unsigned char>(run[i]);
            cells[i].take_pen(pen);
        }
        if (!row.zero_width.empty()) row.drop_zero_width(col, col + n);
        damage_.damage_line(static_cast<std::size_t>(line), col, col + n - 1);
        last_printed_ = static_cast<unsigned char>(run[n - 1]);
        last_printed_width_ = 1;
        run.remove_prefix(n);
        if (col + n < columns) {
            cursor.point.column = col + n;
        } else {
            cursor.point.column = columns - 1;
            // A run that ends exactly at the row's end does not wrap yet; later text decides that.
            cursor.input_needs_wrap = true;
        }
    }
}

// ---------------------------------------------------------------- C0 and ESC

void Term::execute(std::uint8_t control) {
    Cursor& cursor = grid_.cursor;
    switch (control) {
        case 0x07:
            send(event::Bell{});
            break;
        case 0x08:  // BS
            if (cursor.point.column > 0) --cursor.point.column;
            // Backspace cancels a pending wrap, so after a full row it moves from the last column
            // to the one before and the next character is written there.
            cursor.input_needs_wrap = false;
            break;
        case 0x09:
            move_forward_tabs(1);
            break;
        case 0x0a:
        case 0x0b:
        case 0x0c:
            // Line feed, vertical tab and form feed act alike: they move down and keep the column
            // unless the new-line mode is on.
            linefeed();
            if (contains(mode_, TermMode::LineFeedNewLine)) carriage_return();
            break;
        case 0x0d:
            carriage_return();
            break;
        case 0x0e:
            cursor.active_charset = 1;
            break;  // SO
        case 0x0f:
            cursor.active_charset = 0;
            break;  // SI
        default:
            break;
    }
}

void Term::esc_dispatch(std::string_view intermediates, char final_byte) {
    if (intermediates.empty()) {
        switch (final_byte) {
            case '7':
                save_cursor();
                return;
            case '8':
                restore_cursor();
                return;
            case 'D':
                linefeed();
                return;
            case 'E':
                linefeed();
                carriage_return();
                return;
            case 'H':
                // Sets a stop at the cursor column for later tab moves.
                if (grid_.cursor.point.column < tabs_.size()) tabs_[grid_.cursor.point.column] = true;
                return;
            case 'M':
                reverse_index();
                return;
            case 'c': {
                // Full reset: both screens, history, modes, colours and the title.
                if (contains(mode_, TermMode::AltScreen)) swap_alt_screen();
                const std::size_t columns = grid_.columns();
                const std::size_t lines = grid_.screen_lines();
                // The swap above made `grid_` the primary screen again, so it is the one that gets
                // history. New grids also bring fresh cursors and saved cursors.
                grid_ = Grid(columns, lines, config_.scrolling_history);
                inactive_grid_ = Grid(columns, lines, 0);
                selection.reset();
                colors_.reset_all();
                title_.reset();
                // Runs after the grids are replaced because it takes the margins and tab stops
                // from the new `grid_`.
                reset_state();
                send(event::ResetTitle{});
                return;
            }
            case '=':
                set_mode(TermMode::AppKeypad, true);
                return;
            case '>':
                set_mode(TermMode::AppKeypad, false);
                return;
            default:
                return;
        }
    }
    if (intermediates.size() == 1) {
        const char i = intermediates[0];
        if (i == '#' && final_byte == '8') {
            // DECALN: fill the screen with 'E' for alignment, with the margins reset and the cursor home.
            for (std::int32_t line = 0; line < static_cast<std::int32_t>(grid_.screen_lines()); ++line) {
                Row& row = grid_[line];
                row.reset(grid_.columns(), Cell{});
                for (Cell& c : row.cells) c.ch = U'E';
            }
            // The margins go back first, because in origin mode `goto_point` counts from
            // `scroll_top_` and would otherwise not reach the screen's top line.
            scroll_top_ = 0;
            scroll_bottom_ = grid_.screen_lines();
            goto_point(0, 0);
            damage_.set_full();
            return;
        }
        // 4 means that the intermediate names none of the four slots, and the sequence is ignored.
        std::size_t slot = 4;
        if (i == '(')
            slot = 0;
        else if (i == ')')
            slot = 1;
        else if (i == '*')
            slot = 2;
        else if (i == '+')
            slot = 3;
        if (slot < 4) {
            // Every final byte other than '0' selects ASCII, including those of sets that are not
            // supported.
            grid_.cursor.charsets[slot] = final_byte == '0' ? Charset::DecSpecialGraphics : Charset::Ascii;
        }
    }
}

// ---------------------------------------------------------------- cursor and scrolling

void Term::carriage_return() {
    grid_.cursor.point.column = 0;
    // Without this the next character would still wrap and land one line too low.
    grid_.cursor.input_needs_wrap = false;
}

void Term::linefeed() {
    Cursor& cursor = grid_.cursor;
    cursor.input_needs_wrap = false;
    const std::size_t next = static_cast<std::size_t>(cursor.point.line) + 1;
    // Scrolls only from the bottom line of the region. A cursor below the region moves down to the
    // last screen line and stops there. Unlike `wrapline`, the row is not marked as wrapped, so
    // reflow keeps the lines apart.
    if (next == scroll_bottom_)
        scroll_up(1);
    else if (next < grid_.screen_lines())
        ++cursor.point.line;
}

void Term::reverse_index() {
    Cursor& cursor = grid_.cursor;
    cursor.input_needs_wrap = false;
    if (static_cast<std::size_t>(cursor.point.line) == scroll_top_)
        scroll_down(1);
    else if (cursor.point.line > 0)
        --cursor.point.line;
}

void Term::goto_point(std::int32_t line, std::size_t column) {
    Cursor& cursor = grid_.cursor;
    std::int32_t top = 0;
    std::int32_t bottom = static_cast<std::int32_t>(grid_.screen_lines()) - 1;
    if (contains(mode_, TermMode::Origin)) {
        top = static_cast<std::int32_t>(scroll_top_);
        bottom = static_cast<std::int32_t>(scroll_bottom_) - 1;
    }
    cursor.point.line = std::clamp(line + top, top, bottom);
    cursor.point.column = std::min(column, grid_.columns() - 1);
    cursor.input_needs_wrap = false;
}

void Term::goto_line(std::int32_t line) { goto_point(line, grid_.cursor.point.column); }

void Term::goto_column(std::size_t column) {
    // Does not go through `goto_point`, which in origin mode would add the top margin to the
    // already absolute line.
    grid_.cursor.point.column = std::min(column, grid_.columns() - 1);
    grid_.cursor.input_needs_wrap = false;
}

void Term::move_up(std::size_t n) {
    Cursor& cursor = grid_.cursor;
    // Inside the scroll region the cursor stops at its top margin.
    const auto line = static_cast<std::size_t>(cursor.point.line);
    const std::size_t floor = line >= scroll_top_ ? scroll_top_ : 0;
    cursor.point.line = static_cast<std::int32_t>(line - std::min(n, line - floor));
    cursor.input_needs_wrap = false;
}

void Term::move_down(std::size_t n) {
    Cursor& cursor = grid_.cursor;
    const auto line = static_cast<std::size_t>(cursor.point.line);
    // A cursor inside or above the region stops at the bottom margin; one below it stops at the
    // last screen line.
    const std::size_t ceiling = line < scroll_bottom_ ? scroll_bottom_ - 1 : grid_.screen_lines() - 1;
    cursor.point.line = static_cast<std::int32_t>(line + std::min(n, ceiling - std::min(line, ceiling)));
    cursor.input_needs_wrap = false;
}

void Term::move_forward_tabs(std::size_t n) {
    Cursor& cursor = grid_.cursor;
    const std::size_t last = grid_.columns() - 1;
    while (n-- > 0 && cursor.point.column < last) {
        // Steps at least once, so a cursor already on a stop goes on to the next: from 3 to 8,
        // then from 8 to 16 with the default stops. Without a further stop it ends in the last
        // column.
        do {
            ++cursor.point.column;
        } while (cursor.point.column < last && !tabs_[cursor.point.column]);
    }
}

void Term::move_backward_tabs(std::size_t n) {
    Cursor& cursor = grid_.cursor;
    // The cursor leaves the last column or stays at column 0, so a wrap that was pending no longer
    // applies.
    cursor.input_needs_wrap = false;
    while (n-- > 0 && cursor.point.column > 0) {
        do {
            --cursor.point.column;
        } while (cursor.point.column > 0 && !tabs_[cursor.point.column]);
    }
}

void Term::scroll_up_from(std::size_t top, std::size_t n) {
    if (top >= scroll_bottom_) return;
    // No more than the lines from `top` to the bottom margin: 99 lines in a region of 5 count as
    // 5. The selection and the grid must both get this limited count, or the anchors would drift
    // off their text.
    n = std::min(n, scroll_bottom_ - top);
    if (n == 0) return;
    if (selection && !selection->rotate(grid_, static_cast<std::int32_t>(top),
                                        static_cast<std::int32_t>(scroll_bottom_), static_cast<std::int32_t>(n)))
        selection.reset();
    grid_.scroll_up(top, scroll_bottom_, n, grid_.blank_cell());
    // Text that fell off the end of the history takes the selection with it.
    if (selection && std::max(selection->start.point.line, selection->end.point.line) < grid_.topmost_line())
        selection.reset();
    damage_region(top);
}

void Term::scroll_down_from(std::size_t top, std::size_t n) {
    if (top >= scroll_bottom_) return;
    n = std::min(n, scroll_bottom_ - top);
    if (n == 0) return;
    // A negative delta moves the anchors down along with the text.
    if (selection && !selection->rotate(grid_, static_cast<std::int32_t>(top),
                                        static_cast<std::int32_t>(scroll_bottom_), -static_cast<std::int32_t>(n)))
        selection.reset();
    grid_.scroll_down(top, scroll_bottom_, n, grid_.blank_cell());
    damage_region(top);
}

void Term::damage_region(std::size_t top) {
    // When the whole screen moved every line changed; saying so is cheaper than listing them.
    if (top == 0 && scroll_bottom_ == grid_.screen_lines())
        damage_.set_full();
    else
        damage_.damage_lines(top, scroll_bottom_);
}

void Term::set_scroll_region(std::size_t top, std::size_t bottom) {
    bottom = std::min(bottom, grid_.screen_lines());
    // `bottom` is exclusive and a region needs at least two lines, so 4 to 5 is refused, leaving
    // margins and cursor untouched.
    if (top + 1 >= bottom) return;
    scroll_top_ = top;
    scroll_bottom_ = bottom;
    // Called after the margins are stored, so in origin mode home is the top of the new region.
    goto_point(0, 0);
}

void Term::save_cursor() {
    // Kept in the grid, so the main and alternate screens each have their own saved cursor. Origin
    // mode lives in `mode_` and has to be copied over separately.
    grid_.saved_cursor = grid_.cursor;
    grid_.saved_cursor.origin_mode = contains(mode_, TermMode::Origin);
}

void Term::restore_cursor() {
    const Cursor saved = grid_.saved_cursor;
    grid_.cursor = saved;
    set_mode(TermMode::Origin, saved.origin_mode);
    // The position is written after `set_mode`, so it holds whatever the mode change does to the
    // cursor, and it is clamped to the present screen.
    grid_.cursor.point.line =
        std::clamp<std::int32_t>(saved.point.line, 0, static_cast<std::int32_t>(grid_.screen_lines()) - 1);
    grid_.cursor.point.column = std::min(saved.point.column, grid_.columns() - 1);
}

void Term::swap_alt_screen() {
    // Cursor, saved cursor and history move with the grid. The keyboard stacks are swapped too,
    // which is why the keyboard bits of `mode_` are rebuilt afterwards. The selection goes because
    // its coordinates refer to the other grid.
    std::swap(grid_, inactive_grid_);
    std::swap(keyboard_stack_, inactive_keyboard_stack_);
    set_mode(TermMode::AltScreen, !contains(mode_, TermMode::AltScreen));
    sync_keyboard_mode();
    selection.reset();
    damage_.set_full();
}

void Term::sync_keyboard_mode() {
    const std::uint8_t f = keyboard_flags();
    // All keyboard bits are cleared first, so that flags no longer in force do not linger from
    // before.
    mode_ = mode_ & ~kKittyKeyboardModes;
    if (f & keyboard_flag::kDisambiguate) mode_ = mode_ | TermMode::DisambiguateEscCodes;
    if (f & keyboard_flag::kReportEventTypes) mode_ = mode_ | TermMode::ReportEventTypes;
    if (f & keyboard_flag::kReportAlternateKeys) mode_ = mode_ | TermMode::ReportAlternateKeys;
    if (f & keyboard_flag::kReportAllKeysAsEsc) mode_ = mode_ | TermMode::ReportAllKeysAsEsc;
    if (f & keyboard_flag::kReportAssociatedText) mode_ = mode_ | TermMode::ReportAssociatedText;
}

// ---------------------------------------------------------------- erasing and editing

void Term::erase_cells(std::int32_t line, std::size_t first, std::size_t last_exclusive) {
    // Callers may pass an end beyond the row; an empty stretch returns before any cell is read.
    last_exclusive = std::min(last_exclusive, grid_.columns());
    if (first >= last_exclusive) return;
    Row& row = grid_[line];
    // Only a pair with one half outside the stretch needs care: with a pair on columns 4 and 5,
    // erasing from 5 must also blank 4.
    if (row[first].has(flag::kWideCharSpacer)) clear_wide_partner(row, line, first);
    if (row[last_exclusive - 1].has(flag::kWideChar)) clear_wide_partner(row, line, last_exclusive - 1);
    const Cell blank = grid_.blank_cell();
    std::fill(row.cells.begin() + static_cast<std::ptrdiff_t>(first),
              row.cells.begin() + static_cast<std::ptrdiff_t>(last_exclusive), blank);
    row.drop_zero_width(first, last_exclusive);
    damage_.damage_line(static_cast<std::size_t>(line), first, last_exclusive - 1);
}

void Term::insert_blank(std::size_t n) {
    Cursor& cursor = grid_.cursor;
    cursor.input_needs_wrap = false;
    const std::size_t columns = grid_.columns();
    const std::size_t col = cursor.point.column;
    n = std::min(n, columns - col);
    Row& row = grid_[cursor.point.line];
    if (row[col].has(flag::kWideCharSpacer)) clear_wide_partner(row, cursor.point.line, col);
    // The last `n` cells fall off the row. At 10 columns with `n` 3, a pair on 6 and 7 would lose
    // its spacer and leave half a character at the edge, so column 6 is blanked before the move.
    if (row[columns - n].has(flag::kWideCharSpacer)) clear_wide_partner(row, cursor.point.line, columns - n);
    // The end of the row has changed, so its text no longer runs on into the next one.
    row.set_wrapped(false);
    std::move_backward(row.cells.begin() + static_cast<std::ptrdiff_t>(col),
                       row.cells.end() - static_cast<std::ptrdiff_t>(n), row.cells.end());
    // Marks move with their characters. Those pushed to `columns` or beyond are dropped next, with
    // 0x10000 as an end above every 16-bit column.
    for (auto& [c, chars] : row.zero_width) c = static_cast<std::uint16_t>(c >= col ? c + n : c);
    row.drop_zero_width(columns, 0x10000);
    erase_cells(cursor.point.line, col, col + n);
    damage_.damage_line(static_cast<std::size_t>(cursor.point.line), col, columns - 1);
}

void Term::delete_chars(std::size_t n) {
    Cursor& cursor = grid_.cursor;
    cursor.input_needs_wrap = false;
    const std::size_t columns = grid_.columns();
    const std::size_t col = cursor.point.column;
    n = std::min(n, columns - col);
    Row& row = grid_[cursor.point.line];
    if (row[col].has(flag::kWideCharSpacer)) clear_wide_partner(row, cursor.point.line, col);
    // The wide character goes while its spacer would survive the shift, so the spacer is turned
    // into a plain blank first.
    if (row[col + n - 1].has(flag::kWideChar)) clear_wide_partner(row, cursor.point.line, col + n - 1);
    row.set_wrapped(false);
    // Must precede the shift of the marks below. Deleting 3 cells at column 2 moves a mark from 6
    // to 3, and dropping afterwards would remove that surviving mark.
    row.drop_zero_width(col, col + n);
    std::move(row.cells.begin() + static_cast<std::ptrdiff_t>(col + n), row.cells.end(),
              row.cells.begin() + static_cast<std::ptrdiff_t>(col));
    for (auto& [c, chars] : row.zero_width) c = static_cast<std::uint16_t>(c >= col + n ? c - n : c);
    const Cell blank = grid_.blank_cell();
    std::fill(row.cells.end() - static_cast<std::ptrdiff_t>(n), row.cells.end(), blank);
    damage_.damage_line(static_cast<std::size_t>(cursor.point.line), col, columns - 1);
}

void Term::erase_chars(std::size_t n) {
    Cursor& cursor = grid_.cursor;
    const std::size_t col = cursor.point.column;
    // A count of 0 erases one cell. Nothing shifts, unlike in `delete_chars`.
    erase_cells(cursor.point.line, col, col + std::max<std::size_t>(n, 1));
}

void Term::clear_line(int mode) {
    Cursor& cursor = grid_.cursor;
    const std::size_t columns = grid_.columns();
    const std::size_t col = cursor.point.column;
    switch (mode) {
        case 0:
            erase_cells(cursor.point.line, col, columns);
            break;
        case 1:
            // The cell under the cursor is included.
            erase_cells(cursor.point.line, 0, col + 1);
            break;
        case 2:
            erase_cells(cursor.point.line, 0, columns);
            break;
        default:
            return;
    }
    // Modes 0 and 2 erase the row's end, so it no longer continues on the next line; mode 1 keeps
    // the mark with the text to the right.
    if (mode != 1) grid_[cursor.point.line].set_wrapped(false);
}

void Term::clear_screen(int mode) {
    Cursor& cursor = grid_.cursor;
    const std::size_t columns = grid_.columns();
    const auto lines = static_cast<std::int32_t>(grid_.screen_lines());
    const Cell blank = grid_.blank_cell();
    switch (mode) {
        case 0:
            erase_cells(cursor.point.line, cursor.point.column, columns);
            grid_[cursor.point.line].set_wrapped(false);
            for (std::int32_t line = cursor.point.line + 1; line < lines; ++line) grid_.clear_line(line, blank);
            // Needed because the grid's own `clear_line` knows nothing of `damage_`.
            damage_.damage_lines(static_cast<std::size_t>(cursor.point.line), static_cast<std::size_t>(lines));
            break;
        case 1:
            for (std::int32_t line = 0; line < cursor.point.line; ++line) grid_.clear_line(line, blank);
            erase_cells(cursor.point.line, 0, cursor.point.column + 1);
            damage_.damage_lines(0, static_cast<std::size_t>(cursor.point.line) + 1);
            break;
        case 2: {
            // On the primary screen the cleared text is kept: the lines up to the last one with content move into
            // history, so "clear" never destroys what the user may want to scroll back to.
            if (!contains(mode_, TermMode::AltScreen) && grid_.max_history() > 0) {
                std::int32_t last = -1;
                for (std::int32_t line = lines - 1; line >= 0; --line)
                    if (!grid_[line].is_clear()) {
                        last = line;
                        break;
                    }
                const auto keep = static_cast<std::size_t>(last + 1);
                if (keep > 0) {
                    // `scroll_up_from` works down to `scroll_bottom_`, so the margin is opened to
                    // the whole screen for this one scroll and then put back.
                    const auto saved_bottom = scroll_bottom_;
                    scroll_bottom_ = grid_.screen_lines();
                    scroll_up_from(0, keep);
                    scroll_bottom_ = saved_bottom;
                }
            }
            grid_.clear_screen(blank);
            // A selection that now lies wholly in history still has its text and is kept; one that
            // reaches the screen has lost some.
            if (selection) {
                if (auto range = selection->to_range(grid_, config_.word_characters); range && range->end.line >= 0)
                    selection.reset();
            }
            damage_.set_full();
            break;
        }
        case 3:
            clear_history();
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- owner operations

bool Term::scroll_display(std::int32_t delta) {
    // Computed in 64 bits, so a very large `delta` cannot overflow before it is clamped between 0
    // (the live screen) and the history size.
    const auto current = static_cast<std::int64_t>(grid_.display_offset());
    const auto target = std::clamp<std::int64_t>(current + delta, 0, static_cast<std::int64_t>(grid_.history_size()));
    if (!grid_.set_display_offset(static_cast<std::size_t>(target))) return false;
    damage_.set_full();
    return true;
}

void Term::clear_history() {
    if (selection) {
        // Evaluated while the history still exists. A selection that starts in it is dropped, and
        // one entirely on the screen survives.
        const auto range = selection->to_range(grid_, config_.word_characters);
        if (!range || range->start.line < 0) selection.reset();
    }
    grid_.clear_history();
    damage_.set_full();
}

void Term::clear_scrollback_and_screen() {
    clear_history();
    const Cell blank{};
    const std::int32_t cursor_line = grid_.cursor.point.line;
    const auto lines = static_cast<std::int32_t>(grid_.screen_lines());
    // Keeps the line the cursor is on, such as a prompt, by copying it to the top. This has to
    // happen before the loop below blanks the original; the cursor's column does not change.
    if (cursor_line > 0 && cursor_line < lines) grid_[0] = grid_[cursor_line];
    grid_.cursor.point.line = 0;
    for (std::int32_t line = 1; line < lines; ++line) grid_.clear_line(line, blank);
    selection.reset();
    damage_.set_full();
}

void Term::exit() {
    // The event is sent at most once, however often this is called.
    if (exited_) return;
    exited_ = true;
    send(event::Exit{});
}

void Term::end_synchronized_update() {
    set_mode(TermMode::SynchronizedUpdate, false);
    // Also forgets a start that has not been picked up yet, so that it cannot open a new update
    // after this one has ended.
    sync_start_pending_ = false;
}

bool Term::take_synchronized_update_start() {
    // Reading clears the flag, so each start is reported once.
    const bool pending = sync_start_pending_;
    sync_start_pending_ = false;
    return pending;
}

void Term::resize(TerminalSize size) {
    const std::size_t columns = std::max<std::size_t>(size.columns, 1);
    const std::size_t lines = std::max<std::size_t>(size.lines, 1);
    // The same size changes nothing, so the selection, margins and damage stay as they are.
    if (columns == grid_.columns() && lines == grid_.screen_lines()) return;
    const bool alt = contains(mode_, TermMode::AltScreen);
    Grid& primary = alt ? inactive_grid_ : grid_;
    Grid& alternate = alt ? grid_ : inactive_grid_;
    // Only the primary screen is re-wrapped. The alternate one is resized without reflow,
    // whichever of the two is showing.
    primary.resize(true, columns, lines);
    alternate.resize(false, columns, lines);
    selection.reset();
    scroll_top_ = 0;
    scroll_bottom_ = lines;
    const std::size_t old_columns = tabs_.size();
    tabs_.resize(columns, false);
    // Existing columns keep their stops, including ones set by a program, and only new columns get
    // defaults: growing from 80 to 100 adds 80, 88 and 96.
    for (std::size_t c = old_columns; c < columns; ++c) tabs_[c] = c % kTabWidth == 0 && c > 0;
    damage_.resize(lines, columns);
    // The remembered position may lie outside the new size, and `damage` would mark a line that no
    // longer exists.
    last_damaged_cursor_ = Point{};
}

void Term::damage_cursor_line() {
    const Point cursor = grid_.cursor.point;
    damage_.damage_line(static_cast<std::size_t>(cursor.line), cursor.column, cursor.column);
}

TermDamage Term::damage() {
    // A moved viewport shows different text on every line, though no cell was edited.
    if (grid_.display_offset() != last_display_offset_) damage_.set_full();
    // The cursor's old and new cells need repainting even when no text changed.
    damage_.damage_line(static_cast<std::size_t>(last_damaged_cursor_.line), last_damaged_cursor_.column,
                        last_damaged_cursor_.column);
    damage_cursor_line();
    // Reporting does not clear anything; damage keeps adding up until `reset_damage` is called.
    return damage_.report();
}

void Term::reset_damage() {
    damage_.reset();
    // The cursor and scroll position just reported become the baseline that the next `damage`
    // compares with, so call this only after the report has been used.
    last_damaged_cursor_ = grid_.cursor.point;
    last_display_offset_ = grid_.display_offset();
}

}  // namespace terminal_engine
