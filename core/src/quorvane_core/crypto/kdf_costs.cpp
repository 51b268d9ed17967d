/*
 * Decides whether key-derivation costs are acceptable, using a floor fixed at build time and a
 * ceiling fixed here. check_kdf_costs tests the floor first, then the ceiling, and its error text
 * quotes both the costs asked for and the limits they missed.
 */
#include "quorvane_core/crypto/kdf_costs.hpp"

#include <fmt/format.h>

#include <string>

// The build sets the floor on this file alone (core/CMakeLists.txt).
#ifndef QUORVANE_KDF_FLOOR_MEMORY_KIB
#error "QUORVANE_KDF_FLOOR_MEMORY_KIB is set by the build"
#endif

namespace quorvane_core::crypto {

namespace {

std::string describe(const KdfCosts& costs) {
    return fmt::format("{} KiB, {} iterations, {} lanes", costs.memory, costs.iterations, costs.parallelism);
}

}  // namespace

KdfCostBounds kdf_cost_bounds() {
    return KdfCostBounds{
        .floor = {QUORVANE_KDF_FLOOR_MEMORY_KIB, QUORVANE_KDF_FLOOR_ITERATIONS, QUORVANE_KDF_FLOOR_LANES},
        .max_memory = 1024 * 1024,
        .max_parallelism = 16,
        .max_work = std::uint64_t{4} * 1024 * 1024,
    };
}

Result<void> check_kdf_costs(const KdfCosts& costs, const KdfCostBounds& bounds) {
    const KdfCosts& floor = bounds.floor;
    if (costs.memory < floor.memory || costs.iterations < floor.iterations || costs.parallelism < floor.parallelism) {
        return failf("The server asked for key-derivation costs below this client's minimum: {} (at least {})",
                     describe(costs), describe(floor));
    }
    // Widened before multiplying: 65536 KiB times 65536 iterations is 2^32, which would wrap to 0
    // in 32 bits and slip under the ceiling.
    const std::uint64_t work = std::uint64_t{costs.memory} * costs.iterations;
    // The limits themselves are allowed: 65536 KiB with 64 iterations is exactly 4194304 and
    // passes, while 65 iterations make 4259840 and are refused.
    if (costs.memory > bounds.max_memory || costs.parallelism > bounds.max_parallelism || work > bounds.max_work) {
        return failf(
            "The server asked for key-derivation costs above this client's maximum: {} (at most {} KiB, {} lanes, and "
            "{} KiB over all iterations)",
            describe(costs), bounds.max_memory, bounds.max_parallelism, bounds.max_work);
    }
    return {};
}

}  // namespace quorvane_core::crypto
