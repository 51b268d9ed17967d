/*
 * Passes terminal bytes through the parser to the Term, but holds back whatever follows the start
 * of a synchronized update so that it is applied in one go. A set deadline_ means holding is on,
 * and held_ keeps the bytes across calls. Holding ends at the end marker, at the size limit or by
 * stop_sync; the clock is read here only to set the deadline.
 */
#include "terminal_engine/processor.hpp"

#include <algorithm>

namespace terminal_engine {
namespace {
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
}

Processor::Processor(std::function<Clock::time_point()> now, std::size_t string_cap)
    : parser_(string_cap), now_(now ? std::move(now) : [] { return Clock::now(); }) {}

void Processor::advance(Term& term, std::span<const std::uint8_t> bytes) { feed(term, bytes); }

void Processor::feed(Term& term, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> pending;  // bytes released from a finished update that still need parsing
    while (!bytes.empty()) {
        if (deadline_) {
            const std::size_t before = held_.size();
            held_.insert(held_.end(), bytes.begin(), bytes.end());
            bytes = {};
            // Look for the end of the update, also where it straddles two chunks.
            const auto from = held_.begin() + static_cast<std::ptrdiff_t>(
                                                  before >= kSyncEnd.size() - 1 ? before - (kSyncEnd.size() - 1) : 0);
            // The marker has 8 bytes, so with 100 bytes held before this chunk the search starts
            // at 93, the earliest place an unseen marker can begin.
            const auto it = std::search(from, held_.end(), kSyncEnd.begin(), kSyncEnd.end());
            if (it != held_.end()) {
                const auto end = it + static_cast<std::ptrdiff_t>(kSyncEnd.size());
                std::vector<std::uint8_t> update(held_.begin(), end);
                // `bytes` is only a view, so the tail needs storage that outlives held_'s clearing
                // and this pass.
                pending.assign(end, held_.end());
                held_.clear();
                deadline_.reset();
                parser_.advance(term, update);
                term.end_synchronized_update();
                bytes = pending;
                continue;
            }
            if (held_.size() >= kSyncBufferLimit) stop_sync(term);
            return;
        }
        const std::size_t used = parser_.advance(term, bytes);
        bytes = bytes.subspan(used);
        if (term.take_synchronized_update_start()) deadline_ = now_() + kSyncTimeoutDuration;
    }
}

void Processor::stop_sync(Term& term) {
    if (!deadline_) return;
    std::vector<std::uint8_t> update = std::move(held_);
    held_.clear();
    // Must precede feed, which would otherwise put the bytes straight back into held_.
    deadline_.reset();
    term.end_synchronized_update();
    feed(term, update);
}

}  // namespace terminal_engine
