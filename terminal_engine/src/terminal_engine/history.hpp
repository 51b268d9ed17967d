#pragma once
// The rows of one screen and its history in a single ring buffer. Lines are addressed like the grid addresses
// them: 0 is the top screen line, negative lines are history (-1 the newest). Pushing a line into history is a
// rotation, not a copy; once the history is full its oldest row is reused as the new bottom line.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "terminal_engine/cell.hpp"

namespace terminal_engine {

class History {
public:
    History() = default;
    History(std::size_t screen_lines, std::size_t columns, std::size_t max_history, const Cell& blank);

    std::size_t screen_lines() const { return screen_lines_; }
    std::size_t history_size() const { return len_ - screen_lines_; }
    std::size_t total_lines() const { return len_; }
    std::size_t max_history() const { return max_history_; }

    Row& operator[](std::int32_t line) { return rows_[physical(line)]; }
    const Row& operator[](std::int32_t line) const { return rows_[physical(line)]; }

    // Moves the top screen line into history and makes a new blank bottom line (cleared to `blank`, `columns` wide).
    // With a full history the oldest line is dropped. Returns false when nothing can be kept (no history at all).
    bool push_top_into_history(std::size_t columns, const Cell& blank);

    void swap_lines(std::int32_t a, std::int32_t b);
    void clear_history();

    // Replaces every row at once (history first, then the screen); used by resize and reflow.
    std::vector<Row> take_all();
    void assign(std::vector<Row> rows, std::size_t screen_lines);

private:
    std::size_t physical(std::int32_t line) const {
        const auto index = static_cast<std::int64_t>(zero_) + static_cast<std::int64_t>(history_size()) + line;
        return static_cast<std::size_t>(index % static_cast<std::int64_t>(rows_.size()));
    }
    void rezero();

    std::vector<Row> rows_;
    std::size_t zero_ = 0;  // physical index of the oldest line in use
    std::size_t len_ = 0;   // lines in use: history plus screen
    std::size_t screen_lines_ = 0;
    std::size_t max_history_ = 0;
};

}  // namespace terminal_engine
