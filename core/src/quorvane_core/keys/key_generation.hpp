#pragma once
// New key pairs from the operating system's secure random source.

#include <string>

#include "quorvane_core/keys/private_key.hpp"
#include "quorvane_core/lib/error.hpp"

namespace quorvane_core::keys {

Result<PrivateKey> generate_ed25519_key(std::string comment = {});

// Public exponent 65537; `bits` from 2048 to 16384.
Result<PrivateKey> generate_rsa_key(unsigned bits, std::string comment = {});

// `algorithm` is one of the three ECDSA algorithms.
Result<PrivateKey> generate_ecdsa_key(KeyAlgorithm algorithm, std::string comment = {});

}  // namespace quorvane_core::keys
