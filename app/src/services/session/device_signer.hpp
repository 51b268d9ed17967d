#pragma once
// The device's permanent P-256 signing key and the signer made from it.
//
// The key is made with OpenSSL on first use and kept as PKCS#8 DER in the secure store (entry
// "device_signing_key", a JSON array of bytes); its public half is what the server registers at sign-in and what it
// verifies every device signature with.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane::services::session {

using quorvane_core::Result;

inline constexpr std::string_view kDeviceSigningKeyEntry = "device_signing_key";

class DeviceSigner {
public:
    virtual ~DeviceSigner() = default;
    // ECDSA with SHA-256 over `message`, in X9.62 DER form; "device signing failed: {}" on failure.
    virtual Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> message) const = 0;
};

// A signer over a P-256 private key given as PKCS#8 DER.
class P256DeviceSigner final : public DeviceSigner {
public:
    static Result<std::shared_ptr<P256DeviceSigner>> from_pkcs8(std::span<const std::uint8_t> der);
    ~P256DeviceSigner() override;

    Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> message) const override;
    // The 65-byte uncompressed SEC1 point (0x04 || x || y).
    Result<std::vector<std::uint8_t>> public_key_sec1() const;

private:
    explicit P256DeviceSigner(void* key) : key_(key) {}
    void* key_;  // EVP_PKEY*
};

// A new P-256 private key as PKCS#8 DER.
Result<quorvane_core::SecureBytes> generate_p256_pkcs8();

// The device key from the secure store, made and stored there when there is none.
Result<std::shared_ptr<P256DeviceSigner>> load_or_create_device_signer();

}  // namespace quorvane::services::session
