#pragma once
// bcrypt_pbkdf: the password-based key derivation of encrypted OpenSSH private keys. Each output block is the XOR of
// `rounds` iterations of a bcrypt-style Blowfish hash over SHA-512 digests of the passphrase and of the salt with a
// block counter; the output bytes are spread across the blocks (byte i of block k lands at i * blocks + k), so every
// byte of a long key costs the full work.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane_core::keys {

// Fails on zero rounds, an empty salt or an output length outside 1..1024 bytes.
Result<SecureBytes> bcrypt_pbkdf(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                                 std::uint32_t rounds, std::size_t output_length);

}  // namespace quorvane_core::keys
