/*
 * Searches the terminal grid for a query and turns the hits into scroll moves and highlight spans.
 * A scan joins soft-wrapped rows into logical lines, keeps a grid point beside each character, and
 * compares through per-character lower-case keys when case does not matter. Setting `dirty` and
 * then calling refresh_find_matches replaces `matches` and settles `current_match`, which the
 * select, reveal and highlight functions work from. A grid line becomes a viewport row by adding
 * the display offset.
 */
#include "terminal_ui/view/find.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "terminal_ui/view/line_text.hpp"

namespace terminal_ui::view {

using terminal_engine::Grid;
using terminal_engine::Term;

namespace {

// Case-insensitive comparison keys: characters compare equal when their full lower-case mappings are equal. A
// mapping of one character is that character; the rare mappings of several characters get keys above the
// Unicode range, one per distinct sequence.
class LowerCaseKeys {
public:
    // Keys for multi-character mappings depend on the order in which they are first met, so needle
    // and haystack must go through the same instance. ASCII bypasses both the cache and ICU.
    char32_t key(char32_t c) {
        if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
        if (const auto it = keys_.find(c); it != keys_.end()) return it->second;
        const char32_t k = compute(c);
        keys_.emplace(c, k);
        return k;
    }

private:
    char32_t compute(char32_t c) {
        UChar source[2];
        std::int32_t length = 0;
        UBool error = false;
        U16_APPEND(source, length, 2, static_cast<UChar32>(c), error);
        // Values above U+10FFFF have no UTF-16 form and serve as their own key.
        if (error) return c;
        UChar lowered[8];
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t size = u_strToLower(lowered, 8, source, length, "", &status);
        if (U_FAILURE(status) || size <= 0) return c;
        std::u32string sequence;
        for (std::int32_t i = 0; i < size;) {
            UChar32 cp = 0;
            U16_NEXT(lowered, i, size, cp);
            sequence.push_back(static_cast<char32_t>(cp));
        }
        if (sequence.size() == 1) return sequence.front();
        const auto found = std::find(sequences_.begin(), sequences_.end(), sequence);
        // Computed before push_back, which may reallocate and invalidate `found`. A new sequence
        // gets the current size as its index, so the first key is 0x110000 and the second
        // 0x110001.
        const auto id = static_cast<char32_t>(found - sequences_.begin());
        if (found == sequences_.end()) sequences_.push_back(std::move(sequence));
        return 0x110000 + id;
    }

    std::unordered_map<char32_t, char32_t> keys_;
    std::vector<std::u32string> sequences_;
};

// Numbers that are not plain digits count too, so a superscript two touching a match rules it out
// as a whole word.
bool is_word_character(char32_t c) {
    if (c == U'_') return true;
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(text.data(), i, length, c);
        // U8_NEXT yields a negative value for malformed bytes but still advances, so the loop ends
        // and the bad bytes show up as U+FFFD.
        out.push_back(c < 0 ? U'\ufffd' : static_cast<char32_t>(c));
    }
    return out;
}

// `text[i]` sits at `points[i]`. The two must grow together, because a match found by text index
// is turned into grid positions through `points`.
struct LogicalLine {
    std::u32string text;
    std::vector<terminal_engine::Point> points;
};

}  // namespace

std::vector<FindMatch> find_matches_in_grid(const Grid& grid, std::u32string_view query, FindOptions options,
                                            std::size_t columns) {
    std::vector<FindMatch> matches;
    columns = std::max<std::size_t>(columns, 1);
    const std::size_t screen = grid.screen_lines();
    const std::size_t total = grid.total_lines();
    // The upper limit keeps the casts to std::int32_t below lossless.
    if (query.empty() || screen == 0 || total == 0 || screen > kMaxGridLines || total > kMaxGridLines) return matches;

    LowerCaseKeys keys;
    std::u32string needle(query);
    if (!options.case_sensitive)
        for (char32_t& c : needle) c = keys.key(c);

    // History lines are negative: with 24 screen lines out of 1000 in total, the scan runs from
    // -976 to 23.
    const auto first_line = static_cast<std::int32_t>(screen) - static_cast<std::int32_t>(total);
    const auto last_line = static_cast<std::int32_t>(screen) - 1;
    LogicalLine logical;
    std::u32string haystack;
    std::int32_t line = first_line;
    while (line <= last_line) {
        logical.text.clear();
        logical.points.clear();
        // Gather one logical line: physical lines as long as each wraps onto the next.
        for (;;) {
            // The last line is treated as not wrapping whatever its flag says, so gathering cannot
            // run past the grid.
            const bool wraps = line < last_line && grid_line_soft_wraps(grid, line, columns).value_or(false);
            if (const auto text = grid_line_text(grid, line, columns)) {
                std::size_t keep = 0;
                // A wrapped row keeps its trailing blanks because the text runs on into the next
                // row; cutting them would join words that stand apart on screen.
                if (wraps) {
                    keep = std::min(text->size(), columns);
                } else if (const auto end = grid_line_content_end_col(grid, line, columns)) {
                    keep = std::min(text->size(), *end);
                }
                for (std::size_t column = 0; column < keep; ++column) {
                    // A wide character therefore takes one entry, located at its left column, and
                    // a query can match across several of them without gaps.
                    if ((*text)[column] == kSpacerMarker) continue;
                    logical.text.push_back((*text)[column]);
                    logical.points.push_back({line, column});
                }
            }
            ++line;
            if (!wraps) break;
        }
        // This also keeps the unsigned subtraction below from wrapping around. `line` has already
        // moved past the gathered rows, so continuing makes progress.
        if (needle.size() > logical.text.size()) continue;
        haystack = logical.text;
        // Keys replace characters one for one, so an index into `haystack` is also valid for
        // `logical.text` and `logical.points`.
        if (!options.case_sensitive)
            for (char32_t& c : haystack) c = keys.key(c);
        const std::size_t last_start = haystack.size() - needle.size();
        // Advancing by one finds overlaps: "aa" in "aaaa" matches at 0, 1 and 2.
        for (std::size_t start = 0; start <= last_start; ++start) {
            if (std::u32string_view(haystack).substr(start, needle.size()) != needle) continue;
            const std::size_t end = start + needle.size() - 1;
            if (options.whole_word) {
                // Neighbours come from the original text because a key may lie above the Unicode
                // range, where character properties mean nothing. The edge of a logical line
                // counts as a word boundary.
                if (start > 0 && is_word_character(logical.text[start - 1])) continue;
                if (end + 1 < logical.text.size() && is_word_character(logical.text[end + 1])) continue;
            }
            const auto& a = logical.points[start];
            const auto& b = logical.points[end];
            matches.push_back(FindMatch{a.line, a.column, b.line, b.column});
        }
    }
    return matches;
}

std::vector<FindMatch> find_matches(const Terminal& terminal, std::string_view query, FindOptions options) {
    const std::u32string needle = decode_utf8(query);
    return terminal.core()->with_term([&](Term& t) {
        return find_matches_in_grid(t.grid(), needle, options, std::max<std::size_t>(t.columns(), 1));
    });
}

void refresh_find_matches(FindState& find, const Terminal& terminal) {
    if (!find.dirty) return;
    std::optional<FindMatch> previous;
    // Copied by value because the next step replaces the vector. Matches are compared by position,
    // so one whose text has scrolled to another line is not recognised as the same.
    if (find.current_match && *find.current_match < find.matches.size()) previous = find.matches[*find.current_match];
    find.matches = find_matches(terminal, find.query, FindOptions{find.case_sensitive, find.whole_word});
    find.current_match.reset();
    if (previous) {
        const auto it = std::find(find.matches.begin(), find.matches.end(), *previous);
        if (it != find.matches.end()) find.current_match = static_cast<std::size_t>(it - find.matches.begin());
    }
    if (!find.current_match && !find.matches.empty()) find.current_match = 0;
    find.dirty = false;
    ++find.revision;
}

bool select_next_find_match(FindState& find) {
    if (find.matches.empty()) return false;
    find.current_match = find.current_match ? (*find.current_match + 1) % find.matches.size() : 0;
    ++find.revision;
    return true;
}

bool select_previous_find_match(FindState& find) {
    if (find.matches.empty()) return false;
    const std::size_t count = find.matches.size();
    // Clamping to `count` copes with an index beyond the list: with 3 matches, 9 goes to 2. Index
    // 0 wraps to 2 as well.
    find.current_match =
        (!find.current_match || *find.current_match == 0) ? count - 1 : std::min(*find.current_match, count) - 1;
    ++find.revision;
    return true;
}

bool reveal_current_find_match(const FindState& find, Terminal& terminal, std::optional<std::size_t> rows) {
    if (!find.current_match || *find.current_match >= find.matches.size()) return false;
    const auto scroll = terminal.scroll_state();
    const auto visible_rows =
        static_cast<std::int64_t>(rows ? *rows : terminal.core()->with_term([](Term& t) { return t.screen_lines(); }));
    const auto offset = static_cast<std::int64_t>(scroll.display_offset);
    const std::int64_t line = find.matches[*find.current_match].start_line;
    std::int64_t target = offset;
    if (visible_rows > 0) {
        if (offset + line < 0)
            target = -line;
        else if (offset + line >= visible_rows)
            target = std::max<std::int64_t>(visible_rows - 1 - line, 0);
    }
    target = std::min(target, static_cast<std::int64_t>(scroll.history_size));
    const std::int64_t delta = target - offset;
    if (delta == 0) return false;
    return terminal.scroll_display(static_cast<std::int32_t>(std::clamp<std::int64_t>(
        delta, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
}

VisibleFindHighlights visible_find_highlights(const FindState& find, std::size_t rows, std::size_t columns,
                                              std::size_t display_offset) {
    VisibleFindHighlights highlights(rows);
    if (!find.open || rows == 0 || columns == 0 || find.matches.empty()) return highlights;
    const auto offset = static_cast<std::int64_t>(display_offset);
    for (std::size_t i = 0; i < find.matches.size(); ++i) {
        const FindMatch& m = find.matches[i];
        if (m.end_line < m.start_line) continue;
        const bool current = find.current_match == i;
        // The 64-bit counter can step past an `end_line` equal to the largest 32-bit value without
        // overflowing.
        for (std::int64_t line = m.start_line; line <= m.end_line; ++line) {
            const std::int64_t row = line + offset;
            if (row < 0 || row >= static_cast<std::int64_t>(rows)) continue;
            const std::size_t start = line == m.start_line ? std::min(m.start_column, columns - 1) : 0;
            const std::size_t end = line == m.end_line ? std::min(m.end_column, columns - 1) : columns - 1;
            if (end < start) continue;
            auto& entry = highlights[static_cast<std::size_t>(row)];
            (current ? entry.current : entry.other).push_back(FindSpan{start, end});
        }
    }
    return highlights;
}

}  // namespace terminal_ui::view
