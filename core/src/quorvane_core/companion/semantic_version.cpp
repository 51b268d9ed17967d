/*
 * Parses version text into a SemanticVersion and orders such values. Parsing peels the text from
 * the right, first build metadata, then pre-release, then the three numbers, and one invalid piece
 * rejects the whole. Numbers become 64-bit integers, while identifiers stay strings and are
 * compared as numbers only when both are all digits. Equality in the header goes through this
 * ordering, so "1.0.0+007" equals "1.0.0+7" although the stored texts differ.
 */
#include "quorvane_core/companion/semantic_version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quorvane_core::companion {

namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "0" is accepted but "01" is not. 18446744073709551616, one above the 64-bit maximum, is rejected
// and not wrapped.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Splits at dots and checks each part, including the one after the last dot, so "", "a." and
// "a..b" all fail. The flag is set for pre-release only: "rc.01" is refused there but allowed as
// build metadata.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_without_zeros) {
    std::vector<std::string> identifiers;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        // For the last part dot is npos, which substr takes as "to the end".
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        const bool valid_characters = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        });
        if (!valid_characters || (numeric_without_zeros && is_digits(part) && part.size() > 1 && part[0] == '0')) {
            return std::nullopt;
        }
        identifiers.emplace_back(part);
        if (dot == std::string_view::npos) {
            return identifiers;
        }
        start = dot + 1;
    }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_numeric = is_digits(a);
    const bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Numbers of any length: fewer digits (after leading zeros, which build metadata may carry) is smaller.
        const auto a_trimmed = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
        const auto b_trimmed = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
        // With zeros gone, "9" against "10" is settled by length, and equal lengths make text
        // order the same as numeric order. "0" and "00" both trim to an empty view and so are
        // equal; std::min turns the npos of an all-zero text into its size.
        if (a_trimmed.size() != b_trimmed.size()) {
            return a_trimmed.size() <=> b_trimmed.size();
        }
        return a_trimmed <=> b_trimmed;
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Plain character order, so upper case ranks before lower case: "RC" is below "alpha".
    return a <=> b;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (const auto order = compare_identifier(a[i], b[i]); order != 0) {
            return order;
        }
    }
    return a.size() <=> b.size();
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion version;
    // The plus is cut off first because build metadata may contain hyphens: in "1.2.3+a-b" the
    // hyphen must not start a pre-release.
    const auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = parse_identifiers(text.substr(plus + 1), false);
        if (!build) {
            return std::nullopt;
        }
        version.build = std::move(*build);
        text = text.substr(0, plus);
    }
    // The first hyphen is the separator and later ones belong to the identifiers, so "1.2.3-rc-1"
    // has the single pre-release identifier "rc-1".
    const auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre_release = parse_identifiers(text.substr(dash + 1), true);
        if (!pre_release) {
            return std::nullopt;
        }
        version.pre_release = std::move(*pre_release);
        text = text.substr(0, dash);
    }
    const auto first_dot = text.find('.');
    const auto second_dot = first_dot == std::string_view::npos ? first_dot : text.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos) {
        return std::nullopt;
    }
    const auto major = parse_number(text.substr(0, first_dot));
    const auto minor = parse_number(text.substr(first_dot + 1, second_dot - first_dot - 1));
    const auto patch = parse_number(text.substr(second_dot + 1));
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
    if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0) {
        return order;
    }
    // Must come before the list comparison, which would rank an empty list lowest, while a release
    // has to rank above its pre-releases. For build metadata below, the empty list ranking lowest
    // is what is wanted.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (const auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0) {
        return order;
    }
    return compare_identifiers(a.build, b.build);
}

}  // namespace quorvane_core::companion
