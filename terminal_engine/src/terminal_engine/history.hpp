#pragma once
// The rows of one screen and its history. Lines are addressed like the grid addresses them: 0 is the top screen
// line, negative lines are history (-1 the newest). The screen is a ring of full rows that the program edits; the
// history is a ring of packed rows (`PackedRow`), a row packed once as it leaves the top of the screen. Moving the top
// line into history rotates the screen ring, so the old top row becomes the new bottom line without allocating.
//
// Reading a history line unpacks it into a small cache, so the rows of a view scrolled back are unpacked once, not
// on every frame.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "terminal_engine/cell.hpp"
#include "terminal_engine/packed_row.hpp"

namespace terminal_engine {

class History {
public:
    History() = default;
    History(std::size_t screen_lines, std::size_t columns, std::size_t max_history, const Cell& blank);

    std::size_t screen_lines() const { return screen_.size(); }
    std::size_t history_size() const { return history_len_; }
    std::size_t total_lines() const { return screen_.size() + history_len_; }
    std::size_t max_history() const { return max_history_; }

    // A screen line, to change it; history lines change only through `edit`.
    Row& operator[](std::int32_t line) {
        assert(line >= 0);
        return screen_[screen_index(line)];
    }
    // Any line. A history line comes from the cache: the reference holds until another history line is read that
    // shares its cache slot, and lines closer together than a screen's height never share one.
    const Row& operator[](std::int32_t line) const {
        if (line >= 0) return screen_[screen_index(line)];
        return unpacked(line);
    }

    // Runs `change` on a line; a history line is unpacked for it and packed again.
    template <typename F>
    void edit(std::int32_t line, F&& change) {
        if (line >= 0) {
            change(screen_[screen_index(line)]);
            return;
        }
        Row row;
        PackedRow& packed = history_[history_index(line)];
        packed.unpack(row);
        change(row);
        packed.pack(row);
        forget_cached(line);
    }

    // Moves the top screen line into history and makes a new blank bottom line (cleared to `blank`, `columns` wide).
    // With a full history the oldest line is dropped. Returns false when nothing can be kept (no history at all).
    bool push_top_into_history(std::size_t columns, const Cell& blank);

    // Swaps two screen lines.
    void swap_lines(std::int32_t a, std::int32_t b);
    void clear_history();
    // Lets go of the rows unpacked for reading (the view is back on the live screen).
    void release_cache();

    // Replaces every row at once; used by resize and reflow. History comes oldest first, the screen top first.
    std::vector<PackedRow> take_history();
    std::vector<Row> take_screen();
    void assign(std::vector<PackedRow> history, std::vector<Row> screen);

private:
    std::size_t screen_index(std::int32_t line) const {
        return (screen_zero_ + static_cast<std::size_t>(line)) % screen_.size();
    }
    // Position in `history_` of history line `line` (negative).
    std::size_t history_index(std::int32_t line) const {
        const std::size_t age = history_len_ - static_cast<std::size_t>(-static_cast<std::int64_t>(line));
        return (history_zero_ + age) % history_.size();
    }
    // A key no other history line has had since this grid was made: cached rows are found by it, so a line that
    // took an old line's place in the ring is never mistaken for it.
    std::uint64_t key_of(std::int32_t line) const {
        return first_key_ + history_len_ - static_cast<std::uint64_t>(-static_cast<std::int64_t>(line));
    }
    const Row& unpacked(std::int32_t line) const;
    void forget_cached(std::int32_t line);
    void drop_history();

    static constexpr std::uint64_t kNoKey = std::numeric_limits<std::uint64_t>::max();
    struct CachedRow {
        std::uint64_t key = kNoKey;
        Row row;
    };

    std::vector<Row> screen_;
    std::size_t screen_zero_ = 0;  // index in `screen_` of line 0
    std::vector<PackedRow> history_;
    std::size_t history_zero_ = 0;  // index in `history_` of the oldest line
    std::size_t history_len_ = 0;
    std::size_t max_history_ = 0;
    std::uint64_t first_key_ = 0;  // key of the oldest history line
    mutable std::vector<CachedRow> cache_;
};

}  // namespace terminal_engine
