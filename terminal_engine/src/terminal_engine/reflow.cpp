// Re-wrapping of the primary screen and its history when the column count changes. Lines joined by soft wraps
// are laid out again at the new width; the cursor stays on the character it was on, and keeps its screen row
// where it can.

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "terminal_engine/grid.hpp"
#include "terminal_engine/packed_row.hpp"

namespace terminal_engine {
namespace {

struct Landing;
struct Tracked;

struct Landing {
    std::size_t row = 0;
    std::size_t column = 0;
    bool pending_wrap = false;  // past the end of a full row: the next character starts a new row
};

// A position in the logical line being laid out (the cursor, the saved cursor, the top of the old screen).
struct Tracked {
    std::optional<std::size_t> offset;
    std::optional<Landing> at;
};

class Rewrapper {
public:
    Rewrapper(std::vector<PackedRow>& out, std::size_t width) : out_(out), width_(width) {}

    // Lays out one logical line and records where each tracked offset of it landed.
    void lay_out(const std::vector<Cell>& cells, const std::vector<std::pair<std::size_t, std::u32string>>& marks,
                 std::span<Tracked> tracked) {
        start_row();
        std::size_t mark = 0;
        const std::size_t len = cells.size();
        std::size_t k = 0;
        while (k < len) {
            Cell c = cells[k];
            const bool wide = c.has(flag::kWideChar);
            if (column_ == width_) next_row();
            if (wide && width_ >= 2 && column_ == width_ - 1) {
                Cell spacer;
                spacer.flags = flag::kLeadingWideCharSpacer;
                row_[column_] = spacer;
                next_row();
            }
            const bool paired = wide && k + 1 < len && cells[k + 1].has(flag::kWideCharSpacer);
            if (wide && width_ < 2) c.flags &= static_cast<std::uint16_t>(~flag::kWideChar);
            place(k, c, marks, mark, tracked);
            ++k;
            if (paired) {
                if (width_ >= 2)
                    place(k, cells[k], marks, mark, tracked);
                else
                    land(k, tracked, column_ - 1);
                ++k;
            }
        }
        // Offsets past the content (a cursor after a prompt) stay on the last row, as close as the width allows.
        for (Tracked& t : tracked) {
            if (!t.offset || *t.offset < len) continue;
            const std::size_t column = *t.offset - row_start_offset_;
            t.at = column < width_ ? Landing{out_.size(), column} : Landing{out_.size(), width_ - 1, true};
        }
        out_.emplace_back(row_);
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
        out_.emplace_back(row_);
        row_ = Row(width_, Cell{});
        column_ = 0;
        row_start_offset_ = offset_;
    }
    void land(std::size_t k, std::span<Tracked> tracked, std::size_t column) {
        for (Tracked& t : tracked)
            if (t.offset == k) t.at = Landing{out_.size(), column};
    }
    void place(std::size_t k, const Cell& c, const std::vector<std::pair<std::size_t, std::u32string>>& marks,
               std::size_t& mark, std::span<Tracked> tracked) {
        row_[column_] = c;
        while (mark < marks.size() && marks[mark].first == k) {
            row_.zero_width.emplace_back(static_cast<std::uint16_t>(column_), marks[mark].second);
            ++mark;
        }
        land(k, tracked, column_);
        ++column_;
        offset_ = k + 1;
    }

    std::vector<PackedRow>& out_;
    std::size_t width_;
    Row row_;
    std::size_t column_ = 0;
    std::size_t offset_ = 0;
    std::size_t row_start_offset_ = 0;
};

}  // namespace

void Grid::reflow(std::size_t columns, std::size_t lines) {
    const std::size_t old_lines = screen_lines();
    // History stays packed: each row is unpacked as it is laid out, and the new rows are packed as they are made.
    std::vector<PackedRow> history = history_.take_history();
    std::vector<Row> screen = history_.take_screen();
    const std::size_t old_history = history.size();
    const std::size_t row_count = old_history + screen.size();
    Row unpacked;
    auto source = [&](std::size_t i) -> Row& {
        if (i >= old_history) return screen[i - old_history];
        history[i].unpack(unpacked);
        history[i] = PackedRow{};
        return unpacked;
    };
    const std::size_t cursor_source = old_history + static_cast<std::size_t>(cursor.point.line);
    const std::size_t saved_source = old_history + static_cast<std::size_t>(saved_cursor.point.line);

    std::vector<PackedRow> out;
    out.reserve(row_count);
    Rewrapper wrapper(out, columns);
    enum { cursor_slot, saved_slot, screen_top_slot };
    std::array<Tracked, 3> tracked;
    std::vector<Cell> logical;
    std::vector<std::pair<std::size_t, std::u32string>> marks;

    std::size_t i = 0;
    while (i < row_count) {
        logical.clear();
        marks.clear();
        std::array<Tracked, 3> here;
        for (;;) {
            Row& row = source(i);
            const bool wrapped = row.wrapped() && i + 1 < row_count;
            std::size_t n = row.size();
            // A wide character pushed to the next line left a placeholder at the end of this one.
            if (wrapped && n > 0 && row[n - 1].has(flag::kLeadingWideCharSpacer)) --n;
            if (i == cursor_source) here[cursor_slot].offset = logical.size() + cursor.point.column;
            if (i == saved_source) here[saved_slot].offset = logical.size() + saved_cursor.point.column;
            if (i == old_history) here[screen_top_slot].offset = logical.size();
            std::sort(row.zero_width.begin(), row.zero_width.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto& [col, chars] : row.zero_width)
                if (col < n) marks.emplace_back(logical.size() + col, std::move(chars));
            for (std::size_t col = 0; col < n; ++col) {
                Cell c = row[col];
                c.flags &= static_cast<std::uint16_t>(~(flag::kWrapline | flag::kLeadingWideCharSpacer));
                logical.push_back(c);
            }
            ++i;
            if (!wrapped) break;
        }
        std::size_t len = logical.size();
        const std::size_t last_mark = marks.empty() ? 0 : marks.back().first + 1;
        while (len > last_mark && logical[len - 1].is_empty()) --len;
        logical.resize(len);
        wrapper.lay_out(logical, marks, here);
        for (std::size_t k = 0; k < here.size(); ++k)
            if (here[k].at) tracked[k].at = here[k].at;
    }
    history.clear();
    screen.clear();

    Landing cursor_landing = tracked[cursor_slot].at.value_or(Landing{out.empty() ? 0 : out.size() - 1, 0});
    bool pending_wrap = cursor_landing.pending_wrap;
    if (cursor.input_needs_wrap && !pending_wrap) {
        // The next character goes after the last one written, which may now sit mid-row.
        if (cursor_landing.column + 1 < columns)
            ++cursor_landing.column;
        else
            pending_wrap = true;
    }

    // First the width changes with the old line count: narrowing keeps the old top line on top and lets wrapped
    // rows fill blank lines at the bottom, pushing into history only what the cursor needs; widening keeps the
    // bottom in place and brings history back into the rows it freed. Content below the cursor is never cut off.
    const auto total = static_cast<std::int64_t>(out.size());
    const auto c = static_cast<std::int64_t>(cursor_landing.row);
    const auto height = static_cast<std::int64_t>(old_lines);
    std::int64_t content_end = 0;
    for (std::int64_t r = total; r > 0; --r) {
        out[static_cast<std::size_t>(r - 1)].unpack(unpacked);
        if (!unpacked.is_clear() || unpacked.wrapped()) {
            content_end = r;
            break;
        }
    }
    std::int64_t start = 0;
    if (columns < columns_) {
        const auto top = static_cast<std::int64_t>(tracked[screen_top_slot].at.value_or(Landing{}).row);
        start = std::max(top, c - (height - 1));
    } else {
        start = total - height;
    }
    start = std::max(start, content_end - height);
    start = std::clamp<std::int64_t>(start, 0, c);

    const auto screen_start = static_cast<std::size_t>(start);
    if (out.size() > screen_start + old_lines) out.resize(screen_start + old_lines);
    std::vector<Row> new_screen(old_lines);
    for (std::size_t r = 0; r < old_lines; ++r) {
        if (screen_start + r < out.size())
            out[screen_start + r].unpack(new_screen[r]);
        else
            new_screen[r] = Row(columns, Cell{});
    }
    out.resize(screen_start);

    columns_ = columns;
    history_.assign(std::move(out), std::move(new_screen));
    cursor.point.line = static_cast<std::int32_t>(cursor_landing.row - screen_start);
    cursor.point.column = std::min(cursor_landing.column, columns - 1);
    cursor.input_needs_wrap = pending_wrap;
    if (const auto& saved_at = tracked[saved_slot].at) {
        const auto line = static_cast<std::int64_t>(saved_at->row) - start;
        saved_cursor.point.line = static_cast<std::int32_t>(std::clamp<std::int64_t>(line, 0, height - 1));
        saved_cursor.point.column = std::min(saved_at->column, columns - 1);
    }
    saved_cursor.input_needs_wrap = false;

    // Then the line count, as without reflow (this also trims history to its cap).
    resize_plain(columns, lines);
}

}  // namespace terminal_engine
