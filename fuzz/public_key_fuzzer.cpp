// Public keys from outside: one-line OpenSSH texts (pasted, or read from files) and wire blobs (servers' host keys).

#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.hpp"
#include "quorvane_core/keys/public_key.hpp"

namespace keys = quorvane_core::keys;
using quorvane_fuzz::as_text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] & 1) {
        auto line = keys::parse_public_key_line(as_text(rest));
        if (!line) return 0;
        // What was read writes back to a line that reads as the same key and comment.
        const std::string text = line->key.to_line(line->comment);
        auto again = keys::parse_public_key_line(text);
        QUORVANE_FUZZ_CHECK(again.has_value());
        QUORVANE_FUZZ_CHECK(again->key == line->key);
        QUORVANE_FUZZ_CHECK(again->key.fingerprint() == line->key.fingerprint());
    } else {
        auto key = keys::PublicKey::from_blob(rest);
        (void)keys::sha256_fingerprint(rest);
        if (!key) return 0;
        QUORVANE_FUZZ_CHECK(key->fingerprint() == keys::sha256_fingerprint(rest));
        auto line = keys::parse_public_key_line(key->to_line());
        // A blob whose algorithm name has no place in a line (blank, control characters) may be refused; a known
        // algorithm must always come back.
        if (key->algorithm()) {
            QUORVANE_FUZZ_CHECK(line.has_value());
            QUORVANE_FUZZ_CHECK(line->key == *key);
        }
    }
    return 0;
}
