/*
 * Builds HMAC, HKDF and expand_message_xmd from libsodium's incremental SHA-512 calls. Two small
 * wrapper classes hold the hash state, take input in parts through chained update calls and wipe
 * the state on destruction. The public functions mostly use them as temporaries, so a state is
 * gone by the end of the statement that finishes it. Both expanders write whole 64-byte blocks
 * into one buffer, feed each block into the next, and copy out the requested length at the end.
 */
#include "quorvane_core/crypto/opaque/sha512_kdf.hpp"

#include <sodium.h>

#include <array>

namespace quorvane_core::crypto::opaque {
namespace {

// SHA-512 consumes its input in 128-byte blocks, twice the size of its digest; the zero pad in
// expand_message_xmd_sha512 must fill one such block.
constexpr std::size_t kSha512BlockLength = 128;

// libsodium wants a valid pointer even for an empty input.
const std::uint8_t* data_or_empty(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kEmpty = 0;
    return bytes.empty() ? &kEmpty : bytes.data();
}

// A single HMAC computation: key at construction, then updates, then one finish. Copying is
// disabled so that key-dependent state exists in one place and the destructor wipes it.
class HmacSha512 {
public:
    explicit HmacSha512(std::span<const std::uint8_t> key) {
        crypto_auth_hmacsha512_init(&state_, data_or_empty(key), key.size());
    }
    HmacSha512(const HmacSha512&) = delete;
    HmacSha512& operator=(const HmacSha512&) = delete;
    ~HmacSha512() { sodium_memzero(&state_, sizeof state_); }

    HmacSha512& update(std::span<const std::uint8_t> part) {
        crypto_auth_hmacsha512_update(&state_, data_or_empty(part), part.size());
        return *this;
    }
    HmacSha512& update(ByteParts parts) {
        // Parts go in back to back with nothing between them, so "ab", "c" hashes like "a", "bc".
        // Callers that need the boundaries to count must add length prefixes.
        for (auto part : parts) update(part);
        return *this;
    }
    void finish(std::span<std::uint8_t, kSha512Length> out) { crypto_auth_hmacsha512_final(&state_, out.data()); }

private:
    crypto_auth_hmacsha512_state state_{};
};

// The unkeyed counterpart of HmacSha512, with the same rules: finish once, no copies, state wiped
// on destruction.
class Sha512 {
public:
    Sha512() { crypto_hash_sha512_init(&state_); }
    Sha512(const Sha512&) = delete;
    Sha512& operator=(const Sha512&) = delete;
    ~Sha512() { sodium_memzero(&state_, sizeof state_); }

    Sha512& update(std::span<const std::uint8_t> part) {
        crypto_hash_sha512_update(&state_, data_or_empty(part), part.size());
        return *this;
    }
    Sha512& update(ByteParts parts) {
        for (auto part : parts) update(part);
        return *this;
    }
    void finish(std::span<std::uint8_t, kSha512Length> out) { crypto_hash_sha512_final(&state_, out.data()); }

private:
    crypto_hash_sha512_state state_{};
};

// A fixed-size view of 64 bytes inside the buffer. The offset is not checked: the caller must have
// 64 bytes left from there, and the view must not outlive the buffer.
std::span<std::uint8_t, kSha512Length> block(SecureBytes& bytes, std::size_t offset) {
    return std::span<std::uint8_t, kSha512Length>(bytes.data() + offset, kSha512Length);
}

}  // namespace

void sha512(ByteParts parts, std::span<std::uint8_t, kSha512Length> out) { Sha512().update(parts).finish(out); }

void hmac_sha512(std::span<const std::uint8_t> key, ByteParts parts, std::span<std::uint8_t, kSha512Length> out) {
    HmacSha512(key).update(parts).finish(out);
}

SecureBytes hkdf_sha512_extract(std::span<const std::uint8_t> salt, ByteParts input_key_material) {
    SecureBytes prk(kSha512Length);
    HmacSha512(salt).update(input_key_material).finish(block(prk, 0));
    return prk;
}

Result<SecureBytes> hkdf_sha512_expand(std::span<const std::uint8_t> pseudorandom_key, ByteParts info,
                                       std::size_t length) {
    // The block counter is a single byte, which sets the 255-block limit. Testing it first also
    // keeps the rounding sum below from overflowing.
    if (length > kMaxHkdfSha512Length) {
        return failf("HKDF-SHA512 cannot expand to {} bytes", length);
    }
    if (pseudorandom_key.size() < kSha512Length) {
        return failf("HKDF-SHA512 pseudorandom key of {} bytes is shorter than the hash", pseudorandom_key.size());
    }
    // T(i) = HMAC(PRK, T(i-1) | info | i), computed whole into a buffer of full blocks and cut to length.
    const std::size_t blocks = (length + kSha512Length - 1) / kSha512Length;
    // For length 100, blocks is (100 + 63) / 64 = 2, so 128 bytes are computed and the last 28
    // dropped. Length 0 gives no blocks and an empty result.
    SecureBytes stream(blocks * kSha512Length);
    for (std::size_t i = 0; i < blocks; ++i) {
        HmacSha512 mac(pseudorandom_key);
        // The first block has no predecessor; T(0) is the empty string.
        if (i > 0) mac.update(std::span<const std::uint8_t>(stream.data() + (i - 1) * kSha512Length, kSha512Length));
        // Counting starts at 1, and the limit above keeps the last value at 255 or less, so the
        // cast loses nothing.
        const std::uint8_t counter = static_cast<std::uint8_t>(i + 1);
        mac.update(info).update(std::span(&counter, 1)).finish(block(stream, i * kSha512Length));
    }
    SecureBytes out(std::span<const std::uint8_t>(stream.data(), length));
    return out;
}

Result<SecureBytes> expand_message_xmd_sha512(ByteParts message, std::span<const std::uint8_t> domain_separation_tag,
                                              std::size_t length) {
    // The tag's length is hashed as one byte after the tag.
    if (domain_separation_tag.size() > 255) {
        return failf("expand_message_xmd: domain separation tag of {} bytes is too long", domain_separation_tag.size());
    }
    const std::size_t blocks = (length + kSha512Length - 1) / kSha512Length;
    if (length == 0 || blocks > 255) {
        return failf("expand_message_xmd cannot expand to {} bytes", length);
    }
    const std::uint8_t tag_length = static_cast<std::uint8_t>(domain_separation_tag.size());
    // Big-endian, as in length_prefix: 64 becomes 00 40. The largest length allowed, 255 * 64 =
    // 16320, fits in two bytes.
    const std::array<std::uint8_t, 2> length_bytes{static_cast<std::uint8_t>(length >> 8),
                                                   static_cast<std::uint8_t>(length & 0xff)};
    static constexpr std::array<std::uint8_t, kSha512BlockLength> kZeroPad{};
    const std::uint8_t zero = 0;

    // b_0 = H(Z_pad | msg | l_i_b_str | 0 | DST_prime)
    SecureBytes b0(kSha512Length);
    Sha512()
        .update(kZeroPad)
        .update(message)
        .update(length_bytes)
        .update(std::span(&zero, 1))
        .update(domain_separation_tag)
        .update(std::span(&tag_length, 1))
        .finish(block(b0, 0));

    // b_1 = H(b_0 | 1 | DST_prime); b_i = H((b_0 xor b_(i-1)) | i | DST_prime)
    SecureBytes stream(blocks * kSha512Length);
    // Holds the chaining input of each block; it is derived from the message, hence SecureBytes.
    SecureBytes mixed(kSha512Length);
    for (std::size_t i = 0; i < blocks; ++i) {
        for (std::size_t k = 0; k < kSha512Length; ++k) {
            // For i = 0 this is b_0 itself. Later blocks mix b_0 with the block just before, so
            // stream has to be filled in order.
            mixed[k] = i == 0 ? b0[k] : static_cast<std::uint8_t>(b0[k] ^ stream[(i - 1) * kSha512Length + k]);
        }
        const std::uint8_t counter = static_cast<std::uint8_t>(i + 1);
        // The tag and its length byte are repeated in every block, not just in b_0.
        Sha512()
            .update(mixed.span())
            .update(std::span(&counter, 1))
            .update(domain_separation_tag)
            .update(std::span(&tag_length, 1))
            .finish(block(stream, i * kSha512Length));
    }
    SecureBytes out(std::span<const std::uint8_t>(stream.data(), length));
    return out;
}

}  // namespace quorvane_core::crypto::opaque
