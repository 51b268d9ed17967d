#pragma once
// The terminal model shared by a terminal tab, its backend and the thread that feeds it output: the engine's state
// and its byte processor, each behind a fair lock, and a counter that tells the view whether to repaint.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/terminal/fair_lock.hpp"
#include "terminal_engine/processor.hpp"
#include "terminal_engine/term.hpp"

namespace quorvane_core::terminal {

class TerminalCore {
public:
    using Clock = terminal_engine::Processor::Clock;

    // `now` is the clock of synchronized-update deadlines (the steady clock when empty).
    explicit TerminalCore(std::unique_ptr<terminal_engine::Term> term, std::function<Clock::time_point()> now = {});

    // Feeds one chunk as read. Clears the scrollback after the chunk when it was a start-up blank fill (erasing saved
    // lines, ESC [3J, is the engine's own). True when the chunk may need a repaint: not all of it was held back by an
    // open synchronized update; the change counter then grows by one.
    bool feed_output(std::span<const std::uint8_t> bytes);
    bool feed_output(std::string_view bytes) { return feed_output(quorvane_core::as_bytes(bytes)); }

    // Runs `f` with the engine under its lock.
    template <typename F>
    decltype(auto) with_term(F&& f) {
        std::lock_guard guard(term_lock_);
        return std::forward<F>(f)(*term_);
    }

    // The deadline of an open synchronized update.
    std::optional<Clock::time_point> sync_deadline();
    // Applies the output an unfinished synchronized update held back and counts a change.
    void end_synchronized_update();
    // The child ended: the engine reports its exit event once; counts a change.
    void mark_exited();

    std::uint64_t change_count() const { return change_counter_.load(); }
    void note_change() { change_counter_.fetch_add(1); }

private:
    // Lock order: the processor's lock before the engine's.
    FairLock processor_lock_;
    terminal_engine::Processor processor_;
    FairLock term_lock_;
    std::unique_ptr<terminal_engine::Term> term_;
    std::atomic<std::uint64_t> change_counter_{0};
};

// The screen paint some console hosts send when they start: ESC [2J followed only by blanks, control bytes and
// complete CSI/OSC sequences, with a line break and, after it, a cursor-home sequence.
bool is_conhost_startup_blank_fill(std::span<const std::uint8_t> bytes);
inline bool is_conhost_startup_blank_fill(std::string_view bytes) {
    return is_conhost_startup_blank_fill(quorvane_core::as_bytes(bytes));
}

}  // namespace quorvane_core::terminal
