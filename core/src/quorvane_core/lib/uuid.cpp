#include "quorvane_core/lib/uuid.hpp"

#include <chrono>
#include <cstring>
#include <mutex>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane_core {
namespace {

// Offsets of the hyphens in the 36-character text.
constexpr bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// The generator state that keeps ids of one process increasing: the last millisecond used and the 12-bit counter
// that orders ids within it.
struct V7State {
    std::mutex mutex;  // guards the fields below
    std::uint64_t last_ms = 0;
    std::uint16_t counter = 0;
};

V7State& v7_state() {
    static V7State state;
    return state;
}

std::uint16_t random_counter_start() {
    std::uint8_t bytes[2];
    fill_secure_random(bytes);
    // The top bit stays clear so that at least 2048 ids fit in one millisecond before the clock is borrowed from.
    return static_cast<std::uint16_t>(((bytes[0] << 8) | bytes[1]) & 0x07ff);
}

}  // namespace

Uuid Uuid::new_v7() {
    const auto now_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::uint64_t ms = 0;
    std::uint16_t counter = 0;
    {
        V7State& state = v7_state();
        std::lock_guard lock(state.mutex);
        if (now_ms > state.last_ms) {
            state.last_ms = now_ms;
            state.counter = random_counter_start();
        } else if (state.counter < 0x0fff) {
            // Same millisecond, or the clock went back: keep the last millisecond and count on.
            ++state.counter;
        } else {
            ++state.last_ms;
            state.counter = random_counter_start();
        }
        ms = state.last_ms;
        counter = state.counter;
    }
    std::uint8_t random[8];
    fill_secure_random(random);
    std::uint64_t rand_b = 0;
    std::memcpy(&rand_b, random, sizeof rand_b);
    return v7_from_parts(ms, counter, rand_b);
}

Result<Uuid> Uuid::from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 16) {
        return failf("invalid UUID length {}: expected 16 bytes", bytes.size());
    }
    Bytes b{};
    std::memcpy(b.data(), bytes.data(), 16);
    return Uuid(b);
}

Result<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return failf("invalid UUID \"{}\": expected 36 characters, found {}", text, text.size());
    }
    Bytes b{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (is_hyphen_position(i)) {
            if (c != '-') {
                return failf("invalid UUID \"{}\": expected '-' at position {}", text, i + 1);
            }
            continue;
        }
        const int value = hex_digit_value(c);
        if (value < 0) {
            return failf("invalid UUID \"{}\": invalid character at position {}", text, i + 1);
        }
        b[nibble / 2] = static_cast<std::uint8_t>(b[nibble / 2] | (value << (nibble % 2 == 0 ? 4 : 0)));
        ++nibble;
    }
    return Uuid(b);
}

std::string Uuid::to_string() const {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kHexDigits[bytes_[i] >> 4];
        text += kHexDigits[bytes_[i] & 15];
    }
    return text;
}

}  // namespace quorvane_core

std::size_t std::hash<quorvane_core::Uuid>::operator()(const quorvane_core::Uuid& id) const noexcept {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, id.bytes().data(), 8);
    std::memcpy(&low, id.bytes().data() + 8, 8);
    return std::hash<std::uint64_t>{}(high ^ (low * 0x9e3779b97f4a7c15ULL));
}
