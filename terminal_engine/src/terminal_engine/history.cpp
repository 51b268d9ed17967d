#include "terminal_engine/history.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace terminal_engine {

History::History(std::size_t screen_lines, std::size_t columns, std::size_t max_history, const Cell& blank)
    : screen_(screen_lines, Row(columns, blank)), max_history_(max_history) {}

bool History::push_top_into_history(std::size_t columns, const Cell& blank) {
    if (max_history_ == 0) return false;
    Row& top = screen_[screen_zero_];
    std::size_t same_from = 0;
    if (history_len_ < max_history_) {
        if (history_len_ == history_.size()) {
            // Grow the ring at its end, which must then be the newest line's place.
            std::rotate(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(history_zero_),
                        history_.end());
            history_zero_ = 0;
            history_.emplace_back();
            same_from = history_.back().pack(top);
        } else {
            same_from = history_[(history_zero_ + history_len_) % history_.size()].pack(top);
        }
        ++history_len_;
    } else {
        // Full: the oldest line's place takes the newest.
        same_from = history_[history_zero_].pack(top);
        history_zero_ = (history_zero_ + 1) % history_.size();
        ++first_key_;
    }
    // The old top row becomes the new bottom line. Packing found where its cells stop changing; when they end in
    // the blank already, only the cells before need clearing.
    if (top.size() == columns && same_from < columns && top.cells.back() == blank) {
        std::fill(top.cells.begin(), top.cells.begin() + static_cast<std::ptrdiff_t>(same_from), blank);
        top.zero_width.clear();
    } else {
        top.reset(columns, blank);
    }
    screen_zero_ = (screen_zero_ + 1) % screen_.size();
    return true;
}

void History::swap_lines(std::int32_t a, std::int32_t b) {
    std::swap(screen_[screen_index(a)], screen_[screen_index(b)]);
}

const Row& History::unpacked(std::int32_t line) const {
    if (cache_.empty()) {
        // Lines within a screen's height of each other fall in different slots (keys are consecutive).
        cache_.resize(std::bit_ceil(std::max<std::size_t>(screen_.size(), 4)));
    }
    const std::uint64_t key = key_of(line);
    CachedRow& slot = cache_[key & (cache_.size() - 1)];
    if (slot.key != key) {
        history_[history_index(line)].unpack(slot.row);
        slot.key = key;
    }
    return slot.row;
}

void History::forget_cached(std::int32_t line) {
    if (cache_.empty()) return;
    const std::uint64_t key = key_of(line);
    CachedRow& slot = cache_[key & (cache_.size() - 1)];
    if (slot.key == key) slot.key = kNoKey;
}

void History::release_cache() { std::vector<CachedRow>().swap(cache_); }

void History::drop_history() {
    first_key_ += history_len_;
    std::vector<PackedRow>().swap(history_);
    history_zero_ = 0;
    history_len_ = 0;
    release_cache();
}

void History::clear_history() { drop_history(); }

std::vector<PackedRow> History::take_history() {
    std::rotate(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(history_zero_), history_.end());
    history_.resize(history_len_);
    std::vector<PackedRow> out = std::move(history_);
    drop_history();
    return out;
}

std::vector<Row> History::take_screen() {
    std::rotate(screen_.begin(), screen_.begin() + static_cast<std::ptrdiff_t>(screen_zero_), screen_.end());
    std::vector<Row> out = std::move(screen_);
    screen_.clear();
    screen_zero_ = 0;
    return out;
}

void History::assign(std::vector<PackedRow> history, std::vector<Row> screen) {
    drop_history();
    history_ = std::move(history);
    history_len_ = history_.size();
    screen_ = std::move(screen);
    screen_zero_ = 0;
}

}  // namespace terminal_engine
