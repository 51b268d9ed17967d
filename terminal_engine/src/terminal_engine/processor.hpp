#pragma once
// Feeds bytes through the parser into a `Term` and implements synchronized updates (mode 2026): once a program
// begins an update, its output is held back until it ends the update, the held bytes outgrow a buffer, or a
// deadline passes (the owner asks for the deadline and calls `stop_sync` when it expires).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "terminal_engine/parser.hpp"
#include "terminal_engine/term.hpp"

namespace terminal_engine {

class Processor {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSyncTimeoutDuration{150};
    static constexpr std::size_t kSyncBufferLimit = 2 * 1024 * 1024;

    // `now` is the clock the deadline is taken from (steady_clock when empty); `string_cap` bounds OSC and DCS
    // strings, longer ones are swallowed to their terminator.
    explicit Processor(std::function<Clock::time_point()> now = {}, std::size_t string_cap = Parser::kDefaultStringCap);

    void advance(Term& term, std::span<const std::uint8_t> bytes);
    void advance(Term& term, std::string_view bytes) {
        advance(term, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

    // The deadline of the open synchronized update, if one is open.
    std::optional<Clock::time_point> sync_timeout() const { return deadline_; }
    // How many bytes are held back by the open update.
    std::size_t sync_bytes_count() const { return held_.size(); }
    // Ends the open update now: the held bytes are applied.
    void stop_sync(Term& term);

private:
    void feed(Term& term, std::span<const std::uint8_t> bytes);

    Parser parser_;
    std::function<Clock::time_point()> now_;
    std::vector<std::uint8_t> held_;
    std::optional<Clock::time_point> deadline_;
};

}  // namespace terminal_engine
