/*
 * Derives key bytes from a passphrase and salt at a cost set by the round count. The passphrase is
 * hashed once; for each 32-byte output block the salt plus a block counter is hashed, and both
 * digests go through bcrypt_hash. Further rounds hash the previous result as the new salt and XOR
 * all results together. The blocks are then interleaved into the output rather than laid end to
 * end.
 */
#include "quorvane_core/keys/bcrypt_pbkdf.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <vector>

#include "quorvane_core/keys/blowfish.hpp"

namespace quorvane_core::keys {

namespace {

constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kMaxOutput = 1024;

using Digest = std::array<std::uint8_t, SHA512_DIGEST_LENGTH>;
using HashBlock = std::array<std::uint8_t, kHashBytes>;

// Wipes a fixed-size buffer when it goes out of scope.
template <typename T>
struct Wiped {
    // T must be an array of single bytes, because the destructor passes the element count as the
    // byte count.
    T value{};
    ~Wiped() { OPENSSL_cleanse(value.data(), value.size()); }
};

void sha512(std::span<const std::uint8_t> input, Digest& out) { SHA512(input.data(), input.size(), out.data()); }

// One bcrypt-style hash: an expensive key schedule keyed by both digests, then 64 encryptions of a fixed text.
void bcrypt_hash(const Digest& passphrase_digest, const Digest& salt_digest, HashBlock& out) {
    static constexpr std::string_view kMagic = "OxychromaticBlowfishSwatDynamite";
    Blowfish state;
    // The salted schedule runs once, followed by 64 pairs of unsalted ones, salt before
    // passphrase. The order is part of the algorithm; changing it changes every derived key.
    state.expand(salt_digest, passphrase_digest);
    for (int i = 0; i < 64; ++i) {
        state.expand(salt_digest);
        state.expand(passphrase_digest);
    }
    std::array<std::uint32_t, kHashBytes / 4> words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            // The text is read big-endian, so "Oxyc" becomes 0x4f787963, while the output below is
            // little-endian.
            words[i] = (words[i] << 8) | static_cast<std::uint8_t>(kMagic[i * 4 + b]);
        }
    }
    for (int round = 0; round < 64; ++round) {
        for (std::size_t i = 0; i < words.size(); i += 2) {
            // Blowfish works on 64-bit blocks, so the eight words are encrypted in place as four
            // independent pairs, 64 times each.
            state.encrypt(words[i], words[i + 1]);
        }
    }
    // The words leave in little-endian order: that is what the reference implementation produces.
    for (std::size_t i = 0; i < words.size(); ++i) {
        out[i * 4] = static_cast<std::uint8_t>(words[i]);
        out[i * 4 + 1] = static_cast<std::uint8_t>(words[i] >> 8);
        out[i * 4 + 2] = static_cast<std::uint8_t>(words[i] >> 16);
        out[i * 4 + 3] = static_cast<std::uint8_t>(words[i] >> 24);
    }
    OPENSSL_cleanse(words.data(), sizeof(words));
}

}  // namespace

Result<SecureBytes> bcrypt_pbkdf(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                                 std::uint32_t rounds, std::size_t output_length) {
    if (rounds == 0) {
        return fail("bcrypt_pbkdf needs at least one round");
    }
    if (salt.empty()) {
        return fail("bcrypt_pbkdf needs a salt");
    }
    if (output_length == 0 || output_length > kMaxOutput) {
        return failf("bcrypt_pbkdf cannot derive {} bytes", output_length);
    }

    // Rounded up: 48 bytes need (48 + 31) / 32 = 2 blocks. With 16 rounds that costs 32
    // bcrypt_hash calls.
    const std::size_t blocks = (output_length + kHashBytes - 1) / kHashBytes;
    SecureBytes output(output_length);
    Wiped<Digest> passphrase_digest;
    Wiped<Digest> salt_digest;
    Wiped<HashBlock> block;
    Wiped<HashBlock> accumulated;
    sha512(passphrase, passphrase_digest.value);

    std::vector<std::uint8_t> counted_salt(salt.begin(), salt.end());
    counted_salt.resize(salt.size() + 4);
    // Counting starts at 1, and the counter is appended to the salt as four big-endian bytes, so
    // each block starts from a different salt digest.
    for (std::uint32_t counter = 1; counter <= blocks; ++counter) {
        counted_salt[salt.size()] = static_cast<std::uint8_t>(counter >> 24);
        counted_salt[salt.size() + 1] = static_cast<std::uint8_t>(counter >> 16);
        counted_salt[salt.size() + 2] = static_cast<std::uint8_t>(counter >> 8);
        counted_salt[salt.size() + 3] = static_cast<std::uint8_t>(counter);
        sha512(counted_salt, salt_digest.value);
        bcrypt_hash(passphrase_digest.value, salt_digest.value, block.value);
        // The first result seeds the XOR, so the loop starts at 1 and a round count of 1 skips it.
        accumulated.value = block.value;
        for (std::uint32_t round = 1; round < rounds; ++round) {
            // Hashes the previous block.value, not the accumulated XOR, so the rounds form a chain
            // that has to run in sequence.
            sha512(block.value, salt_digest.value);
            bcrypt_hash(passphrase_digest.value, salt_digest.value, block.value);
            for (std::size_t i = 0; i < kHashBytes; ++i) {
                accumulated.value[i] ^= block.value[i];
            }
        }
        for (std::size_t i = 0; i < kHashBytes; ++i) {
            // Each block fills every blocks-th byte. For 48 bytes in 2 blocks, the first writes 0,
            // 2, 4 and so on, the second 1, 3, 5; at i = 24 the position reaches 48 and the rest
            // of the block is dropped.
            const std::size_t destination = i * blocks + (counter - 1);
            if (destination >= output_length) {
                break;
            }
            output[destination] = accumulated.value[i];
        }
    }
    return output;
}

}  // namespace quorvane_core::keys
