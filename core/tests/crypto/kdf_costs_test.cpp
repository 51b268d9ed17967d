/*
 * Checks the limits a client puts on key-derivation costs requested by a server. Each cost has its
 * own floor, while the ceiling limits memory, lanes and the product of memory and iterations. The
 * tests pass costs and bounds to one check, first with the production floor and then with the
 * floor of the running build.
 */
#include "quorvane_core/crypto/kdf_costs.hpp"

#include <gtest/gtest.h>

namespace quorvane_core::crypto {
namespace {

// The bounds of a release build: the production floor and the fixed ceiling.
KdfCostBounds release_bounds() {
    // Takes the ceiling from the build but replaces its floor, so the expected refusals below hold
    // even in a build configured with another floor.
    KdfCostBounds bounds = kdf_cost_bounds();
    bounds.floor = kProductionKdfFloor;
    return bounds;
}

TEST(KdfCostsTest, ServerCostsOutsideTheBoundsAreRefused) {
    struct Case {
        const char* name;
        KdfCosts costs;
        const char* refusal;  // the start of the error, or null when accepted
    };
    constexpr const char* kLow = "The server asked for key-derivation costs below this client's minimum: ";
    constexpr const char* kHigh = "The server asked for key-derivation costs above this client's maximum: ";
    // The floor applies to each value, not to total work: 32768 KiB over 6 passes equals 65536
    // over 3, yet is refused. The ceiling on work is inclusive: 65536 * 64 and 1048576 * 4 both
    // give exactly 4194304 and pass, while 65536 * 65 = 4259840 does not.
    const Case cases[] = {
        {"the production costs", {65536, 3, 4}, nullptr},
        {"memory one KiB short", {65535, 3, 4}, kLow},
        {"one iteration short", {65536, 2, 4}, kLow},
        {"one lane short", {65536, 3, 3}, kLow},
        {"the least Argon2 accepts", {8, 1, 1}, kLow},
        {"more iterations do not make up for less memory", {32768, 6, 4}, kLow},
        {"the most memory, four passes", {1024 * 1024, 4, 16}, nullptr},
        {"one KiB more memory", {1024 * 1024 + 1, 3, 4}, kHigh},
        {"one lane more", {65536, 3, 17}, kHigh},
        {"the production memory over 64 passes", {65536, 64, 4}, nullptr},
        {"the production memory over 65 passes", {65536, 65, 4}, kHigh},
        {"the most memory over five passes", {1024 * 1024, 5, 4}, kHigh},
        {"iterations that would overflow 32 bits of work", {1024 * 1024, 0xffffffffu, 4}, kHigh},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_kdf_costs(c.costs, release_bounds());
        if (c.refusal == nullptr) {
            EXPECT_TRUE(checked) << checked.error().chain_text();
        } else {
            ASSERT_FALSE(checked);
            // Compares only the start, which tells a low refusal from a high one; the full wording
            // is pinned in the next test.
            EXPECT_TRUE(checked.error().message().starts_with(c.refusal)) << checked.error().message();
        }
    }
}

TEST(KdfCostsTest, TheRefusalNamesTheCostsAndTheBound) {
    auto low = check_kdf_costs({1024, 1, 1}, release_bounds());
    ASSERT_FALSE(low);
    EXPECT_EQ(low.error().message(),
              "The server asked for key-derivation costs below this client's minimum: 1024 KiB, 1 iterations, 1 lanes "
              "(at least 65536 KiB, 3 iterations, 4 lanes)");
    auto high = check_kdf_costs({4 * 1024 * 1024, 3, 4}, release_bounds());
    ASSERT_FALSE(high);
    EXPECT_EQ(high.error().message(),
              "The server asked for key-derivation costs above this client's maximum: 4194304 KiB, 3 iterations, 4 "
              "lanes (at most 1048576 KiB, 16 lanes, and 4194304 KiB over all iterations)");
}

// Whatever floor this build was given, it never lets the production costs fail, and the ceiling is above it.
TEST(KdfCostsTest, TheBuildsFloorAcceptsTheProductionCosts) {
    const KdfCostBounds bounds = kdf_cost_bounds();
    EXPECT_TRUE(check_kdf_costs(kProductionKdfFloor, bounds));
    // Passes only if the limits are inclusive and the build's floor lies within its own ceiling.
    EXPECT_TRUE(check_kdf_costs(bounds.floor, bounds));
}

}  // namespace
}  // namespace quorvane_core::crypto
