// Re-wrapping of the primary screen and its history when the column count changes. Lines joined by soft wraps
// are laid out again at the new width; the cursor stays on the character it was on, and keeps its screen row
// where it can.

#include <algorithm>
#include <optional>

#include "terminal_engine/grid.hpp"

namespace terminal_engine {
namespace {

struct Landing {
    std::size_t row = 0;
    std::size_t column = 0;
    bool pending_wrap = false;  // past the end of a full row: the next character starts a new row
};

class Rewrapper {
public:
    Rewrapper(std::vector<Row>& out, std::size_t width) : out_(out), width_(width) {}

    // Lays out one logical line; returns where each asked offset landed.
    void lay_out(const std::vector<Cell>& cells, const std::vector<std::pair<std::size_t, std::u32string>>& marks,
                 std::optional<std::size_t> cursor, std::optional<Landing>& cursor_at, std::optional<std::size_t> saved,
                 std::optional<Landing>& saved_at) {
        start_row();
        std::size_t mark = 0;
        const std::size_t len = cells.size();
        std::size_t k = 0;
        while (k < len) {
            Cell c = cells[k];
            const bool wide = c.has(flag::wide_char);
            if (column_ == width_) next_row();
            if (wide && width_ >= 2 && column_ == width_ - 1) {
                Cell spacer;
                spacer.flags = flag::leading_wide_char_spacer;
                row_[column_] = spacer;
                next_row();
            }
            const bool paired = wide && k + 1 < len && cells[k + 1].has(flag::wide_char_spacer);
            if (wide && width_ < 2) c.flags &= static_cast<std::uint16_t>(~flag::wide_char);
            place(k, c, marks, mark, cursor, cursor_at, saved, saved_at);
            ++k;
            if (paired) {
                if (width_ >= 2) place(k, cells[k], marks, mark, cursor, cursor_at, saved, saved_at);
                else land(k, cursor, cursor_at, saved, saved_at, column_ - 1);
                ++k;
            }
        }
        // Offsets past the content (a cursor after a prompt) stay on the last row, as close as the width allows.
        auto past_end = [&](std::optional<std::size_t> offset, std::optional<Landing>& at) {
            if (!offset || *offset < len) return;
            const std::size_t column = *offset - row_start_offset_;
            at = column < width_ ? Landing{out_.size(), column} : Landing{out_.size(), width_ - 1, true};
        };
        past_end(cursor, cursor_at);
        past_end(saved, saved_at);
        out_.push_back(std::move(row_));
    }

private:
    void start_row() {
        row_ = Row(width_, Cell{});
        column_ = 0;
        row_start_offset_ = 0;
        offset_ = 0;
    }
    void next_row() {
        row_.set_wrapped(true);
        out_.push_back(std::move(row_));
        row_ = Row(width_, Cell{});
        column_ = 0;
        row_start_offset_ = offset_;
    }
    void land(std::size_t k, std::optional<std::size_t> cursor, std::optional<Landing>& cursor_at,
              std::optional<std::size_t> saved, std::optional<Landing>& saved_at, std::size_t column) {
        if (cursor == k) cursor_at = Landing{out_.size(), column};
        if (saved == k) saved_at = Landing{out_.size(), column};
    }
    void place(std::size_t k, const Cell& c, const std::vector<std::pair<std::size_t, std::u32string>>& marks,
               std::size_t& mark, std::optional<std::size_t> cursor, std::optional<Landing>& cursor_at,
               std::optional<std::size_t> saved, std::optional<Landing>& saved_at) {
        row_[column_] = c;
        while (mark < marks.size() && marks[mark].first == k) {
            row_.zero_width.emplace_back(static_cast<std::uint16_t>(column_), marks[mark].second);
            ++mark;
        }
        land(k, cursor, cursor_at, saved, saved_at, column_);
        ++column_;
        offset_ = k + 1;
    }

    std::vector<Row>& out_;
    std::size_t width_;
    Row row_;
    std::size_t column_ = 0;
    std::size_t offset_ = 0;
    std::size_t row_start_offset_ = 0;
};

}  // namespace

void Grid::reflow(std::size_t columns, std::size_t lines) {
    const std::size_t old_lines = screen_lines();
    std::vector<Row> rows = history_.take_all();
    const std::size_t old_history = rows.size() - old_lines;
    const std::size_t cursor_source = old_history + static_cast<std::size_t>(cursor.point.line);
    const std::size_t saved_source = old_history + static_cast<std::size_t>(saved_cursor.point.line);

    std::vector<Row> out;
    out.reserve(rows.size());
    Rewrapper wrapper(out, columns);
    std::optional<Landing> cursor_at;
    std::optional<Landing> saved_at;
    std::vector<Cell> logical;
    std::vector<std::pair<std::size_t, std::u32string>> marks;

    std::size_t i = 0;
    while (i < rows.size()) {
        logical.clear();
        marks.clear();
        std::optional<std::size_t> cursor_offset;
        std::optional<std::size_t> saved_offset;
        for (;;) {
            Row& row = rows[i];
            const bool wrapped = row.wrapped() && i + 1 < rows.size();
            std::size_t n = row.size();
            // A wide character pushed to the next line left a placeholder at the end of this one.
            if (wrapped && n > 0 && row[n - 1].has(flag::leading_wide_char_spacer)) --n;
            if (i == cursor_source) cursor_offset = logical.size() + cursor.point.column;
            if (i == saved_source) saved_offset = logical.size() + saved_cursor.point.column;
            std::sort(row.zero_width.begin(), row.zero_width.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto& [col, chars] : row.zero_width)
                if (col < n) marks.emplace_back(logical.size() + col, std::move(chars));
            for (std::size_t col = 0; col < n; ++col) {
                Cell c = row[col];
                c.flags &= static_cast<std::uint16_t>(~(flag::wrapline | flag::leading_wide_char_spacer));
                logical.push_back(c);
            }
            ++i;
            if (!wrapped) break;
        }
        std::size_t len = logical.size();
        const std::size_t last_mark = marks.empty() ? 0 : marks.back().first + 1;
        while (len > last_mark && logical[len - 1].is_empty()) --len;
        logical.resize(len);
        wrapper.lay_out(logical, marks, cursor_offset, cursor_at, saved_offset, saved_at);
    }
    rows.clear();

    Landing cursor_landing = cursor_at.value_or(Landing{out.empty() ? 0 : out.size() - 1, 0});
    bool pending_wrap = cursor_landing.pending_wrap;
    if (cursor.input_needs_wrap && !pending_wrap) {
        // The next character goes after the last one written, which may now sit mid-row.
        if (cursor_landing.column + 1 < columns) ++cursor_landing.column;
        else pending_wrap = true;
    }

    // Keep the cursor's screen row (pulling history in when the screen grew), without cutting off content below.
    std::size_t content_end = 0;
    for (std::size_t r = out.size(); r > 0; --r)
        if (!out[r - 1].is_clear() || out[r - 1].wrapped()) {
            content_end = r;
            break;
        }
    const auto c = static_cast<std::int64_t>(cursor_landing.row);
    std::int64_t start = c - std::min<std::int64_t>(cursor.point.line, static_cast<std::int64_t>(lines) - 1);
    if (lines > old_lines) start -= static_cast<std::int64_t>(lines - old_lines);
    start = std::max<std::int64_t>(start, static_cast<std::int64_t>(content_end) - static_cast<std::int64_t>(lines));
    start = std::clamp<std::int64_t>(start, 0, c);

    const auto screen_start = static_cast<std::size_t>(start);
    if (out.size() > screen_start + lines) out.resize(screen_start + lines);
    while (out.size() < screen_start + lines) out.emplace_back(columns, Cell{});
    std::size_t dropped = 0;
    if (screen_start > max_history()) {
        dropped = screen_start - max_history();
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(dropped));
    }

    columns_ = columns;
    history_.assign(std::move(out), lines);
    cursor.point.line = static_cast<std::int32_t>(cursor_landing.row - screen_start);
    cursor.point.column = std::min(cursor_landing.column, columns - 1);
    cursor.input_needs_wrap = pending_wrap;
    if (saved_at) {
        const auto line = static_cast<std::int64_t>(saved_at->row) - start;
        saved_cursor.point.line = static_cast<std::int32_t>(std::clamp<std::int64_t>(line, 0, lines - 1));
        saved_cursor.point.column = std::min(saved_at->column, columns - 1);
    }
    saved_cursor.input_needs_wrap = false;
}

}  // namespace terminal_engine
