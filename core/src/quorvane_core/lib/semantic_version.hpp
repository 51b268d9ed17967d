#pragma once
// Semantic versions ("1.2.3-rc.1+build.5") with the standard precedence: major, minor, patch; a version with a
// pre-release ranks below the same version without one, pre-release identifiers compared one by one (numeric ones
// numerically and below alphanumeric ones, alphanumeric ones by their bytes, a shorter list below a longer one it
// starts). Build metadata, which the standard leaves out of precedence, decides last so that the order is total:
// none ranks lowest, then identifiers compare as pre-release ones do, except that numeric identifiers may carry
// leading zeros, which do not change their value; of two equal values the shorter text ranks first.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    // Strict: three numbers without leading zeros that fit 64 bits, identifiers of [0-9A-Za-z-], no empty
    // identifier, numeric pre-release identifiers without leading zeros, nothing else (no "v", no blanks).
    // The error says what is wrong ("unexpected character 'v' while parsing major version number").
    static Result<SemanticVersion> parse(std::string_view text);

    // The canonical text: "major.minor.patch", then "-" and the pre-release identifiers joined by ".", then "+" and
    // the build identifiers joined by ".". Parsing it gives the same version back.
    std::string to_string() const;

    friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) { return (a <=> b) == 0; }
};

}  // namespace quorvane_core
