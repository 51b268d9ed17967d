#pragma once
// Opening a sealed 32-byte key (a vault key under the account key, for instance).

#include <span>
#include <string_view>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane::shared::crypto {

// `decrypt_protected_bytes` under `label`; an opening error is returned as is, a plaintext of any length other than
// 32 bytes gives "decrypted key is not 32 bytes".
quorvane_core::Result<quorvane_core::SecureBytes> decrypt_crypto_key(std::span<const std::uint8_t> key,
                                                                    std::string_view label,
                                                                    std::span<const std::uint8_t> envelope);

}  // namespace quorvane::shared::crypto
