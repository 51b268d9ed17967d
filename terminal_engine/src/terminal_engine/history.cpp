#include "terminal_engine/history.hpp"

#include <algorithm>

namespace terminal_engine {

History::History(std::size_t screen_lines, std::size_t columns, std::size_t max_history, const Cell& blank)
    : rows_(screen_lines, Row(columns, blank)),
      len_(screen_lines),
      screen_lines_(screen_lines),
      max_history_(max_history) {}

void History::rezero() {
    if (zero_ == 0) return;
    std::rotate(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(zero_), rows_.end());
    zero_ = 0;
}

bool History::push_top_into_history(std::size_t columns, const Cell& blank) {
    if (max_history_ == 0) return false;
    if (history_size() < max_history_) {
        if (len_ == rows_.size()) {
            // Grow the ring at its physical end; with zero at 0 that is right after the bottom line.
            rezero();
            rows_.emplace_back(columns, blank);
        } else {
            rows_[(zero_ + len_) % rows_.size()].reset(columns, blank);
        }
        ++len_;
        return true;
    }
    // Full: the oldest row becomes the new bottom line.
    Row& reused = rows_[zero_];
    reused.reset(columns, blank);
    zero_ = (zero_ + 1) % rows_.size();
    return true;
}

void History::swap_lines(std::int32_t a, std::int32_t b) { std::swap(rows_[physical(a)], rows_[physical(b)]); }

void History::clear_history() {
    std::vector<Row> screen;
    screen.reserve(screen_lines_);
    for (std::size_t i = 0; i < screen_lines_; ++i) screen.push_back(std::move((*this)[static_cast<std::int32_t>(i)]));
    rows_ = std::move(screen);
    zero_ = 0;
    len_ = screen_lines_;
}

std::vector<Row> History::take_all() {
    rezero();
    rows_.resize(len_);
    std::vector<Row> out = std::move(rows_);
    rows_.clear();
    len_ = 0;
    return out;
}

void History::assign(std::vector<Row> rows, std::size_t screen_lines) {
    rows_ = std::move(rows);
    zero_ = 0;
    len_ = rows_.size();
    screen_lines_ = screen_lines;
}

}  // namespace terminal_engine
