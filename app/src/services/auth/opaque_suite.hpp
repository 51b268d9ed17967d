#pragma once
// The one OPAQUE configuration of the program, used by every OPAQUE client operation (registration at sign-up and
// password reset, login at sign-in): ristretto255-SHA512 OPRF, 3DH over ristretto255 with SHA-512, Argon2id key
// stretching of the OPRF output (version 0x13, 65536 KiB, 3 passes, 4 lanes, 16-byte zero salt, 64-byte output), no
// identities (the protocol's defaults, the two public keys), an empty context and the protocol's own labels.
//
// The stretching is applied by the client alone, but registration and login must use the same one, or the envelope
// the server keeps cannot be opened again. It is unrelated to the account-key costs the server sends.

#include <cstdint>

#include "quorvane_core/crypto/opaque/opaque_client.hpp"

namespace quorvane::services::auth {

struct OpaqueCipherSuite {
    static constexpr std::uint32_t kStretchingMemoryKib = 65536;
    static constexpr std::uint32_t kStretchingIterations = 3;
    static constexpr std::uint32_t kStretchingParallelism = 4;

    static const quorvane_core::crypto::opaque::Configuration& configuration();
};

}  // namespace quorvane::services::auth
