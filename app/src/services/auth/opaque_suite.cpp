/*
 * Builds the OPAQUE configuration on the first call and hands out the same object afterwards.
 */
#include "quorvane/services/auth/opaque_suite.hpp"

namespace quorvane::services::auth {

const quorvane_core::crypto::opaque::Configuration& OpaqueCipherSuite::configuration() {
    namespace opaque = quorvane_core::crypto::opaque;
    // Initialised once, even under concurrent first calls.
    static const opaque::Configuration suite{
        opaque::KeyStretching::argon2id(kStretchingMemoryKib, kStretchingIterations, kStretchingParallelism),
        {},
        std::nullopt,
        std::nullopt};
    return suite;
}

}  // namespace quorvane::services::auth
