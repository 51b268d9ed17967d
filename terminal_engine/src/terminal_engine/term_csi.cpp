// Control sequences (CSI): cursor movement, editing, modes, SGR, reports and the kitty keyboard flag stacks.

#include <algorithm>
#include <string>

#include "terminal_engine/char_width.hpp"
#include "terminal_engine/colors.hpp"
#include "terminal_engine/term.hpp"

namespace terminal_engine {
namespace {

// Deep enough for any real program, bounded against a stream that only pushes.
constexpr std::size_t kKeyboardStackMax = 4096;
// At this cap a title push drops the oldest saved title, so the newest pushes still pop in order
// and a stream that only pushes can't grow the stack further.
constexpr std::size_t kTitleStackMax = 4096;

std::string num(std::size_t v) { return std::to_string(v); }

}  // namespace

// Splits sequences three ways: by private marker first, then by other intermediates, then by the
// final byte alone. `arg` reads counts and 1-based positions with 1 as the fallback, while `raw`
// serves parameters where 0 is itself a choice, as in J, K and g. Final bytes with no case are
// ignored.
void Term::csi_dispatch(const Params& params, std::string_view intermediates, char final_byte) {
    Cursor& cursor = grid_.cursor;
    const char marker = intermediates.empty() ? '\0' : intermediates[0];
    auto arg = [&](std::size_t i, std::uint16_t fallback = 1) -> std::size_t { return params.get(i, fallback); };

    // Each path through this block returns, so a marked sequence can't fall through to the plain
    // meaning of its final byte. Without that, a keyboard push, CSI > 1 u, would also run the
    // restore-cursor case of plain CSI u.
    if (marker == '?' || marker == '>' || marker == '<' || marker == '=') {
        const bool dollar = intermediates.size() == 2 && intermediates[1] == '$';
        // After a marker only a single "$" is accepted, as in the mode query CSI ? 7 $ p; other
        // combinations are dropped before the final byte is looked at.
        if (intermediates.size() > 1 && !dollar) return;
        switch (final_byte) {
            case 'h':
            case 'l':
                if (marker != '?') return;
                // Modes are applied one by one in the order given, so in CSI ? 1000 ; 1003 h the
                // last one wins. An empty parameter list changes nothing.
                for (std::size_t i = 0; i < params.size(); ++i) set_private_mode(params.raw(i), final_byte == 'h');
                return;
            case 'p':
                if (marker == '?' && dollar) report_mode(params.raw(0), true);
                return;
            case 'c':
                if (marker == '>' && params.raw(0) == 0) reply("\x1b[>0;10;1c");
                return;
            case 'u':
                // With the protocol disabled in the configuration the flags query goes unanswered
                // too, so a program probing for support gets no reply that would suggest it.
                if (config_.kitty_keyboard) keyboard_sequence(params, marker);
                return;
            case 'n':
                if (marker == '?' && params.raw(0) == 6) {
                    reply("\x1b[?" + num(cursor.point.line + 1) + ";" + num(cursor.point.column + 1) + "R");
                }
                return;
            default:
                return;
        }
    }

    // Returns even when nothing below matches: the final byte means something else with an
    // intermediate. CSI 2 SP @, for example, must not run as the plain '@' that inserts blanks.
    if (!intermediates.empty()) {
        if (intermediates == " " && final_byte == 'q') return set_cursor_style(params.raw(0));
        if (intermediates == "$" && final_byte == 'p') return report_mode(params.raw(0), false);
        // The alternate-screen and kitty bits survive the reset because they mirror state it
        // leaves alone: which grid is active and what the keyboard stack holds. Clearing them
        // would make `mode_` disagree with both. The cursor's position stays, but the margins go
        // back to the full screen and the saved cursor to its initial value.
        if (intermediates == "!" && final_byte == 'p') {
            // DECSTR soft reset: modes and pen, not the screen.
            mode_ = (mode_ & (TermMode::AltScreen | kKittyKeyboardModes)) | kDefaultModes;
            cursor.pen = Cell{};
            cursor.charsets = {};
            cursor.active_charset = 0;
            scroll_top_ = 0;
            scroll_bottom_ = grid_.screen_lines();
            grid_.saved_cursor = Cursor{};
            cursor_style_.reset();
        }
        return;
    }

    const auto line = static_cast<std::size_t>(cursor.point.line);
    switch (final_byte) {
        case '@':
            insert_blank(arg(0));
            break;
        case 'A':
            move_up(arg(0));
            break;
        case 'B':
        case 'e':
            move_down(arg(0));
            break;
        case 'C':
        case 'a':
            goto_column(cursor.point.column + arg(0));
            break;
        case 'D':
            // Moving left cancels a pending wrap, or the next character would go to the following
            // line instead of the new column. The column is unsigned, hence the `min`: from column
            // 3, a move of 10 subtracts 3 and stops at 0.
            cursor.input_needs_wrap = false;
            cursor.point.column -= std::min(arg(0), cursor.point.column);
            break;
        case 'E':
            move_down(arg(0));
            carriage_return();
            break;
        case 'F':
            move_up(arg(0));
            carriage_return();
            break;
        case 'G':
        case '`':
            goto_column(arg(0) - 1);
            break;
        case 'H':
        case 'f':
            goto_point(static_cast<std::int32_t>(arg(0)) - 1, arg(1) - 1);
            break;
        case 'I':
            move_forward_tabs(arg(0));
            break;
        case 'J':
            clear_screen(params.raw(0));
            break;
        case 'K':
            clear_line(params.raw(0));
            break;
        case 'L':
            // Insert and delete line act only while the cursor is inside the scroll region. They
            // are a scroll whose top is the cursor's line instead of the region's, so lines above
            // the cursor stay where they are.
            if (line >= scroll_top_ && line < scroll_bottom_) {
                scroll_down_from(line, arg(0));
            }
            break;
        case 'M':
            if (line >= scroll_top_ && line < scroll_bottom_) {
                scroll_up_from(line, arg(0));
            }
            break;
        case 'P':
            delete_chars(arg(0));
            break;
        case 'S':
            scroll_up(arg(0));
            break;
        case 'T':
            scroll_down(arg(0));
            break;
        case 'X':
            erase_chars(arg(0));
            break;
        case 'Z':
            move_backward_tabs(arg(0));
            break;
        case 'b':
            // Zero means nothing has been printed that could be repeated. The width stored with
            // the last character is used when there is one, and it is measured again only when the
            // stored width is 0.
            if (last_printed_ != 0) {
                const std::size_t count = std::min<std::size_t>(arg(0), 65535);
                const int w = last_printed_width_ == 0 ? char_width(last_printed_) : last_printed_width_;
                for (std::size_t i = 0; i < count; ++i) write_char(last_printed_, w);
            }
            break;
        case 'c':
            if (params.raw(0) == 0) reply("\x1b[?6c");
            break;
        case 'd':
            goto_line(static_cast<std::int32_t>(arg(0)) - 1);
            break;
        case 'g':
            // Parameter 0 removes the tab stop in the cursor's column and 3 removes them all;
            // other values do nothing. The bounds check keeps a column beyond the tab table from
            // being written.
            if (params.raw(0) == 0 && cursor.point.column < tabs_.size())
                tabs_[cursor.point.column] = false;
            else if (params.raw(0) == 3)
                std::fill(tabs_.begin(), tabs_.end(), false);
            break;
        case 'h':
        case 'l':
            for (std::size_t i = 0; i < params.size(); ++i) set_ansi_mode(params.raw(i), final_byte == 'h');
            break;
        case 'm':
            apply_sgr(params);
            break;
        case 'n':
            if (params.raw(0) == 5) {
                reply("\x1b[0n");
            } else if (params.raw(0) == 6) {
                std::size_t row = line;
                if (contains(mode_, TermMode::Origin)) row -= std::min(row, scroll_top_);
                reply("\x1b[" + num(row + 1) + ";" + num(cursor.point.column + 1) + "R");
            }
            break;
        case 'r':
            set_scroll_region(
                arg(0) - 1,
                params.get(1, static_cast<std::uint16_t>(std::min<std::size_t>(grid_.screen_lines(), 65535))));
            break;
        case 's':
            save_cursor();
            break;
        case 't':
            window_op(params);
            break;
        case 'u':
            restore_cursor();
            break;
        default:
            break;
    }
}

// Handles the same mode numbers as the private half of `report_mode`. A mode added here needs a
// case there as well, or programs asking about it are told it isn't recognised. Unknown modes are
// ignored.
void Term::set_private_mode(std::uint16_t mode, bool on) {
    switch (mode) {
        case 1:
            set_mode(TermMode::AppCursor, on);
            break;
        case 6:
            set_mode(TermMode::Origin, on);
            // The cursor goes home whenever origin mode is set or reset. This has to follow the
            // mode change, because `goto_point` honours the mode and home depends on it.
            goto_point(0, 0);
            break;
        case 7:
            set_mode(TermMode::LineWrap, on);
            break;
        case 12:
            // The event goes out only on a real change, so a program that keeps setting the same
            // value doesn't keep notifying the listener.
            if (contains(mode_, TermMode::BlinkingCursor) != on) {
                set_mode(TermMode::BlinkingCursor, on);
                send(event::CursorBlinkingChange{});
            }
            break;
        case 25:
            set_mode(TermMode::ShowCursor, on);
            // Showing or hiding the cursor changes no cell, so its line has to be marked as
            // damaged for the change to be drawn.
            damage_cursor_line();
            break;
        case 47:
        case 1047:
        case 1049:
            // A request for the screen that is already active does nothing. Otherwise a second CSI
            // ? 1049 h would swap the screens again and bring the primary back.
            if (on == contains(mode_, TermMode::AltScreen)) break;
            if (on) {
                // The order matters, since `grid_` means another screen after the swap. The cursor
                // is saved in the primary grid first and copied to a local, then given to the
                // alternate grid as both its current and its saved cursor. The primary keeps its
                // own saved copy for the way back.
                save_cursor();
                const Cursor saved = grid_.saved_cursor;
                swap_alt_screen();
                grid_.cursor = saved;
                grid_.saved_cursor = saved;
                grid_.clear_screen(grid_.blank_cell());
            } else {
                // Swapping comes first so that `restore_cursor` works on the primary screen, where
                // the cursor was saved on entry.
                swap_alt_screen();
                restore_cursor();
            }
            // The scroll margins belong to the terminal, not to a screen: both screens share them.
            break;
        case 1000:
        case 1002:
        case 1003: {
            const TermMode m = mode == 1000   ? TermMode::MouseReportClick
                               : mode == 1002 ? TermMode::MouseDrag
                                              : TermMode::MouseMotion;
            // The three reporting levels exclude each other; the latest request wins.
            if (on) mode_ = mode_ & ~kMouseModes;
            // Resetting a level clears only its own bit: CSI ? 1000 l while motion reporting
            // (1003) is on leaves motion reporting on.
            set_mode(m, on);
            send(event::MouseCursorDirty{});
            break;
        }
        case 1004:
            set_mode(TermMode::FocusInOut, on);
            break;
        case 1005:
            set_mode(TermMode::Utf8Mouse, on);
            break;
        case 1006:
            set_mode(TermMode::SgrMouse, on);
            break;
        case 1007:
            set_mode(TermMode::AlternateScroll, on);
            break;
        case 2004:
            set_mode(TermMode::BracketedPaste, on);
            break;
        case 2026:
            // Tested before the mode bit is set, so only the step from off to on raises the flag;
            // repeating the request inside an open update doesn't. While the flag is up,
            // `pause_requested` returns true to the parser.
            if (on && !contains(mode_, TermMode::SynchronizedUpdate)) sync_start_pending_ = true;
            set_mode(TermMode::SynchronizedUpdate, on);
            break;
        default:
            break;
    }
}

void Term::set_ansi_mode(std::uint16_t mode, bool on) {
    if (mode == 4)
        set_mode(TermMode::Insert, on);
    else if (mode == 20)
        set_mode(TermMode::LineFeedNewLine, on);
}

// Answers a mode query with the mode's number and state: CSI ? 7 $ p while line wrap is on gives
// CSI ? 7 ; 1 $ y. An unknown mode is answered too, with state 0, so the program isn't left
// waiting. The three alternate-screen numbers share one bit and report the same state.
void Term::report_mode(std::uint16_t mode, bool private_mode) {
    // 0: not recognised, 1: set, 2: reset.
    int state = 0;
    auto of = [&](TermMode m) { return contains(mode_, m) ? 1 : 2; };
    if (private_mode) {
        switch (mode) {
            case 1:
                state = of(TermMode::AppCursor);
                break;
            case 6:
                state = of(TermMode::Origin);
                break;
            case 7:
                state = of(TermMode::LineWrap);
                break;
            case 12:
                state = of(TermMode::BlinkingCursor);
                break;
            case 25:
                state = of(TermMode::ShowCursor);
                break;
            case 47:
            case 1047:
            case 1049:
                state = of(TermMode::AltScreen);
                break;
            case 1000:
                state = of(TermMode::MouseReportClick);
                break;
            case 1002:
                state = of(TermMode::MouseDrag);
                break;
            case 1003:
                state = of(TermMode::MouseMotion);
                break;
            case 1004:
                state = of(TermMode::FocusInOut);
                break;
            case 1005:
                state = of(TermMode::Utf8Mouse);
                break;
            case 1006:
                state = of(TermMode::SgrMouse);
                break;
            case 1007:
                state = of(TermMode::AlternateScroll);
                break;
            case 2004:
                state = of(TermMode::BracketedPaste);
                break;
            case 2026:
                state = of(TermMode::SynchronizedUpdate);
                break;
            default:
                break;
        }
        reply("\x1b[?" + num(mode) + ";" + num(static_cast<std::size_t>(state)) + "$y");
    } else {
        if (mode == 4)
            state = of(TermMode::Insert);
        else if (mode == 20)
            state = of(TermMode::LineFeedNewLine);
        reply("\x1b[" + num(mode) + ";" + num(static_cast<std::size_t>(state)) + "$y");
    }
}

// Odd values from 1 to 5 choose a blinking shape and the even ones after them its steady form. 0
// leaves `style` empty, which hands the choice back to the configured default. Values above 6
// return before anything changes.
void Term::set_cursor_style(std::uint16_t ps) {
    std::optional<CursorStyle> style;
    switch (ps) {
        case 0:
            break;
        case 1:
            style = CursorStyle{CursorShape::Block, true};
            break;
        case 2:
            style = CursorStyle{CursorShape::Block, false};
            break;
        case 3:
            style = CursorStyle{CursorShape::Underline, true};
            break;
        case 4:
            style = CursorStyle{CursorShape::Underline, false};
            break;
        case 5:
            style = CursorStyle{CursorShape::Beam, true};
            break;
        case 6:
            style = CursorStyle{CursorShape::Beam, false};
            break;
        default:
            return;
    }
    // Blinking is compared as it takes effect, with the default filled in, and must be read before
    // the assignment. If the default is steady, going from style 1 to 0 reports a change, while
    // going from 2 to 0 does not.
    const bool was_blinking = cursor_style_.value_or(config_.default_cursor_style).blinking;
    cursor_style_ = style;
    if (cursor_style_.value_or(config_.default_cursor_style).blinking != was_blinking)
        send(event::CursorBlinkingChange{});
    damage_cursor_line();
}

void Term::window_op(const Params& params) {
    switch (params.raw(0)) {
        case 14:
            // The reply needs the cell size in pixels, so the event carries a function that
            // formats the answer once it is given a `WindowSize`. It captures nothing and so
            // doesn't depend on this object's lifetime. The products are computed in `size_t`: 24
            // lines of 20 pixels report a height of 480.
            send(event::TextAreaSizeRequest{[](WindowSize s) {
                return "\x1b[4;" + num(std::size_t{s.lines} * s.cell_height) + ";" +
                       num(std::size_t{s.columns} * s.cell_width) + "t";
            }});
            break;
        case 16:
            send(event::TextAreaSizeRequest{
                [](WindowSize s) { return "\x1b[6;" + num(s.cell_height) + ";" + num(s.cell_width) + "t"; }});
            break;
        case 18:
            reply("\x1b[8;" + num(grid_.screen_lines()) + ";" + num(grid_.columns()) + "t");
            break;
        case 22:
            if (title_stack_.size() >= kTitleStackMax) title_stack_.erase(title_stack_.begin());
            // The title is pushed even when none is set, so that a later pop can restore the state
            // of having no title.
            title_stack_.push_back(title_);
            break;
        case 23:
            if (!title_stack_.empty()) {
                auto title = std::move(title_stack_.back());
                title_stack_.pop_back();
                set_title(std::move(title));
            }
            break;
        default:
            break;
    }
}

// The top of the stack holds the flags in force, and an empty stack means 0. A query only replies
// and returns; the push, pop and set forms all end in `sync_keyboard_mode`, which must run after
// each change of the stack to keep the mode bits in step.
void Term::keyboard_sequence(const Params& params, char marker) {
    switch (marker) {
        case '?':
            reply("\x1b[?" + num(keyboard_flags()) + "u");
            return;
        case '>': {
            if (keyboard_stack_.size() >= kKeyboardStackMax) keyboard_stack_.erase(keyboard_stack_.begin());
            keyboard_stack_.push_back(static_cast<std::uint8_t>(params.raw(0) & keyboard_flag::kAll));
            break;
        }
        case '<': {
            // The count is limited to the stack's depth, since the subtraction below is unsigned.
            // Popping 5 from a stack of 3 empties it, and the flags are then 0.
            const std::size_t n = std::min<std::size_t>(params.get(0, 1), keyboard_stack_.size());
            keyboard_stack_.resize(keyboard_stack_.size() - n);
            break;
        }
        case '=': {
            const auto flags = static_cast<std::uint8_t>(params.raw(0) & keyboard_flag::kAll);
            const std::uint16_t how = params.get(1, 1);
            // The set form edits the top entry in place, so an empty stack first gets a zero
            // entry; `back()` on an empty vector is undefined. The second parameter selects how:
            // with 5 on top and flags 1, replacing (1) gives 1, adding (2) gives 5 and removing
            // (3) gives 4. Other values leave the entry as it is.
            if (keyboard_stack_.empty()) keyboard_stack_.push_back(0);
            std::uint8_t& top = keyboard_stack_.back();
            if (how == 1)
                top = flags;
            else if (how == 2)
                top |= flags;
            else if (how == 3)
                top &= static_cast<std::uint8_t>(~flags);
            break;
        }
        default:
            return;
    }
    sync_keyboard_mode();
}

// Edits the pen of the active screen's cursor in parameter order, so later attributes build on or
// override earlier ones. No parameters at all means the same as a single 0, a full reset. Unknown
// codes are skipped.
void Term::apply_sgr(const Params& params) {
    Cell& pen = grid_.cursor.pen;
    auto set = [&](std::uint16_t f) { pen.flags |= f; };
    auto clear = [&](std::uint16_t f) { pen.flags &= static_cast<std::uint16_t>(~f); };
    if (params.empty()) {
        pen = Cell{};
        return;
    }
    // Extended colours come as sub-parameters (38:2::r:g:b, 38:5:n) or as following parameters (38;2;r;g;b).
    auto extended = [&](std::size_t& i) -> std::optional<Color> {
        const auto group = params.group(i);
        // The colon form lies within one parameter group, so `i` stays put and a malformed colour
        // costs only that group; the attributes after it still apply.
        if (group.size() > 1) {
            if (group[1] == 5 && group.size() >= 3) return Color::make_indexed(static_cast<std::uint8_t>(group[2]));
            if (group[1] == 2 && group.size() >= 5) {
                // A group of six or more has a colour-space slot before red. 38:2::10:20:30 has
                // six entries, the third empty, and red is at index 3; 38:2:10:20:30 has five and
                // red is at index 2.
                const std::size_t base = group.size() >= 6 ? 3 : 2;
                return Color::make_rgb(Rgb{static_cast<std::uint8_t>(group[base]),
                                           static_cast<std::uint8_t>(group[base + 1]),
                                           static_cast<std::uint8_t>(group[base + 2])});
            }
            return std::nullopt;
        }
        if (i + 1 >= params.size()) return std::nullopt;
        const auto kind = params.raw(i + 1);
        if (kind == 5 && i + 2 < params.size()) {
            const auto idx = params.raw(i + 2);
            // Moves `i` to the last parameter used, so that the caller's loop steps onto the next
            // attribute. In 38;5;196;1 it goes from 0 to 2, and the loop then reads the 1 as bold.
            i += 2;
            return Color::make_indexed(static_cast<std::uint8_t>(idx));
        }
        if (kind == 2 && i + 4 < params.size()) {
            const Rgb rgb{static_cast<std::uint8_t>(params.raw(i + 2)), static_cast<std::uint8_t>(params.raw(i + 3)),
                          static_cast<std::uint8_t>(params.raw(i + 4))};
            i += 4;
            return Color::make_rgb(rgb);
        }
        // An incomplete or unknown semicolon form gives no clue where the colour ends, so the rest
        // of the sequence is dropped. Otherwise the 1 and 4 of a truncated 38;2;1;4 would turn on
        // bold and underline.
        i = params.size();
        return std::nullopt;
    };
    for (std::size_t i = 0; i < params.size(); ++i) {
        const auto group = params.group(i);
        const std::uint16_t p = group[0];
        switch (p) {
            case 0:
                pen = Cell{};
                break;
            case 1:
                set(flag::kBold);
                break;
            case 2:
                set(flag::kDim);
                break;
            case 3:
                set(flag::kItalic);
                break;
            case 4: {
                // Clearing first keeps the underline styles exclusive: 4:3 after a plain 4 leaves
                // only the curl. It also makes 4:0 remove the underline, as does a style number
                // not listed here.
                clear(flag::kAllUnderlines);
                const std::uint16_t style = group.size() > 1 ? group[1] : 1;
                if (style == 1)
                    set(flag::kUnderline);
                else if (style == 2)
                    set(flag::kDoubleUnderline);
                else if (style == 3)
                    set(flag::kUndercurl);
                else if (style == 4)
                    set(flag::kDottedUnderline);
                else if (style == 5)
                    set(flag::kDashedUnderline);
                break;
            }
            case 5:
            case 6:
                set(flag::kBlink);
                break;
            case 7:
                set(flag::kInverse);
                break;
            case 8:
                set(flag::kHidden);
                break;
            case 9:
                set(flag::kStrikeout);
                break;
            case 21:
                clear(flag::kAllUnderlines);
                set(flag::kDoubleUnderline);
                break;
            case 22:
                // Bold and dim have separate codes to turn them on but share this one to turn them
                // off.
                clear(flag::kBold | flag::kDim);
                break;
            case 23:
                clear(flag::kItalic);
                break;
            case 24:
                clear(flag::kAllUnderlines);
                break;
            case 25:
                clear(flag::kBlink);
                break;
            case 27:
                clear(flag::kInverse);
                break;
            case 28:
                clear(flag::kHidden);
                break;
            case 29:
                clear(flag::kStrikeout);
                break;
            case 38:
                // A colour that could not be read leaves the pen's current one in place; the same
                // holds for 48 and 58.
                if (auto c = extended(i)) pen.fg = *c;
                break;
            case 39:
                pen.fg = kDefaultForeground;
                break;
            case 48:
                if (auto c = extended(i)) pen.bg = *c;
                break;
            case 49:
                pen.bg = kDefaultBackground;
                break;
            case 53:
                pen.decorations |= decoration::kOverline;
                break;
            case 55:
                pen.decorations &= static_cast<std::uint8_t>(~decoration::kOverline);
                break;
            case 58:
                if (auto c = extended(i)) {
                    // Kept as a palette index in the cell's spare byte: direct colours by their nearest entry, the
                    // theme's named colours as the standard sixteen.
                    std::uint8_t index = 0;
                    if (c->kind == Color::Kind::Indexed) {
                        index = c->palette_index();
                    } else if (c->kind == Color::Kind::Spec) {
                        index = nearest_xterm_color(c->rgb());
                    } else {
                        index = static_cast<std::uint8_t>(std::min<std::uint16_t>(c->named_index(), 15));
                    }
                    // Index 0 is a palette entry of its own, so the decoration bit is what tells a
                    // chosen underline colour from none. The two are set together here and cleared
                    // together by 59.
                    pen.underline_color = index;
                    pen.decorations |= decoration::kUnderlineColor;
                }
                break;
            case 59:
                pen.decorations &= static_cast<std::uint8_t>(~decoration::kUnderlineColor);
                pen.underline_color = 0;
                break;
            default:
                // The basic colours map to named colours 0 to 7 and the bright ranges to 8 to 15:
                // 31 becomes 1 and 94 becomes 12.
                if (p >= 30 && p <= 37)
                    pen.fg = Color::make_named(static_cast<std::uint16_t>(p - 30));
                else if (p >= 40 && p <= 47)
                    pen.bg = Color::make_named(static_cast<std::uint16_t>(p - 40));
                else if (p >= 90 && p <= 97)
                    pen.fg = Color::make_named(static_cast<std::uint16_t>(p - 90 + 8));
                else if (p >= 100 && p <= 107)
                    pen.bg = Color::make_named(static_cast<std::uint16_t>(p - 100 + 8));
                break;
        }
    }
}

}  // namespace terminal_engine
