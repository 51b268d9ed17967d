#pragma once
// UTC points in time with nanosecond precision and their texts.
//
// - The database text of the vault and sync tables: "2025-01-31 23:59:58.123456+00:00": date, a blank, the time, a
//   point and a fraction of 3, 6 or 9 digits (the fewest that hold it exactly; left out when zero), then "+00:00".
// - RFC 3339 as the account server speaks it: read with any offset ("Z", "z", "+05:30", "-08:00"), a "T" or "t"
//   separator and a fraction of 1 to 9 digits, converted to UTC; written as "2025-01-31T23:59:58.123456Z" with the
//   same fraction rule as the database text.
// - Unix seconds, for account times and request timestamps.
//
// The representable range is that of 64-bit nanoseconds since 1970 (years 1678 to 2261); texts outside it are
// errors, never wrapped values.

#include <fmt/format.h>

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core {

class UtcDateTime {
public:
    using Clock = std::chrono::system_clock;
    using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

    constexpr UtcDateTime() noexcept = default;  // the Unix epoch
    constexpr explicit UtcDateTime(TimePoint time) noexcept : time_(time) {}

    static UtcDateTime now() noexcept;
    // `seconds` must lie in the representable range; use try_from_unix_seconds for values from outside.
    static constexpr UtcDateTime from_unix_seconds(std::int64_t seconds) noexcept {
        return UtcDateTime(TimePoint(std::chrono::seconds(seconds)));
    }
    // "unix time {} is outside the representable range" for seconds beyond the years 1678 to 2261.
    static Result<UtcDateTime> try_from_unix_seconds(std::int64_t seconds);
    static constexpr UtcDateTime from_unix_nanos(std::int64_t nanos) noexcept {
        return UtcDateTime(TimePoint(std::chrono::nanoseconds(nanos)));
    }

    // Whole seconds since the epoch, rounded towards the past.
    constexpr std::int64_t unix_seconds() const noexcept {
        return std::chrono::floor<std::chrono::seconds>(time_).time_since_epoch().count();
    }
    constexpr std::int64_t unix_millis() const noexcept {
        return std::chrono::floor<std::chrono::milliseconds>(time_).time_since_epoch().count();
    }
    constexpr std::int64_t unix_nanos() const noexcept { return time_.time_since_epoch().count(); }
    constexpr TimePoint time_point() const noexcept { return time_; }

    // "2025-01-31 23:59:58.123456+00:00"
    std::string to_database_text() const;
    // Reads the database text back: a blank between date and time, a fraction of 1 to 9 digits, offset "+00:00"
    // (any other numeric offset or "Z" is converted to UTC as well).
    static Result<UtcDateTime> parse_database_text(std::string_view text);

    // "2025-01-31T23:59:58.123456Z"
    std::string to_rfc3339() const;
    static Result<UtcDateTime> parse_rfc3339(std::string_view text);

    friend constexpr auto operator<=>(const UtcDateTime&, const UtcDateTime&) noexcept = default;
    friend constexpr bool operator==(const UtcDateTime&, const UtcDateTime&) noexcept = default;

    friend constexpr UtcDateTime operator+(UtcDateTime t, std::chrono::nanoseconds d) noexcept {
        return UtcDateTime(t.time_ + d);
    }
    friend constexpr UtcDateTime operator-(UtcDateTime t, std::chrono::nanoseconds d) noexcept {
        return UtcDateTime(t.time_ - d);
    }
    friend constexpr std::chrono::nanoseconds operator-(UtcDateTime a, UtcDateTime b) noexcept {
        return a.time_ - b.time_;
    }

private:
    TimePoint time_{};
};

}  // namespace quorvane_core

// "{}" prints the RFC 3339 form.
template <>
struct fmt::formatter<quorvane_core::UtcDateTime> : fmt::formatter<std::string_view> {
    auto format(const quorvane_core::UtcDateTime& time, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(time.to_rfc3339(), ctx);
    }
};
