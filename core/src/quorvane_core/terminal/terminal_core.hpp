#pragma once
// The terminal model shared by a terminal tab, its backend and the thread that feeds it output: the engine's state
// and its byte processor, each behind a fair lock, and a counter that tells the view whether to repaint.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

    // One read fed in runs, for a caller that acts between them (takes what the stream carried there), under a
    // single hold of both locks: a prompt-heavy read has a few runs per line, and taking both locks for each of them
    // was a large part of what the output path cost beyond the engine.
    class ReadFeed {
    public:
        // Feeds the read from where the last run ended up to `end`, a position in the read; nothing when `end` is
        // not past it.
        void feed_to(std::size_t end);
        // The engine as the runs fed so far left it.
        terminal_engine::Term& term() { return *core_.term_; }

    private:
        friend class TerminalCore;
        ReadFeed(TerminalCore& core, std::span<const std::uint8_t> bytes) : core_(core), bytes_(bytes) {}
        TerminalCore& core_;
        std::span<const std::uint8_t> bytes_;
        std::size_t fed_ = 0;
        bool changed_ = false;
    };
    // Runs `between(ReadFeed&)`, which feeds the read up to the points it needs, then feeds the rest; the read as a
    // whole is what feed_output would take (a blank fill is told by its shape, the counter grows by one at most).
    template <typename F>
    bool feed_output_in_runs(std::span<const std::uint8_t> bytes, F&& between) {
        std::lock_guard processor_guard(processor_lock_);
        std::lock_guard term_guard(term_lock_);
        ReadFeed feed(*this, bytes);
        std::forward<F>(between)(feed);
        feed.feed_to(bytes.size());
        return finish_read(feed);
    }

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
    // Clears a start-up blank fill's history and counts the change of a read fed whole; under both locks.
    bool finish_read(const ReadFeed& feed);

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
