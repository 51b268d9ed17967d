#include "terminal_ui/osc_intercept/osc_interceptor.hpp"

#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quorvane_core/lib/encoding.hpp"

namespace terminal_ui::osc_intercept {

namespace {
constexpr std::uint8_t kEsc = 0x1b;
constexpr std::uint8_t kBel = 0x07;
// Either one aborts the sequence in progress, as in the engine.
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1a;

bool aborts_sequence(std::uint8_t b) { return b == kCan || b == kSub; }

// The output buffer keeps its memory between chunks up to this size.
constexpr std::size_t kKeptOutputCapacity = 256 * 1024;

// The first ESC at or after `at` that is followed by ']' or ends the chunk; `size` when there is none. Colour-heavy
// output has an ESC every few dozen bytes and almost never an ESC ], so both bytes are compared sixteen positions
// at a time rather than stopping at every ESC.
std::size_t find_escape_bracket(const std::uint8_t* data, std::size_t at, std::size_t size) {
#if defined(__SSE2__)
    const __m128i esc = _mm_set1_epi8(static_cast<char>(kEsc));
    const __m128i bracket = _mm_set1_epi8(']');
    for (; at + 17 <= size; at += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
        const auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, esc), _mm_cmpeq_epi8(next, bracket))));
        if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    for (; at + 1 < size; ++at)
        if (data[at] == kEsc && data[at + 1] == ']') return at;
    if (at + 1 == size && data[at] == kEsc) return at;
    return size;
}

bool ends_payload(std::uint8_t b) { return b == kBel || b == kEsc || aborts_sequence(b); }

// The first BEL, ESC, CAN or SUB at or after `at`; `size` when there is none.
std::size_t find_payload_end(const std::uint8_t* data, std::size_t at, std::size_t size) {
#if defined(__SSE2__)
    const __m128i bel = _mm_set1_epi8(static_cast<char>(kBel));
    const __m128i esc = _mm_set1_epi8(static_cast<char>(kEsc));
    const __m128i can = _mm_set1_epi8(static_cast<char>(kCan));
    const __m128i sub = _mm_set1_epi8(static_cast<char>(kSub));
    for (; at + 16 <= size; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, bel), _mm_cmpeq_epi8(block, esc)),
                                          _mm_or_si128(_mm_cmpeq_epi8(block, can), _mm_cmpeq_epi8(block, sub)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (at < size && !ends_payload(data[at])) ++at;
    return at;
}

// Where the plain run that starts at `from` ends: at the ESC that starts an OSC or is held because it ends the
// chunk, or at `size`. The byte after an ESC is passed on as it is, even a second ESC, so of a row of ESCs after
// another byte only the first, third, fifth... start a sequence.
std::size_t find_sequence_start(const std::uint8_t* data, std::size_t from, std::size_t size) {
    for (std::size_t at = from;;) {
        const std::size_t found = find_escape_bracket(data, at, size);
        if (found == size) return size;
        std::size_t row = found;
        while (row > from && data[row - 1] == kEsc) --row;
        if ((found - row) % 2 == 0) return found;
        at = found + 1;
    }
}

// A decimal number with an optional leading "+" (and "-" when signed) that fits T, the whole text.
template <typename T>
std::optional<T> parse_number(std::string_view text, bool allow_minus) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    } else if (!allow_minus && text.starts_with('-')) {
        return std::nullopt;
    }
    if (text.empty() || text.front() == '+') return std::nullopt;
    T value{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Decodes %XX escapes; the input unchanged when the decoded bytes are not UTF-8. Escapes of ASCII bytes leave the
// text as valid as it was, so text known to be UTF-8 is checked again only when an escape gave a byte above 0x7F.
std::string decode_percent(std::string_view text, bool text_is_utf8) {
    std::string decoded;
    decoded.reserve(text.size());
    bool gave_high_byte = false;
    for (std::size_t from = 0;;) {
        const std::size_t percent = text.find('%', from);
        decoded.append(text.substr(from, percent - from));
        if (percent == std::string_view::npos) break;
        const int hi = percent + 2 < text.size() ? quorvane_core::hex_digit_value(text[percent + 1]) : -1;
        const int lo = hi >= 0 ? quorvane_core::hex_digit_value(text[percent + 2]) : -1;
        if (lo >= 0) {
            decoded.push_back(static_cast<char>(hi * 16 + lo));
            gave_high_byte = gave_high_byte || hi >= 8;
            from = percent + 3;
        } else {
            decoded.push_back('%');
            from = percent + 1;
        }
    }
    if (text_is_utf8 && !gave_high_byte) return decoded;
    return quorvane_core::is_valid_utf8(decoded) ? decoded : std::string(text);
}

std::optional<OscEvent> parse_progress(std::string_view rest) {
    const auto semicolon = rest.find(';');
    const auto state_text = rest.substr(0, semicolon);
    auto state = parse_number<std::uint8_t>(state_text, false);
    if (!state) return std::nullopt;
    std::uint8_t value = 0;
    if (semicolon != std::string_view::npos) {
        auto value_text = rest.substr(semicolon + 1);
        value_text = value_text.substr(0, value_text.find(';'));
        if (auto parsed = parse_number<std::uint8_t>(value_text, false)) value = std::min<std::uint8_t>(*parsed, 100);
    }
    return osc_event::Progress{static_cast<std::uint8_t>(*state >= 5 ? 0 : *state), value};
}
}  // namespace

OscInterceptor::Output OscInterceptor::process(std::span<const std::uint8_t> chunk) {
    const Pass passed = pass(chunk);
    Output out;
    out.bytes.assign(passed.bytes.begin(), passed.bytes.end());
    out.events.assign(std::make_move_iterator(passed.events.begin()), std::make_move_iterator(passed.events.end()));
    out.event_offsets.assign(passed.event_offsets.begin(), passed.event_offsets.end());
    return out;
}

void OscInterceptor::pass_run(const std::uint8_t* from, const std::uint8_t* to) {
    if (from == to) return;
    if (!copied_ && from == chunk_ + untouched_) {
        untouched_ += static_cast<std::size_t>(to - from);
        return;
    }
    copied_output().insert(output_.end(), from, to);
}

std::vector<std::uint8_t>& OscInterceptor::copied_output() {
    if (!copied_) {
        output_.assign(chunk_, chunk_ + untouched_);
        copied_ = true;
    }
    return output_;
}

OscInterceptor::Pass OscInterceptor::pass(std::span<const std::uint8_t> chunk) {
    const std::uint8_t* const data = chunk.data();
    const std::size_t size = chunk.size();
    chunk_ = data;
    untouched_ = 0;
    copied_ = false;
    output_.clear();
    // A rare huge chunk does not pin its copy's memory for the terminal's lifetime.
    if (output_.capacity() > kKeptOutputCapacity) output_.shrink_to_fit();
    events_.clear();
    event_offsets_.clear();
    std::size_t i = 0;
    while (i < size) {
        switch (state_) {
            case State::Ground: {
                // Plain output, other escape sequences included, goes on in one run up to the next OSC introducer
                // (or an ESC that ends the chunk), so colour-heavy output is not cut at every ESC.
                const std::size_t end = find_sequence_start(data, i, size);
                pass_run(data + i, data + end);
                i = end;
                if (i < size) {
                    state_ = State::Escape;
                    ++i;
                }
                continue;
            }
            case State::OscBody: {
                // Payload bytes are collected in runs up to the next BEL, ESC, CAN or SUB.
                const std::size_t end = find_payload_end(data, i, size);
                const std::size_t room = kPayloadLimit - payload_.size();
                if (end - i > room) {
                    // Too long for any report: drop the whole sequence up to its terminator rather than letting its
                    // tail reach the screen as text.
                    payload_.clear();
                    state_ = State::Discard;
                    i += room + 1;
                    continue;
                }
                payload_.insert(payload_.end(), data + i, data + end);
                i = end;
                if (i < size) {
                    if (data[i] == kBel)
                        finish();
                    else if (data[i] == kEsc)
                        state_ = State::OscEscape;
                    else
                        abort_sequence();
                    ++i;
                }
                continue;
            }
            default:
                break;
        }
        const std::uint8_t b = data[i++];
        if (state_ != State::Escape && aborts_sequence(b)) {
            abort_sequence();
            continue;
        }
        switch (state_) {
            case State::Escape:
                if (b == ']') {
                    payload_.clear();
                    state_ = State::OscStart;
                } else {
                    // Only an ESC that ended the last chunk is held: a plain run takes every other one along.
                    auto& out = copied_output();
                    out.push_back(kEsc);
                    out.push_back(b);
                    state_ = State::Ground;
                }
                break;
            case State::OscStart:
                payload_.push_back(b);
                state_ = State::OscBody;
                break;
            case State::OscEscape:
                if (b == '\\') {
                    finish();
                } else if (payload_.size() + 2 <= kPayloadLimit) {
                    payload_.push_back(kEsc);
                    payload_.push_back(b);
                    state_ = State::OscBody;
                } else {
                    payload_.clear();
                    state_ = b == kEsc ? State::DiscardEscape : State::Discard;
                }
                break;
            case State::Discard:
                if (b == kBel)
                    state_ = State::Ground;
                else if (b == kEsc)
                    state_ = State::DiscardEscape;
                break;
            case State::DiscardEscape:
                if (b == '\\')
                    state_ = State::Ground;
                else if (b != kEsc)
                    state_ = State::Discard;
                break;
            case State::Ground:
            case State::OscBody:
                break;
        }
    }
    const std::span<const std::uint8_t> bytes =
        copied_ ? std::span<const std::uint8_t>(output_) : std::span<const std::uint8_t>(data, untouched_);
    chunk_ = nullptr;
    return Pass{bytes, events_, event_offsets_};
}

void OscInterceptor::abort_sequence() {
    payload_.clear();
    state_ = State::Ground;
}

void OscInterceptor::finish() {
    if (auto event = parse_osc_payload(payload_)) {
        events_.push_back(std::move(*event));
        event_offsets_.push_back(copied_ ? output_.size() : untouched_);
    } else {
        emit_osc_to_output(payload_, copied_output());
    }
    payload_.clear();
    state_ = State::Ground;
}

void OscInterceptor::emit_osc_to_output(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& output) {
    output.push_back(kEsc);
    output.push_back(']');
    output.insert(output.end(), payload.begin(), payload.end());
    output.push_back(kBel);
}

std::optional<OscEvent> OscInterceptor::parse_osc_payload(std::span<const std::uint8_t> bytes) {
    const std::string_view payload = quorvane_core::as_text(bytes);
    // Only a report's text is checked for UTF-8: every other payload goes on to the engine, which checks its own.
    const bool report = payload.starts_with("7;") || payload.starts_with("9;") || payload.starts_with("133;") ||
                        payload.starts_with("777;notify;");
    if (!report || !quorvane_core::is_valid_utf8(payload)) return std::nullopt;

    if (payload.starts_with("7;")) {
        const auto rest = payload.substr(2);
        if (rest.starts_with("file://")) {
            const auto slash = rest.find('/', 7);
            if (slash != std::string_view::npos)
                return osc_event::WorkingDirectory{decode_percent(rest.substr(slash), true)};
        }
        return osc_event::WorkingDirectory{std::string(rest)};
    }
    if (payload.starts_with("9;")) {
        const auto rest = payload.substr(2);
        if (rest.starts_with("4;")) return parse_progress(rest.substr(2));
        return osc_event::Notification{std::string(rest)};
    }
    if (payload.size() < 4) return std::nullopt;
    if (payload.starts_with("133;")) {
        const auto rest = payload.substr(4);
        if (rest.empty()) return std::nullopt;
        switch (rest.front()) {
            case 'A':
                return osc_event::PromptStart{};
            case 'B':
                return osc_event::CommandStart{};
            case 'C':
                return osc_event::CommandExecuted{};
            case 'D':
                if (rest.size() > 1 && rest[1] == ';')
                    return osc_event::CommandFinished{parse_number<std::int32_t>(rest.substr(2), true)};
                return osc_event::CommandFinished{};
            default:
                return std::nullopt;
        }
    }
    if (payload.starts_with("777;notify;")) {
        const auto rest = payload.substr(11);
        const auto semicolon = rest.find(';');
        if (semicolon == std::string_view::npos) return osc_event::TitledNotification{std::string(rest), {}};
        return osc_event::TitledNotification{std::string(rest.substr(0, semicolon)),
                                             std::string(rest.substr(semicolon + 1))};
    }
    return std::nullopt;
}

std::string percent_decode_path(std::string_view text) { return decode_percent(text, false); }

}  // namespace terminal_ui::osc_intercept
