#include "quorvane_core/terminal/terminal_core.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane_core::terminal {

namespace {
constexpr std::uint8_t kEsc = 0x1b;

// Position of the first ESC [ <digit> J in the chunk, or none. Every read passes through here, so the ESCs are
// found sixteen bytes at a time: colour-heavy output has one every few dozen bytes, and a call per ESC costs more
// than reading the chunk.
std::optional<std::size_t> find_erase(std::span<const std::uint8_t> bytes, std::uint8_t digit) {
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    if (size < 4) return std::nullopt;
    const std::size_t end = size - 3;  // a match starts before this
    auto matches = [&](std::size_t at) { return data[at + 1] == '[' && data[at + 2] == digit && data[at + 3] == 'J'; };
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i esc = _mm_set1_epi8(static_cast<char>(kEsc));
    for (; at + 16 <= end; at += 16) {
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), esc)));
        while (mask != 0) {
            const std::size_t hit = at + static_cast<std::size_t>(__builtin_ctz(mask));
            if (matches(hit)) return hit;
            mask &= mask - 1;
        }
    }
#endif
    for (; at < end; ++at)
        if (data[at] == kEsc && matches(at)) return at;
    return std::nullopt;
}
}  // namespace

TerminalCore::TerminalCore(std::unique_ptr<terminal_engine::Term> term, std::function<Clock::time_point()> now)
    : processor_(std::move(now)), term_(std::move(term)) {}

bool TerminalCore::feed_output(std::span<const std::uint8_t> bytes) {
    return feed_output_in_runs(bytes, [](ReadFeed&) {});
}

void TerminalCore::ReadFeed::feed_to(std::size_t end) {
    end = std::min(end, bytes_.size());
    if (end <= fed_) return;
    const auto run = bytes_.subspan(fed_, end - fed_);
    core_.processor_.advance(*core_.term_, run);
    fed_ = end;
    changed_ = changed_ || core_.processor_.sync_bytes_count() < run.size();
}

bool TerminalCore::finish_read(const ReadFeed& feed) {
    // Erasing the saved lines (ESC [3J) is the engine's, at its place in the stream, so what survives a "clear" does
    // not depend on how the output was split into reads. A start-up blank fill is told by the shape of a whole read;
    // the lines its line breaks pushed into history go too.
    if (is_conhost_startup_blank_fill(feed.bytes_)) term_->clear_history();
    if (feed.changed_) note_change();
    return feed.changed_;
}

std::optional<TerminalCore::Clock::time_point> TerminalCore::sync_deadline() {
    std::lock_guard processor_guard(processor_lock_);
    return processor_.sync_timeout();
}

void TerminalCore::end_synchronized_update() {
    {
        std::lock_guard processor_guard(processor_lock_);
        std::lock_guard term_guard(term_lock_);
        processor_.stop_sync(*term_);
    }
    note_change();
}

void TerminalCore::mark_exited() {
    {
        std::lock_guard term_guard(term_lock_);
        term_->exit();
    }
    note_change();
}

bool is_conhost_startup_blank_fill(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return false;
    const auto found = find_erase(bytes, '2');
    if (!found) return false;
    const auto rest = bytes.subspan(*found + 4);
    if (rest.empty()) return false;

    bool seen_line_break = false;
    bool seen_home_after_break = false;
    std::size_t i = 0;
    while (i < rest.size()) {
        const std::uint8_t b = rest[i];
        if (b != kEsc) {
            if (b > 0x20) return false;
            if (b == '\r' || b == '\n') seen_line_break = true;
            ++i;
            continue;
        }
        if (i + 1 >= rest.size()) return false;
        const std::uint8_t kind = rest[i + 1];
        if (kind == '[') {
            std::size_t j = i + 2;
            while (j < rest.size() && !(rest[j] >= 0x40 && rest[j] <= 0x7e)) ++j;
            if (j >= rest.size()) return false;
            const std::string_view sequence(reinterpret_cast<const char*>(rest.data() + i), j + 1 - i);
            if (seen_line_break &&
                (sequence == "\x1b[H" || sequence == "\x1b[f" || sequence == "\x1b[1;1H" || sequence == "\x1b[1;1f"))
                seen_home_after_break = true;
            i = j + 1;
        } else if (kind == ']') {
            std::size_t j = i + 2;
            bool terminated = false;
            while (j < rest.size()) {
                if (rest[j] == 0x07) {
                    terminated = true;
                    ++j;
                    break;
                }
                if (rest[j] == kEsc && j + 1 < rest.size() && rest[j + 1] == '\\') {
                    terminated = true;
                    j += 2;
                    break;
                }
                ++j;
            }
            if (!terminated) return false;
            i = j;
        } else {
            return false;
        }
    }
    return seen_line_break && seen_home_after_break;
}

}  // namespace quorvane_core::terminal
