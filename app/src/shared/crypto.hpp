#pragma once
// Opening a sealed 32-byte key (a vault key under the account key, for instance).

#include <span>
#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace quorvane::shared::crypto {

// Labels of protected values.
inline constexpr std::string_view kAccountVaultKeyLabel = "account_vault_key";
inline constexpr std::string_view kVaultNameLabel = "vault_name";
inline constexpr std::string_view kUnlockVerificationLabel = "unlock_verification";
// The plaintext sealed under an account's encryption key as its offline-unlock verifier: one fixed 18-byte text,
// the same for sign-up, sign-in, password reset and the unlock check.
inline constexpr std::string_view kUnlockVerifierText = "quorvane-unlock-v1";
static_assert(kUnlockVerifierText.size() == 18);
// "local_vault_key:" + the account id: the vault key sealed for the local `vaults` table. Every writer and opener
// uses this one form (login, activation and password reset must agree, or a reset breaks unlock).
std::string local_vault_key_label(const quorvane_core::Uuid& account_id);

// `decrypt_protected_bytes` under `label`; an opening error is returned as is, a plaintext of any length other than
// 32 bytes gives "decrypted key is not 32 bytes".
quorvane_core::Result<quorvane_core::SecureBytes> decrypt_crypto_key(std::span<const std::uint8_t> key,
                                                                     std::string_view label,
                                                                     std::span<const std::uint8_t> envelope);

}  // namespace quorvane::shared::crypto
