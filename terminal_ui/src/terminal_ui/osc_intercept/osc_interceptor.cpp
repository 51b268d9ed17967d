#include "terminal_ui/osc_intercept/osc_interceptor.hpp"

#include <charconv>
#include <cstring>
#include <limits>

#include "quorvane_core/lib/encoding.hpp"

namespace terminal_ui::osc_intercept {

namespace {
constexpr std::uint8_t kEsc = 0x1b;
constexpr std::uint8_t kBel = 0x07;
// Either one aborts the sequence in progress, as in the engine.
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1a;

bool aborts_sequence(std::uint8_t b) { return b == kCan || b == kSub; }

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
    Output out;
    out.bytes.reserve(chunk.size());
    const std::uint8_t* const data = chunk.data();
    const std::size_t size = chunk.size();
    std::size_t i = 0;
    while (i < size) {
        switch (state_) {
            case State::Ground: {
                // Plain output, other escape sequences included, is copied in one run up to the next OSC
                // introducer (or an ESC that ends the chunk), so colour-heavy output is not cut at every ESC.
                std::size_t end = size;
                for (std::size_t from = i; from < size;) {
                    const auto* esc = static_cast<const std::uint8_t*>(std::memchr(data + from, kEsc, size - from));
                    if (!esc) break;
                    const auto at = static_cast<std::size_t>(esc - data);
                    if (at + 1 == size || data[at + 1] == ']') {
                        end = at;
                        break;
                    }
                    from = at + 2;  // the byte after an ESC is passed on as it is, even a second ESC
                }
                out.bytes.insert(out.bytes.end(), data + i, data + end);
                i = end;
                if (i < size) {
                    state_ = State::Escape;
                    ++i;
                }
                continue;
            }
            case State::OscBody: {
                // Payload bytes are collected in runs up to the next BEL, ESC, CAN or SUB.
                std::size_t end = i;
                while (end < size && data[end] != kBel && data[end] != kEsc && !aborts_sequence(data[end])) ++end;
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
                        finish(out);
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
                    out.bytes.push_back(kEsc);
                    out.bytes.push_back(b);
                    state_ = State::Ground;
                }
                break;
            case State::OscStart:
                payload_.push_back(b);
                state_ = State::OscBody;
                break;
            case State::OscEscape:
                if (b == '\\') {
                    finish(out);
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
    return out;
}

void OscInterceptor::abort_sequence() {
    payload_.clear();
    state_ = State::Ground;
}

void OscInterceptor::finish(Output& out) {
    if (auto event = parse_osc_payload(payload_))
        out.events.push_back(std::move(*event));
    else
        emit_osc_to_output(payload_, out.bytes);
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
    if (payload.size() < 2 || !quorvane_core::is_valid_utf8(payload)) return std::nullopt;

    if (payload.starts_with("7;")) {
        const auto rest = payload.substr(2);
        if (rest.starts_with("file://")) {
            const auto slash = rest.find('/', 7);
            if (slash != std::string_view::npos)
                return osc_event::WorkingDirectory{percent_decode_path(rest.substr(slash))};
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

std::string percent_decode_path(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = quorvane_core::hex_digit_value(text[i + 1]);
            const int lo = quorvane_core::hex_digit_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                decoded.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return quorvane_core::is_valid_utf8(decoded) ? decoded : std::string(text);
}

}  // namespace terminal_ui::osc_intercept
