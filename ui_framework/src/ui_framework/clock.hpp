#pragma once
// Monotonic time as the application sees it. The real application reads the system's monotonic clock; the test
// application substitutes a manual clock, so everything that waits goes through `App::now()` and timers.

#include <chrono>
#include <compare>
#include <cstdint>

namespace ui {

using Duration = std::chrono::nanoseconds;

// A point on the application's monotonic clock. Differences never go negative: an instant "in the future" of
// another gives a zero duration, so elapsed-time checks stay sane when a recorded time is later than now.
class Instant {
public:
    constexpr Instant() = default;
    static constexpr Instant from_nanoseconds(std::int64_t nanoseconds) { return Instant(Duration(nanoseconds)); }

    constexpr Duration since_origin() const { return since_origin_; }

    // max(0, this - earlier).
    constexpr Duration saturating_duration_since(Instant earlier) const {
        return since_origin_ > earlier.since_origin_ ? since_origin_ - earlier.since_origin_ : Duration::zero();
    }

    friend constexpr Duration operator-(Instant a, Instant b) { return a.saturating_duration_since(b); }
    friend constexpr Instant operator+(Instant a, Duration d) { return Instant(a.since_origin_ + d); }
    friend constexpr Instant operator+(Duration d, Instant a) { return a + d; }
    // Subtracting a duration stops at the clock's origin.
    friend constexpr Instant operator-(Instant a, Duration d) {
        return Instant(a.since_origin_ > d ? a.since_origin_ - d : Duration::zero());
    }
    Instant& operator+=(Duration d) {
        since_origin_ += d;
        return *this;
    }

    friend constexpr auto operator<=>(Instant, Instant) = default;
    friend constexpr bool operator==(Instant, Instant) = default;

private:
    constexpr explicit Instant(Duration since_origin) : since_origin_(since_origin) {}
    Duration since_origin_{0};
};

// The system's monotonic clock as an Instant.
Instant monotonic_now();

}  // namespace ui
