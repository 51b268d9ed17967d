#pragma once
// Semantic versions ("1.2.3-rc.1+build.5") with the standard precedence: major, minor, patch; a version with a
// pre-release ranks below the same version without one, pre-release identifiers compared one by one (numeric ones
// numerically and below alphanumeric ones, a shorter list below a longer one it starts); last, build metadata,
// compared the same way, where none ranks lowest.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_core::companion {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    // Strict: three numbers without leading zeros, identifiers of [0-9A-Za-z-], no empty identifier, numeric
    // pre-release identifiers without leading zeros.
    static std::optional<SemanticVersion> parse(std::string_view text);

    friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) { return (a <=> b) == 0; }
};

}  // namespace quorvane_core::companion
