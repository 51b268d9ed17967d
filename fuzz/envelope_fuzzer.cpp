// Sealed blobs come from the server: any bytes handed to the opening functions under a fixed key must come back as
// an error (never a crash, and never as plaintext, since nothing here was sealed under that key and context).
// Part of the inputs are first sealed properly and then altered, so that the authentication path is reached with
// well-formed envelopes too.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.hpp"
#include "quorvane_core/crypto/envelope.hpp"

namespace crypto = quorvane_core::crypto;

namespace {

constexpr std::array<std::uint8_t, crypto::kKeyLength> kKey = {
    0x51, 0x56, 0x42, 0x31, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b,
    0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if ((mode & 3) == 0) {
        auto opened = crypto::decrypt_aad(kKey, "quorvane:fuzz", rest);
        QUORVANE_FUZZ_CHECK(!opened.has_value());
    } else if ((mode & 3) == 1) {
        auto opened = crypto::decrypt_protected_bytes(kKey, "fuzz", rest);
        QUORVANE_FUZZ_CHECK(!opened.has_value());
    } else if ((mode & 3) == 2) {
        // The key itself may come from a damaged store: any length other than 32 is an error.
        auto opened = crypto::decrypt_aad(rest, "quorvane:fuzz", rest);
        QUORVANE_FUZZ_CHECK(!opened.has_value());
    } else {
        // Seal the input, flip one bit chosen by the first byte, and open: only the untouched envelope opens.
        auto sealed = crypto::encrypt_aad(kKey, "quorvane:fuzz", rest);
        QUORVANE_FUZZ_CHECK(sealed.has_value());
        auto opened = crypto::decrypt_aad(kKey, "quorvane:fuzz", *sealed);
        QUORVANE_FUZZ_CHECK(opened.has_value() && std::ranges::equal(*opened, rest));
        std::vector<std::uint8_t> damaged = *sealed;
        const std::size_t bit = (static_cast<std::size_t>(mode >> 2) * 131u + rest.size()) % (damaged.size() * 8);
        damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        QUORVANE_FUZZ_CHECK(!crypto::decrypt_aad(kKey, "quorvane:fuzz", damaged).has_value());
        QUORVANE_FUZZ_CHECK(
            !crypto::decrypt_aad(kKey, "quorvane:fuzz", std::span(*sealed).first(sealed->size() - 1)).has_value());
    }
    return 0;
}
