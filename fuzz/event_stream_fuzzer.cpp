// The server-event stream as a hostile server may send it: bytes cut into chunks anywhere, lines of any length,
// CR and LF in any mix, invalid UTF-8. Whatever the cuts, the same events come out (or the stream ends with the same
// error), no event carries more than the cap, and no more than a line's cap is held back between chunks. Every event
// is then read the way the client reads the two it knows.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "quorvane/services/events/events.hpp"

namespace events = quorvane::services::events;
using quorvane_fuzz::as_text;

namespace {

struct Outcome {
    std::vector<events::SseEvent> events;
    std::optional<std::string> error;
};

// Feeds `text` in pieces whose lengths come from `cuts` (cycled; a zero cut is one byte).
Outcome feed(std::string_view text, std::span<const std::uint8_t> cuts) {
    events::SseStreamReader reader;
    Outcome out;
    std::size_t at = 0;
    std::size_t next_cut = 0;
    while (at < text.size()) {
        std::size_t length = text.size() - at;
        if (!cuts.empty()) {
            length = std::min<std::size_t>(length, std::max<std::size_t>(1, cuts[next_cut++ % cuts.size()]));
        }
        auto got = reader.feed(text.substr(at, length));
        at += length;
        if (!got) {
            out.error = got.error().message();
            return out;
        }
        QUORVANE_FUZZ_CHECK(reader.buffered_bytes() <= events::kMaxSseLineBytes);
        for (auto& event : *got) {
            QUORVANE_FUZZ_CHECK(event.data.size() <= events::kMaxSseEventBytes);
            QUORVANE_FUZZ_CHECK(quorvane_core::is_valid_utf8(event.name) && quorvane_core::is_valid_utf8(event.data));
            out.events.push_back(std::move(event));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte says how many of the next bytes give the chunk lengths; the rest is the stream.
    const std::size_t cut_count = std::min<std::size_t>(data[0] % 16, size - 1);
    const auto cuts = std::span(data + 1, cut_count);
    const std::string_view text = as_text(std::span(data + 1 + cut_count, size - 1 - cut_count));

    const Outcome whole = feed(text, {});
    const Outcome pieces = feed(text, cuts);
    QUORVANE_FUZZ_CHECK(whole.error == pieces.error);
    // An error ends the stream where it is found, so the events before it depend on the cuts; without one they
    // must not.
    if (!whole.error) QUORVANE_FUZZ_CHECK(whole.events == pieces.events);
    for (const auto& event : whole.events) {
        if (event.name == "vault_changed") {
            (void)quorvane_core::json::read<events::VaultChanged>(event.data);
        } else if (event.name == "profile") {
            (void)quorvane_core::json::read<events::ProfileUpdate>(event.data);
        }
    }
    return 0;
}
