#pragma once
// The client side of OPAQUE-3DH with ristretto255-SHA512 (RFC 9807): registration of a password and login.
//
// The password never leaves these functions: the server receives a blinded element, a registration record (public
// key, masking key, envelope) and a key-confirmation MAC. Everything the protocol leaves to the deployment is a
// parameter (`Configuration`): the key stretching of the OPRF output, the context bound into the key exchange and
// the identities. The random inputs of each step are parameters too; left empty they are drawn from the secure
// random source, and tests fix them to reproduce a peer's values.
//
// Message sizes with this suite: registration request 32, registration response 64, registration record 192;
// credential request 96, credential response 320, credential finalization 64 bytes.
//
// Client states hold the blind and the ephemeral key in wiped buffers; they are single-use values owned by the
// flow that started them. Nothing here logs or keeps state between calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorvane_core/crypto/opaque/oprf.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane_core::crypto::opaque {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kNonceLength = 32;
inline constexpr std::size_t kMacLength = 64;
inline constexpr std::size_t kEnvelopeLength = kNonceLength + kMacLength;
inline constexpr std::size_t kRegistrationRequestLength = kElementLength;
inline constexpr std::size_t kRegistrationResponseLength = 2 * kElementLength;
inline constexpr std::size_t kRegistrationRecordLength = kElementLength + kSha512Length + kEnvelopeLength;
inline constexpr std::size_t kCredentialRequestLength = kElementLength + kNonceLength + kElementLength;
inline constexpr std::size_t kMaskedResponseLength = kElementLength + kEnvelopeLength;
inline constexpr std::size_t kCredentialResponseLength =
    kElementLength + kNonceLength + kMaskedResponseLength + kNonceLength + kElementLength + kMacLength;
inline constexpr std::size_t kCredentialFinalizationLength = kMacLength;
inline constexpr std::size_t kSessionKeyLength = kSha512Length;
inline constexpr std::size_t kExportKeyLength = kSha512Length;

// The key-stretching function applied to the 64-byte OPRF output before the randomized password is extracted.
struct KeyStretching {
    enum class Kind { identity, argon2id };
    Kind kind = Kind::identity;
    // Argon2id version 0x13 costs, over a 16-byte all-zero salt with a 64-byte output.
    std::uint32_t memory_kib = 0;
    std::uint32_t iterations = 0;
    std::uint32_t parallelism = 0;

    static KeyStretching identity() { return {}; }
    static KeyStretching argon2id(std::uint32_t memory_kib, std::uint32_t iterations, std::uint32_t parallelism) {
        return {Kind::argon2id, memory_kib, iterations, parallelism};
    }
};

struct Configuration {
    KeyStretching stretching;
    // Bound into the key-exchange preamble; both sides must agree.
    Bytes context;
    // None: the protocol's defaults, the client's and the server's public keys.
    std::optional<Bytes> client_identity;
    std::optional<Bytes> server_identity;
};

// ---- registration

struct ClientRegistrationState {
    SecureBytes blind;
};

struct RegistrationStart {
    Bytes request;  // the blinded password element
    ClientRegistrationState state;
};

struct RegistrationFinish {
    Bytes record;  // client public key | masking key | envelope
    SecureBytes export_key;
};

// Blinds the password. `blind` fixes the blinding scalar (a canonical non-zero scalar); empty draws one.
Result<RegistrationStart> start_registration(std::span<const std::uint8_t> password,
                                             std::span<const std::uint8_t> blind = {});

// The server's registration response: its evaluation of the blinded element and its public key.
struct RegistrationResponse {
    Element evaluated_element{};
    Element server_public_key{};
};

// Reads a 64-byte response; either element may not be the identity or a non-canonical encoding.
Result<RegistrationResponse> decode_registration_response(std::span<const std::uint8_t> bytes);

// Derives the randomized password and seals the envelope. `envelope_nonce` fixes the envelope's nonce (32 bytes);
// empty draws one.
Result<RegistrationFinish> finish_registration(const ClientRegistrationState& state,
                                               std::span<const std::uint8_t> password,
                                               const RegistrationResponse& response, const Configuration& configuration,
                                               std::span<const std::uint8_t> envelope_nonce = {});

// ---- login

struct ClientLoginState {
    SecureBytes blind;
    SecureBytes client_secret;  // the ephemeral key-exchange scalar
    Bytes credential_request;   // KE1 as sent, bound into the transcript
};

struct LoginStart {
    Bytes request;  // blinded element | client nonce | client public key share
    ClientLoginState state;
};

// Random inputs of a login start; each left empty is drawn from the secure random source.
struct LoginStartInputs {
    std::span<const std::uint8_t> blind;
    std::span<const std::uint8_t> client_nonce;          // 32 bytes
    std::span<const std::uint8_t> client_keyshare_seed;  // 32 bytes, the ephemeral key is derived from it
};

Result<LoginStart> start_login(std::span<const std::uint8_t> password, const LoginStartInputs& inputs = {});

struct LoginFinish {
    Bytes finalization;  // the client's key-confirmation MAC
    SecureBytes session_key;
    SecureBytes export_key;
    Element server_public_key{};
};

// Opens the envelope the server returned and runs the 3DH key exchange. Fails when the response is malformed, when
// the envelope does not open (a wrong password or a mismatched configuration) and when the server's MAC does not
// verify; the error texts name which, and never hold key material.
Result<LoginFinish> finish_login(const ClientLoginState& state, std::span<const std::uint8_t> password,
                                 std::span<const std::uint8_t> credential_response, const Configuration& configuration);

// RFC 9807 DeriveDiffieHellmanKeyPair: the key pair a 32-byte seed determines.
Result<KeyPair> derive_diffie_hellman_key_pair(std::span<const std::uint8_t> seed);

}  // namespace quorvane_core::crypto::opaque
