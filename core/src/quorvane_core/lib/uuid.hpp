#pragma once
// 128-bit identifiers: UUID version 7 (48-bit Unix milliseconds, version 7, RFC 9562 variant, the rest from the
// secure random source) for every id this program makes; any UUID is accepted when read.
//
// Stored as their 16 bytes; shown as 36 characters of lower-case hyphenated text
// ("0190e2d4-6f8a-7b3c-9d2e-1f0a2b3c4d5e"). Parsing takes only that hyphenated form, in either case.
// Ids made by one process are strictly increasing (a counter in the random bits orders ids of the same millisecond).

#include <fmt/format.h>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core {

class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() noexcept = default;  // the nil UUID
    constexpr explicit Uuid(const Bytes& bytes) noexcept : bytes_(bytes) {}

    // A new version 7 UUID from the current time.
    static Uuid new_v7();
    // The version 7 layout over the given parts: `unix_ms` (low 48 bits used), `rand_a` (low 12 bits) and `rand_b`
    // (low 62 bits).
    static constexpr Uuid v7_from_parts(std::uint64_t unix_ms, std::uint16_t rand_a, std::uint64_t rand_b) noexcept;

    // Exactly 16 bytes, else "invalid UUID length {}: expected 16 bytes".
    static Result<Uuid> from_bytes(std::span<const std::uint8_t> bytes);
    static Result<Uuid> parse(std::string_view text);

    constexpr const Bytes& bytes() const noexcept { return bytes_; }
    constexpr std::span<const std::uint8_t, 16> span() const noexcept {
        return std::span<const std::uint8_t, 16>(bytes_);
    }
    constexpr int version() const noexcept { return bytes_[6] >> 4; }
    constexpr bool is_nil() const noexcept { return *this == Uuid(); }
    // The Unix milliseconds of a version 7 UUID.
    constexpr std::uint64_t unix_millis() const noexcept {
        std::uint64_t ms = 0;
        for (int i = 0; i < 6; ++i) {
            ms = (ms << 8) | bytes_[i];
        }
        return ms;
    }

    std::string to_string() const;

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) noexcept = default;
    friend constexpr bool operator==(const Uuid&, const Uuid&) noexcept = default;

private:
    Bytes bytes_{};
};

constexpr Uuid Uuid::v7_from_parts(std::uint64_t unix_ms, std::uint16_t rand_a, std::uint64_t rand_b) noexcept {
    Bytes b{};
    for (int i = 0; i < 6; ++i) {
        b[i] = static_cast<std::uint8_t>(unix_ms >> (8 * (5 - i)));
    }
    b[6] = static_cast<std::uint8_t>(0x70 | ((rand_a >> 8) & 0x0f));
    b[7] = static_cast<std::uint8_t>(rand_a);
    b[8] = static_cast<std::uint8_t>(0x80 | ((rand_b >> 56) & 0x3f));
    for (int i = 9; i < 16; ++i) {
        b[i] = static_cast<std::uint8_t>(rand_b >> (8 * (15 - i)));
    }
    return Uuid(b);
}

}  // namespace quorvane_core

template <>
struct std::hash<quorvane_core::Uuid> {
    std::size_t operator()(const quorvane_core::Uuid& id) const noexcept;
};

template <>
struct fmt::formatter<quorvane_core::Uuid> : fmt::formatter<std::string_view> {
    auto format(const quorvane_core::Uuid& id, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(id.to_string(), ctx);
    }
};
