#pragma once
// The device's permanent P-256 signing key and the signer made from it.
//
// One key per device, shared by every account on it. It is made with OpenSSL at the first sign-in or registration and
// kept as PKCS#8 DER in the secure store (the entry named by the key's label, a JSON array of bytes); it is never
// deleted by the application. Its public half is what the server registers at sign-in and what it verifies every
// device signature with.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane::services::session {

using quorvane_core::Result;

// The key's label, and the name of its secure-store entry.
inline constexpr std::string_view kDeviceSigningKeyEntry = "com.brackmoor.quorvane.device-signing-key.v2";

// The device request signer. Shared by reference counting; usable from any thread (it holds no mutable state).
class DeviceSigner {
public:
    virtual ~DeviceSigner() = default;
    // The 65-byte uncompressed SEC1 point (0x04 || x || y). Errors: "device signing public key is not exportable",
    // "device signing public key has invalid length", "device signing public key is not uncompressed SEC1".
    virtual Result<std::vector<std::uint8_t>> public_key() const = 0;
    // ECDSA with SHA-256 over `message`, in X9.62 DER form; "device signing failed: {}" on failure.
    virtual Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> message) const = 0;
};

using SharedDeviceSigner = std::shared_ptr<const DeviceSigner>;

// A signer over a P-256 private key given as PKCS#8 DER.
class P256DeviceSigner final : public DeviceSigner {
public:
    static Result<std::shared_ptr<P256DeviceSigner>> from_pkcs8(std::span<const std::uint8_t> der);
    ~P256DeviceSigner() override;

    Result<std::vector<std::uint8_t>> public_key() const override;
    Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> message) const override;

private:
    explicit P256DeviceSigner(void* key) : key_(key) {}
    void* key_;  // EVP_PKEY*
};

// A new P-256 private key as PKCS#8 DER; "device signing key generation failed: {}" on failure.
Result<quorvane_core::SecureBytes> generate_p256_pkcs8();

// The device's signer, or none when the device has no signing key; an error when the secure store cannot be read or
// the stored key is unreadable.
Result<std::optional<SharedDeviceSigner>> load_device_signer();

// Makes a new signing key, stores it (replacing any stored one) and returns its signer.
Result<SharedDeviceSigner> create_device_signer();

}  // namespace quorvane::services::session
