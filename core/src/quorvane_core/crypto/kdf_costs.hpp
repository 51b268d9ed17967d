#pragma once
// The Argon2id costs a client accepts from the account server for an account key. The server chooses the costs, so a
// hostile or broken one could answer with costs so small that the key it makes (and the unlock verifier sealed under
// it) can be attacked offline, or so large that deriving it exhausts a small machine. Every reply that names costs
// is checked against these bounds before anything is derived; the derivation itself keeps Argon2's own limits.
//
// The floor is fixed when the program is built: a release build always takes the production floor; a development
// build may lower it so that its tests can run with cheap costs.

#include <cstdint>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core::crypto {

struct KdfCosts {
    std::uint32_t memory = 0;  // KiB
    std::uint32_t iterations = 0;
    std::uint32_t parallelism = 0;  // lanes
};

struct KdfCostBounds {
    KdfCosts floor;                // each cost at least this
    std::uint32_t max_memory = 0;  // KiB: what one derivation may allocate
    std::uint32_t max_parallelism = 0;
    std::uint64_t max_work = 0;  // memory (KiB) times iterations: what bounds the time of one derivation
};

// The costs a new account gets from the production server: the floor of every release build.
inline constexpr KdfCosts kProductionKdfFloor{65536, 3, 4};

// The floor this program was built with and the fixed ceiling: 1 GiB of memory, 16 lanes, and 4 GiB of memory passes
// (1 GiB over 4 passes, or the production memory over 64 passes).
KdfCostBounds kdf_cost_bounds();

// Refuses costs outside `bounds`. Errors: "The server asked for key-derivation costs below this client's minimum:
// {costs} (at least {floor})" and "The server asked for key-derivation costs above this client's maximum: {costs} (at
// most {limits})", where costs read "{memory} KiB, {iterations} iterations, {parallelism} lanes".
Result<void> check_kdf_costs(const KdfCosts& costs, const KdfCostBounds& bounds = kdf_cost_bounds());

}  // namespace quorvane_core::crypto
