/*
 * Turns points in time into text and back, in a database form and an RFC 3339 form. Both writers
 * share format_utc and both readers share parse_date_time, so the forms differ just in separator,
 * UTC suffix and error wording. Reading moves a cursor over the text field by field, checks the
 * fields against calendar and clock, takes off the offset and ends in nanoseconds since 1970.
 * Malformed or unrepresentable text comes back as an error result that quotes the input.
 */
#include "quorvane_core/lib/date_time.hpp"

#include <limits>

namespace quorvane_core {
namespace {

using namespace std::chrono;

// The fraction digits of `nanos` (0 < nanos < 1e9): 3, 6 or 9 of them, the fewest that hold the value exactly.
std::string fraction_text(std::int64_t nanos) {
    // The widest unit that divides the value decides the width: 120'000'000 gives ".120",
    // 123'456'000 gives ".123456" and 1 gives ".000000001".
    if (nanos % 1'000'000 == 0) {
        return fmt::format(".{:03}", nanos / 1'000'000);
    }
    if (nanos % 1'000 == 0) {
        return fmt::format(".{:06}", nanos / 1'000);
    }
    return fmt::format(".{:09}", nanos);
}

std::string format_utc(UtcDateTime::TimePoint time, char separator, std::string_view offset) {
    // Flooring, unlike a truncating cast, keeps the time of day non-negative before 1970: one
    // nanosecond before the epoch falls on 1969-12-31 at 23:59:59.999999999.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const auto since_midnight = time - day;
    const auto whole = floor<seconds>(since_midnight);
    const hh_mm_ss<seconds> clock_time{whole};
    const std::int64_t nanos = (since_midnight - whole).count();
    std::string text =
        fmt::format("{:04}-{:02}-{:02}{}{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), separator,
                    clock_time.hours().count(), clock_time.minutes().count(), clock_time.seconds().count());
    // Zero must not reach fraction_text, which would print it as ".000".
    if (nanos != 0) {
        text += fraction_text(nanos);
    }
    text += offset;
    return text;
}

// A small cursor over the text, reading fixed-width decimal fields.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Reads exactly count ASCII digits, with no sign or blank allowed. On failure neither value
    // nor the position changes.
    bool digits(std::size_t count, int& value) {
        if (pos_ + count > text_.size()) {
            return false;
        }
        int result = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') {
                return false;
            }
            result = result * 10 + (c - '0');
        }
        value = result;
        pos_ += count;
        return true;
    }
    bool literal(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool one_of(std::string_view choices, char& got) {
        if (pos_ < text_.size() && choices.find(text_[pos_]) != std::string_view::npos) {
            got = text_[pos_++];
            return true;
        }
        return false;
    }
    bool peek_digit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
    bool at_end() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

enum class Form { rfc3339, database };

Result<UtcDateTime> parse_date_time(std::string_view text, Form form) {
    const std::string_view what = form == Form::rfc3339 ? "RFC 3339 date-time" : "date-time";
    auto malformed = [&](std::string_view why) { return failf("invalid {} \"{}\": {}", what, text, why); };
    Reader in(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    if (!in.digits(4, year) || !in.literal('-') || !in.digits(2, month) || !in.literal('-') || !in.digits(2, day)) {
        return malformed("expected a date YYYY-MM-DD");
    }
    const std::string_view separators = form == Form::rfc3339 ? "Tt" : " ";
    if (!in.one_of(separators, separator)) {
        return malformed(form == Form::rfc3339 ? "expected 'T' between date and time"
                                               : "expected a blank between date and time");
    }
    if (!in.digits(2, hour) || !in.literal(':') || !in.digits(2, minute) || !in.literal(':') || !in.digits(2, second)) {
        return malformed("expected a time hh:mm:ss");
    }
    std::int64_t nanos = 0;
    if (in.literal('.')) {
        int count = 0;
        while (in.peek_digit()) {
            int digit = 0;
            // The result can be ignored because peek_digit has just seen the digit.
            in.digits(1, digit);
            // A tenth digit is refused even when it is zero, so nothing is rounded away and nanos
            // stays below 1'000'000'000.
            if (++count > 9) {
                return malformed("more than 9 fraction digits");
            }
            nanos = nanos * 10 + digit;
        }
        if (count == 0) {
            return malformed("expected digits after the decimal point");
        }
        // Scales the digits read to nanoseconds: ".5" leaves nanos at 5 with count 1, and eight
        // more multiplications make 500'000'000.
        for (int i = count; i < 9; ++i) {
            nanos *= 10;
        }
    }
    int offset_minutes = 0;
    char sign = 0;
    if (in.one_of("Zz", sign)) {
        offset_minutes = 0;
    } else if (in.one_of("+-", sign)) {
        int offset_hour = 0, offset_minute = 0;
        if (!in.digits(2, offset_hour) || !in.literal(':') || !in.digits(2, offset_minute)) {
            return malformed("expected an offset +hh:mm or -hh:mm");
        }
        if (offset_hour > 23 || offset_minute > 59) {
            return malformed("offset out of range");
        }
        // The sign covers hours and minutes together: "-08:30" is -(8 * 60 + 30) = -510 minutes.
        offset_minutes = (offset_hour * 60 + offset_minute) * (sign == '-' ? -1 : 1);
    } else {
        return malformed("expected an offset (Z, +hh:mm or -hh:mm)");
    }
    if (!in.at_end()) {
        return malformed("unexpected text after the offset");
    }
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // date.ok() knows month lengths and leap years: 2024-02-29 passes and 2023-02-29 does not.
    if (month < 1 || month > 12 || !date.ok()) {
        return malformed("no such date");
    }
    // A leap second written as 60 is refused, and so is hour 24.
    if (hour > 23 || minute > 59 || second > 59) {
        return malformed("no such time of day");
    }

    // Work in 128-bit-safe steps: whole seconds first, then check that the nanoseconds fit.
    const std::int64_t day_number = sys_days(date).time_since_epoch().count();
    // Subtracting the offset turns local time into UTC and may cross a day: 00:30 at +01:00
    // becomes 23:30 of the day before.
    const std::int64_t total_seconds =
        day_number * 86'400 + hour * 3'600 + minute * 60 + second - std::int64_t{offset_minutes} * 60;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // The limits are divided rather than the seconds multiplied, so the test itself cannot
    // overflow. The lower bound truncates to -9'223'372'036; its product with 1'000'000'000 still
    // fits, and adding the non-negative nanos moves it away from the limit.
    if (total_seconds > (max - nanos) / 1'000'000'000 || total_seconds < min / 1'000'000'000) {
        return malformed("outside the representable range of years 1678 to 2261");
    }
    return UtcDateTime::from_unix_nanos(total_seconds * 1'000'000'000 + nanos);
}

}  // namespace

Result<UtcDateTime> UtcDateTime::try_from_unix_seconds(std::int64_t seconds) {
    // The division truncates to 9'223'372'036, a magnitude that fits 64-bit nanoseconds with
    // either sign. from_unix_seconds multiplies without a check, so the test has to come first.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000;
    if (seconds > limit || seconds < -limit) {
        return failf("unix time {} is outside the representable range", seconds);
    }
    return from_unix_seconds(seconds);
}

// The tick of system_clock depends on the standard library, hence the cast to nanoseconds.
UtcDateTime UtcDateTime::now() noexcept { return UtcDateTime(time_point_cast<nanoseconds>(Clock::now())); }

std::string UtcDateTime::to_database_text() const { return format_utc(time_, ' ', "+00:00"); }

Result<UtcDateTime> UtcDateTime::parse_database_text(std::string_view text) {
    return parse_date_time(text, Form::database);
}

std::string UtcDateTime::to_rfc3339() const { return format_utc(time_, 'T', "Z"); }

Result<UtcDateTime> UtcDateTime::parse_rfc3339(std::string_view text) { return parse_date_time(text, Form::rfc3339); }

}  // namespace quorvane_core
