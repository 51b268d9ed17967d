/*
 * Parses, prints and orders semantic versions. SemanticVersion::parse drives a Parser cursor from
 * left to right: three dotted numbers, then an optional pre-release list after '-', then optional
 * build metadata after '+'. Each step either moves the cursor on or returns an error that names
 * the part being read, and parse hands the first error back. Ordering compares the numbers first,
 * then the two identifier lists through the same helper.
 */
#include "quorvane_core/lib/semantic_version.hpp"

#include <algorithm>
#include <tuple>

namespace quorvane_core {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_character(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The empty test is needed because all_of is true for an empty range.
bool is_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }

// Printable ASCII is quoted as it is; other bytes appear in hexadecimal, a line feed as "byte
// 0x0a", so that an error message stays on one readable line.
std::string describe(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) return fmt::format("character '{}'", c);
    return fmt::format("byte 0x{:02x}", byte);
}

// A cursor over the text; each step either consumes what it expects or says what it found instead.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool at_end() const { return position_ == text_.size(); }
    // Requires that at_end() is false; callers test that first, as there is no bounds check here.
    char peek() const { return text_[position_]; }
    void skip() { ++position_; }

    Result<std::uint64_t> number(std::string_view what) {
        const std::size_t start = position_;
        while (!at_end() && is_digit(peek())) skip();
        const std::string_view digits = text_.substr(start, position_ - start);
        if (digits.empty()) {
            if (at_end()) return failf("unexpected end of input while parsing {}", what);
            return failf("unexpected {} while parsing {}", describe(peek()), what);
        }
        // A single "0" is a valid number, "01" is not.
        if (digits.size() > 1 && digits[0] == '0') return failf("invalid leading zero in {}", what);
        std::uint64_t value = 0;
        for (char c : digits) {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Tests for overflow before multiplying. With value 1844674407370955161 a next digit 5
            // passes, giving exactly UINT64_MAX, while a 6 lowers the limit to 1844674407370955160
            // and is refused.
            if (value > (UINT64_MAX - digit) / 10) return failf("value of {} exceeds 64 bits", what);
            value = value * 10 + digit;
        }
        return value;
    }

    Result<void> dot_after(std::string_view what) {
        if (at_end()) return failf("unexpected end of input after {}, expected '.'", what);
        if (peek() != '.') return failf("unexpected {} after {}, expected '.'", describe(peek()), what);
        skip();
        return {};
    }

    // Dot-separated identifiers up to `stop` (or the end of the text).
    Result<std::vector<std::string>> identifiers(std::string_view what, bool numeric_without_leading_zero, char stop) {
        std::vector<std::string> out;
        for (;;) {
            const std::size_t start = position_;
            while (!at_end() && is_identifier_character(peek())) skip();
            const std::string_view part = text_.substr(start, position_ - start);
            if (part.empty()) {
                // Tells a wrong character from a missing identifier: "1.0.0-a.$" reports the '$',
                // while "1.0.0-a..b" and "1.0.0-" report an empty segment.
                if (!at_end() && peek() != '.' && peek() != stop) {
                    return failf("unexpected {} in {}", describe(peek()), what);
                }
                return failf("empty identifier segment in {}", what);
            }
            // Applies to wholly numeric identifiers only: "01" is refused, "0" and "01a" are
            // accepted.
            if (numeric_without_leading_zero && is_digits(part) && part.size() > 1 && part[0] == '0') {
                return failf("invalid leading zero in {}", what);
            }
            out.emplace_back(part);
            // The stop character is left unconsumed, so that parse can see the '+' and go on to
            // the build metadata.
            if (at_end() || peek() == stop) return out;
            if (peek() != '.') return failf("unexpected {} in {}", describe(peek()), what);
            skip();
        }
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_numeric = is_digits(a);
    const bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Numbers of any length: compare without leading zeros (build metadata may carry them), fewer digits first;
        // of two equal values the shorter text ranks first, so that the order stays total.
        const auto a_trimmed = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
        const auto b_trimmed = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
        // Without leading zeros a longer number is the larger one, so "9" ranks below "10"
        // although its first byte is greater. At equal lengths byte order is numeric order.
        if (a_trimmed.size() != b_trimmed.size()) return a_trimmed.size() <=> b_trimmed.size();
        if (const auto order = a_trimmed <=> b_trimmed; order != 0) return order;
        return a.size() <=> b.size();
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a <=> b;
}

// The first differing pair decides. When one list starts the other, the sizes do: "alpha" ranks
// below "alpha.1".
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (const auto order = compare_identifier(a[i], b[i]); order != 0) return order;
    }
    return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        // Testing the output instead of an index works because parsed identifiers are not empty;
        // an empty first part would lose its dot.
        if (!out.empty()) out += '.';
        out += part;
    }
    return out;
}

}  // namespace

// The order of steps matters: '-' is looked for before '+', so a hyphen after the '+' is an
// ordinary identifier character. "1.0.0+a-b" has no pre-release and the single build identifier
// "a-b".
Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    if (text.empty()) return fail("empty string, expected a semantic version");
    Parser parser(text);
    SemanticVersion version;
    auto major = parser.number("major version number");
    if (!major) return std::unexpected(major.error());
    if (auto dot = parser.dot_after("major version number"); !dot) return std::unexpected(dot.error());
    auto minor = parser.number("minor version number");
    if (!minor) return std::unexpected(minor.error());
    if (auto dot = parser.dot_after("minor version number"); !dot) return std::unexpected(dot.error());
    auto patch = parser.number("patch version number");
    if (!patch) return std::unexpected(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    if (!parser.at_end() && parser.peek() == '-') {
        parser.skip();
        auto pre_release = parser.identifiers("pre-release identifier", true, '+');
        if (!pre_release) return std::unexpected(pre_release.error());
        version.pre_release = std::move(*pre_release);
    }
    if (!parser.at_end() && parser.peek() == '+') {
        parser.skip();
        // No second list follows the build metadata, so a further '+' is refused inside
        // identifiers(). A zero byte does end the list there, and the check below then rejects it
        // as leftover text.
        auto build = parser.identifiers("build metadata", false, '\0');
        if (!build) return std::unexpected(build.error());
        version.build = std::move(*build);
    }
    // Reached with text left when the patch number is followed by something other than '-' or '+',
    // as in "1.2.3x".
    if (!parser.at_end()) {
        return failf("unexpected {} after patch version number", describe(parser.peek()));
    }
    return version;
}

std::string SemanticVersion::to_string() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre_release.empty()) out += "-" + join(pre_release);
    if (!build.empty()) out += "+" + join(build);
    return out;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
    if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0) {
        return order;
    }
    // Has to come before the list comparison, which would rank an empty list lowest; here the
    // version without a pre-release ranks higher, so "1.0.0-rc" is below "1.0.0".
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (const auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0) return order;
    // Since equality is defined through this operator, versions that differ only in build metadata
    // are unequal, even "1.0.0+1" and "1.0.0+01".
    return compare_identifiers(a.build, b.build);
}

}  // namespace quorvane_core
