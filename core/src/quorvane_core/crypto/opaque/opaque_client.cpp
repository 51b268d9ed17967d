/*
 * Runs the client's half of OPAQUE as two start/finish pairs, one for registration and one for
 * login. Each start blinds the password and returns a message to send plus a state; the matching
 * finish needs that same state, the same password and the server's answer. Both finishes unblind
 * the answer into the OPRF output, stretch it into the randomized password and derive the envelope
 * keys from that, so the configuration used at login must match the one used at registration.
 * Login then adds a key exchange whose MACs confirm both sides. All state travels through
 * arguments and results.
 */
#include "quorvane_core/crypto/opaque/opaque_client.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <string>

#include "quorvane_core/crypto/kdf.hpp"
#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_core::crypto::opaque {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

constexpr std::size_t kSeedLength = 32;
constexpr std::size_t kStretchingSaltLength = 16;
constexpr std::string_view kDiffieHellmanKeyPairInfo = "OPAQUE-DeriveDiffieHellmanKeyPair";
constexpr std::string_view kPreambleLabel = "OPAQUEv1-";

// Views the first 64 bytes as a fixed-size output. The length is not checked, so the buffer must
// already hold at least kSha512Length bytes.
std::span<std::uint8_t, kSha512Length> hash_output(SecureBytes& bytes) {
    return std::span<std::uint8_t, kSha512Length>(bytes.data(), kSha512Length);
}

// A fixed input of the expected length, or fresh random bytes when none is given.
Result<SecureBytes> given_or_random(ByteSpan given, std::size_t length, std::string_view name) {
    if (given.empty()) return SecureBytes::random(length);
    // A fixed value of the wrong size is refused, never padded or cut: a 31-byte nonce is an
    // error.
    if (given.size() != length) return failf("{} of {} bytes, expected {}", name, given.size(), length);
    return SecureBytes(given);
}

Result<SecureBytes> given_or_random_scalar(ByteSpan given) {
    if (given.empty()) return random_scalar();
    return SecureBytes(given);  // checked by the OPRF, which refuses anything but a canonical non-zero scalar
}

Result<void> check_identity(const std::optional<Bytes>& identity, std::string_view name) {
    // An absent identity passes, because cleartext_credentials later puts a public key in its
    // place. One that is present must have 1 to 0xffff bytes, the most a two-byte length field can
    // state.
    if (identity && (identity->empty() || identity->size() > 0xffff)) {
        return failf("{} identity of {} bytes is outside 1 to 65535", name, identity->size());
    }
    return {};
}

Result<void> check_configuration(const Configuration& configuration) {
    if (configuration.context.size() > 0xffff) {
        return failf("context of {} bytes is too long", configuration.context.size());
    }
    if (auto r = check_identity(configuration.client_identity, "client"); !r) return r;
    return check_identity(configuration.server_identity, "server");
}

// randomized_password = Extract("", oprf_output | Stretch(oprf_output))
Result<SecureBytes> randomized_password(const SecureBytes& oprf_output, const KeyStretching& stretching) {
    // Without stretching, Stretch(x) is x itself, so the OPRF output goes in twice. Passing it
    // once would give a different randomized password from the server's peers.
    if (stretching.kind == KeyStretching::Kind::identity) {
        return hkdf_sha512_extract({}, {oprf_output.span(), oprf_output.span()});
    }
    // The salt can be constant because the OPRF output being stretched already depends on the
    // server's key as well as on the password.
    static constexpr std::array<std::uint8_t, kStretchingSaltLength> kZeroSalt{};
    auto stretched = argon2id_hash(oprf_output.span(), kZeroSalt, stretching.memory_kib, stretching.iterations,
                                   stretching.parallelism, kSha512Length);
    if (!stretched) return fail(stretched.error().context("key stretching failed"));
    // argon2id_hash returns an ordinary vector, so the secret moves into a wiped buffer and the
    // vector is zeroed before it is freed.
    SecureBytes stretched_secret{ByteSpan(*stretched)};
    sodium_memzero(stretched->data(), stretched->size());
    return hkdf_sha512_extract({}, {oprf_output.span(), stretched_secret.span()});
}

Result<SecureBytes> expand(const SecureBytes& key, ByteParts info, std::size_t length) {
    return hkdf_sha512_expand(key.span(), info, length);
}

// Expand-Label(secret, label, context, 64) with the "OPAQUE-" prefix on the label.
Result<SecureBytes> derive_secret(const SecureBytes& secret, std::string_view label, ByteSpan context) {
    const std::string full_label = std::string("OPAQUE-") + std::string(label);
    const auto output_length = length_prefix(kSha512Length);
    const std::uint8_t label_length = static_cast<std::uint8_t>(full_label.size());
    const std::uint8_t context_length = static_cast<std::uint8_t>(context.size());
    return expand(secret,
                  {output_length, std::span(&label_length, 1), quorvane_core::as_bytes(full_label),
                   std::span(&context_length, 1), context},
                  kSha512Length);
}

// What an envelope authenticates: the server's public key and both identities, defaulted to the public keys.
struct CleartextCredentials {
    Element server_public_key{};
    Bytes server_identity;
    Bytes client_identity;
};

// Registration and login both build the credentials here, so that the defaults are chosen the same
// way. If an identity is set in one and left out in the other, the envelope tag no longer matches.
CleartextCredentials cleartext_credentials(const Element& server_public_key, const Element& client_public_key,
                                           const Configuration& configuration) {
    CleartextCredentials credentials;
    credentials.server_public_key = server_public_key;
    credentials.server_identity =
        configuration.server_identity.value_or(Bytes(server_public_key.begin(), server_public_key.end()));
    credentials.client_identity =
        configuration.client_identity.value_or(Bytes(client_public_key.begin(), client_public_key.end()));
    return credentials;
}

void envelope_tag(const SecureBytes& auth_key, ByteSpan nonce, const CleartextCredentials& credentials,
                  std::span<std::uint8_t, kMacLength> out) {
    // The identities vary in length, so each carries a length prefix; without one, "ab" with "c"
    // and "a" with "bc" would authenticate the same bytes. The nonce and the public key have fixed
    // lengths and need none.
    hmac_sha512(
        auth_key.span(),
        {nonce, credentials.server_public_key, length_prefix(credentials.server_identity.size()),
         credentials.server_identity, length_prefix(credentials.client_identity.size()), credentials.client_identity},
        out);
}

// The keys an envelope nonce and the randomized password determine.
struct EnvelopeKeys {
    SecureBytes auth_key;
    SecureBytes export_key;
    KeyPair client_key_pair;
};

// Three expansions of the same secret and nonce, kept independent by their labels. The client's
// private key is never stored: the same randomized password and nonce give the same seed, and the
// seed gives the same key pair. Changing a label or the nonce's position would make existing
// envelopes impossible to open.
Result<EnvelopeKeys> envelope_keys(const SecureBytes& randomized, ByteSpan nonce) {
    auto auth_key = expand(randomized, {nonce, quorvane_core::as_bytes("AuthKey")}, kSha512Length);
    if (!auth_key) return fail(auth_key.error());
    auto export_key = expand(randomized, {nonce, quorvane_core::as_bytes("ExportKey")}, kExportKeyLength);
    if (!export_key) return fail(export_key.error());
    auto seed = expand(randomized, {nonce, quorvane_core::as_bytes("PrivateKey")}, kSeedLength);
    if (!seed) return fail(seed.error());
    auto pair = derive_diffie_hellman_key_pair(seed->span());
    if (!pair) return fail(pair.error());
    return EnvelopeKeys{std::move(*auth_key), std::move(*export_key), std::move(*pair)};
}

// subspan does not check its range, so callers compare the total length of the message before
// slicing it.
ByteSpan slice(ByteSpan bytes, std::size_t offset, std::size_t length) { return bytes.subspan(offset, length); }

}  // namespace

Result<KeyPair> derive_diffie_hellman_key_pair(std::span<const std::uint8_t> seed) {
    if (seed.size() != kSeedLength) return failf("key seed of {} bytes, expected {}", seed.size(), kSeedLength);
    return derive_key_pair(seed, kDiffieHellmanKeyPairInfo);
}

// The returned state holds the blind that finish_registration needs to unblind the server's
// answer. A state from another start would lead to a different OPRF output.
Result<RegistrationStart> start_registration(std::span<const std::uint8_t> password,
                                             std::span<const std::uint8_t> blind) {
    auto scalar = given_or_random_scalar(blind);
    if (!scalar) return fail(scalar.error());
    auto blinded = blind_input(password, scalar->span());
    if (!blinded) return fail(blinded.error());
    return RegistrationStart{Bytes(blinded->begin(), blinded->end()), ClientRegistrationState{std::move(*scalar)}};
}

Result<RegistrationResponse> decode_registration_response(std::span<const std::uint8_t> bytes) {
    // The exact length makes both slices below valid: bytes 0 to 31 are the evaluated element, 32
    // to 63 the server's public key.
    if (bytes.size() != kRegistrationResponseLength) {
        return failf("registration response of {} bytes, expected {}", bytes.size(), kRegistrationResponseLength);
    }
    auto evaluated = deserialize_element(slice(bytes, 0, kElementLength));
    if (!evaluated) return fail(evaluated.error().context("evaluated element"));
    auto server_public_key = deserialize_element(slice(bytes, kElementLength, kElementLength));
    if (!server_public_key) return fail(server_public_key.error().context("server public key"));
    return RegistrationResponse{*evaluated, *server_public_key};
}

Result<RegistrationFinish> finish_registration(const ClientRegistrationState& state,
                                               std::span<const std::uint8_t> password,
                                               const RegistrationResponse& response, const Configuration& configuration,
                                               std::span<const std::uint8_t> envelope_nonce) {
    // Checked before the OPRF and the stretching, so that a bad identity or context costs no
    // Argon2 run.
    if (auto r = check_configuration(configuration); !r) return fail(r.error());
    auto oprf_output = finalize_oprf(password, state.blind.span(), response.evaluated_element);
    if (!oprf_output) return fail(oprf_output.error());
    auto randomized = randomized_password(*oprf_output, configuration.stretching);
    if (!randomized) return fail(randomized.error());

    auto nonce = given_or_random(envelope_nonce, kNonceLength, "envelope nonce");
    if (!nonce) return fail(nonce.error());
    // Expanded without the nonce, unlike the envelope keys: at login the nonce is itself masked,
    // so the masking key must be derivable before the nonce is known.
    auto masking_key = expand(*randomized, {quorvane_core::as_bytes("MaskingKey")}, kSha512Length);
    if (!masking_key) return fail(masking_key.error());
    auto keys = envelope_keys(*randomized, nonce->span());
    if (!keys) return fail(keys.error());

    const auto credentials =
        cleartext_credentials(response.server_public_key, keys->client_key_pair.public_key, configuration);
    std::array<std::uint8_t, kMacLength> tag{};
    envelope_tag(keys->auth_key, nonce->span(), credentials, tag);

    // The layout is fixed at 32 + 64 + 32 + 64 = 192 bytes: public key, masking key, then the
    // envelope as nonce and tag. finish_login reads the envelope back in this order.
    Bytes record;
    record.reserve(kRegistrationRecordLength);
    const auto& client_public_key = keys->client_key_pair.public_key;
    record.insert(record.end(), client_public_key.begin(), client_public_key.end());
    record.insert(record.end(), masking_key->span().begin(), masking_key->span().end());
    record.insert(record.end(), nonce->span().begin(), nonce->span().end());
    record.insert(record.end(), tag.begin(), tag.end());
    // The export key goes only to the caller; it is not part of the record sent to the server.
    return RegistrationFinish{std::move(record), std::move(keys->export_key)};
}

// Draws three separate random inputs: the blind for the OPRF, the nonce for the transcript and the
// seed for the ephemeral key pair. The request is 32 + 32 + 32 = 96 bytes.
Result<LoginStart> start_login(std::span<const std::uint8_t> password, const LoginStartInputs& inputs) {
    auto blind = given_or_random_scalar(inputs.blind);
    if (!blind) return fail(blind.error());
    auto blinded = blind_input(password, blind->span());
    if (!blinded) return fail(blinded.error());
    auto nonce = given_or_random(inputs.client_nonce, kNonceLength, "client nonce");
    if (!nonce) return fail(nonce.error());
    auto seed = given_or_random(inputs.client_keyshare_seed, kSeedLength, "client key share seed");
    if (!seed) return fail(seed.error());
    auto ephemeral = derive_diffie_hellman_key_pair(seed->span());
    if (!ephemeral) return fail(ephemeral.error());

    Bytes request;
    request.reserve(kCredentialRequestLength);
    request.insert(request.end(), blinded->begin(), blinded->end());
    request.insert(request.end(), nonce->span().begin(), nonce->span().end());
    request.insert(request.end(), ephemeral->public_key.begin(), ephemeral->public_key.end());
    // The state takes a copy of the request, and only the next line moves the original out. In the
    // other order the state would keep an emptied vector and the transcript would not match the
    // server's.
    ClientLoginState state{std::move(*blind), std::move(ephemeral->private_key), request};
    return LoginStart{std::move(request), std::move(state)};
}

// The steps run in a fixed order: unblind and stretch, unmask, check the envelope, exchange keys,
// check the server's MAC. Keys are handed out only after both checks pass; each earlier failure
// returns an error alone.
Result<LoginFinish> finish_login(const ClientLoginState& state, std::span<const std::uint8_t> password,
                                 std::span<const std::uint8_t> credential_response,
                                 const Configuration& configuration) {
    if (auto r = check_configuration(configuration); !r) return fail(r.error());
    if (credential_response.size() != kCredentialResponseLength) {
        return failf("credential response of {} bytes, expected {}", credential_response.size(),
                     kCredentialResponseLength);
    }
    // evaluated element | masking nonce | masked response | server nonce | server key share | server MAC
    std::size_t offset = 0;
    // Each call moves the shared offset on, so the calls below must stay in wire order. They start
    // at 0, 32, 64, 192, 224 and 256 and end at 320, the length checked above.
    auto take = [&](std::size_t length) {
        auto part = slice(credential_response, offset, length);
        offset += length;
        return part;
    };
    const ByteSpan evaluated = take(kElementLength);
    const ByteSpan masking_nonce = take(kNonceLength);
    const ByteSpan masked_response = take(kMaskedResponseLength);
    const ByteSpan server_nonce = take(kNonceLength);
    const ByteSpan server_keyshare_bytes = take(kElementLength);
    const ByteSpan server_mac = take(kMacLength);
    // The first 192 bytes exactly as received, still masked, because the transcript covers what
    // was sent and not the unmasked content.
    const ByteSpan credential_part =
        slice(credential_response, 0, kElementLength + kNonceLength + kMaskedResponseLength);

    // Decoded before the password is stretched, so a malformed key share is refused without an
    // Argon2 run.
    auto server_keyshare = deserialize_element(server_keyshare_bytes);
    if (!server_keyshare) return fail(server_keyshare.error().context("server key share"));
    auto oprf_output = finalize_oprf(password, state.blind.span(), evaluated);
    if (!oprf_output) return fail(oprf_output.error());
    auto randomized = randomized_password(*oprf_output, configuration.stretching);
    if (!randomized) return fail(randomized.error());

    // Unmask the server's public key and the envelope.
    auto masking_key = expand(*randomized, {quorvane_core::as_bytes("MaskingKey")}, kSha512Length);
    if (!masking_key) return fail(masking_key.error());
    // The pad is as long as the masked response, 128 bytes, and the masking nonce makes it differ
    // between logins although the masking key stays the same.
    auto pad =
        expand(*masking_key, {masking_nonce, quorvane_core::as_bytes("CredentialResponsePad")}, kMaskedResponseLength);
    if (!pad) return fail(pad.error());
    SecureBytes unmasked(kMaskedResponseLength);
    for (std::size_t i = 0; i < kMaskedResponseLength; ++i) {
        unmasked[i] = static_cast<std::uint8_t>((*pad)[i] ^ masked_response[i]);
    }
    const ByteSpan unmasked_span = unmasked.span();
    // Unmasked, the 128 bytes are the server's public key (0 to 31), the envelope nonce (32 to 63)
    // and the tag (64 to 127). These spans point into unmasked, which must outlive them.
    const ByteSpan envelope_nonce = slice(unmasked_span, kElementLength, kNonceLength);
    const ByteSpan envelope_auth_tag = slice(unmasked_span, kElementLength + kNonceLength, kMacLength);

    // Recover the client's key pair and check the envelope. A wrong password gives another randomized password,
    // so the unmasked key and tag are noise: check the tag before trusting the unmasked key as a group element.
    auto keys = envelope_keys(*randomized, envelope_nonce);
    if (!keys) return fail(keys.error());
    Element server_public_key_bytes{};
    std::copy_n(unmasked_span.begin(), kElementLength, server_public_key_bytes.begin());
    const auto credentials =
        cleartext_credentials(server_public_key_bytes, keys->client_key_pair.public_key, configuration);
    std::array<std::uint8_t, kMacLength> expected_tag{};
    envelope_tag(keys->auth_key, envelope_nonce, credentials, expected_tag);
    // sodium_memcmp takes the same time wherever the first difference lies, so timing does not
    // reveal how much of the tag matched.
    if (sodium_memcmp(expected_tag.data(), envelope_auth_tag.data(), kMacLength) != 0) {
        return fail("envelope recovery failed");
    }
    auto server_public_key = deserialize_element(server_public_key_bytes);
    if (!server_public_key) return fail(server_public_key.error().context("server public key"));

    // Triple Diffie-Hellman.
    SecureBytes ikm(3 * kElementLength);
    auto put = [&](std::size_t index, const Result<Element>& shared) {
        std::copy(shared->begin(), shared->end(), ikm.data() + index * kElementLength);
    };
    // The first product ties in both ephemeral keys, the second the server's long-term key and the
    // third the client's long-term key recovered from the envelope.
    auto dh1 = scalar_mult(state.client_secret.span(), *server_keyshare);
    auto dh2 = scalar_mult(state.client_secret.span(), *server_public_key);
    auto dh3 = scalar_mult(keys->client_key_pair.private_key.span(), *server_keyshare);
    // Must come before the put calls, which dereference the results without testing them.
    if (!dh1 || !dh2 || !dh3) return fail("key exchange gave the identity");
    put(0, dh1);
    put(1, dh2);
    put(2, dh3);

    // The server has to build the same bytes for the MACs to agree, so the order and the length
    // prefixes are fixed. The context and the identities vary in length and carry a prefix; the
    // remaining parts have fixed lengths.
    Bytes preamble;
    auto append = [&](ByteSpan part) { preamble.insert(preamble.end(), part.begin(), part.end()); };
    append(quorvane_core::as_bytes(kPreambleLabel));
    append(length_prefix(configuration.context.size()));
    append(configuration.context);
    append(length_prefix(credentials.client_identity.size()));
    append(credentials.client_identity);
    // The client's own copy of its request, so a request altered on the way to the server leads to
    // a different transcript hash and a failed MAC.
    append(state.credential_request);
    append(length_prefix(credentials.server_identity.size()));
    append(credentials.server_identity);
    append(credential_part);
    append(server_nonce);
    append(server_keyshare_bytes);
    std::array<std::uint8_t, kSha512Length> preamble_hash{};
    sha512({preamble}, preamble_hash);

    const SecureBytes prk = hkdf_sha512_extract({}, {ikm.span()});
    auto handshake_secret = derive_secret(prk, "HandshakeSecret", preamble_hash);
    auto session_key = derive_secret(prk, "SessionKey", preamble_hash);
    // handshake_secret is dereferenced just below, so its failure has to be caught first.
    if (!handshake_secret || !session_key) return fail("key schedule failed");
    auto server_mac_key = derive_secret(*handshake_secret, "ServerMAC", {});
    auto client_mac_key = derive_secret(*handshake_secret, "ClientMAC", {});
    if (!server_mac_key || !client_mac_key) return fail("key schedule failed");

    SecureBytes expected_server_mac(kMacLength);
    hmac_sha512(server_mac_key->span(), {preamble_hash}, hash_output(expected_server_mac));
    // Only a server that reached the same handshake secret and transcript can produce this MAC. No
    // finalization message is built before it matches.
    if (!expected_server_mac.equals(server_mac)) {
        return fail("server authentication failed");
    }
    Bytes finalization(kCredentialFinalizationLength);
    std::array<std::uint8_t, kSha512Length> transcript_hash{};
    // The client's MAC covers the preamble and the server's MAC, so it confirms the whole exchange
    // up to this point. The expected value can stand in for the received one because they were
    // just found equal.
    sha512({preamble, expected_server_mac.span()}, transcript_hash);
    hmac_sha512(client_mac_key->span(), {transcript_hash},
                std::span<std::uint8_t, kMacLength>(finalization.data(), kMacLength));
    return LoginFinish{std::move(finalization), std::move(*session_key), std::move(keys->export_key),
                       *server_public_key};
}

}  // namespace quorvane_core::crypto::opaque
