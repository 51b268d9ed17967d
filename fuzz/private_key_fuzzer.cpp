// OpenSSH private-key files as a user pastes or picks them: the armoured text as given, the binary structure wrapped
// in armour here (so the fuzzer mutates the structure rather than its Base64), and the private record alone.
// Encrypted files are opened with a fixed passphrase; files asking for more than two bcrypt_pbkdf rounds are only
// read, not opened, so that one input stays cheap.

#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.hpp"
#include "quorvane_core/keys/key_data.hpp"
#include "quorvane_core/keys/private_key.hpp"
#include "quorvane_core/lib/encoding.hpp"

namespace keys = quorvane_core::keys;
using quorvane_fuzz::as_text;

namespace {

void check_file(std::string_view text) {
    auto file = keys::read_private_key_file(text);
    if (!file) return;
    (void)file->public_key().to_line("comment");
    (void)file->public_key().fingerprint();
    if (file->is_encrypted() && file->kdf_rounds() > 2) return;
    auto key = file->decrypt("fuzz passphrase");
    if (!key) return;
    // A key that opened must write and read back as the same key pair.
    auto written = keys::write_private_key(*key);
    QUORVANE_FUZZ_CHECK(written.has_value());
    auto again = keys::read_private_key(*written);
    QUORVANE_FUZZ_CHECK(again.has_value());
    QUORVANE_FUZZ_CHECK(again->public_key() == key->public_key());
    QUORVANE_FUZZ_CHECK(again->comment() == key->comment());
    if (!file->is_encrypted()) {
        auto derived = keys::derive_key_data(text);
        if (derived) QUORVANE_FUZZ_CHECK(derived->fingerprint == key->public_key().fingerprint());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0] % 3;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (mode) {
        case 0:
            check_file(as_text(rest));
            break;
        case 1: {
            std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
            text += quorvane_core::base64_encode(rest);
            text += "\n-----END OPENSSH PRIVATE KEY-----\n";
            check_file(text);
            break;
        }
        default: {
            auto key = keys::PrivateKey::from_record(rest, "c");
            if (key) {
                auto again = keys::PrivateKey::from_record(key->record().span(), "c");
                QUORVANE_FUZZ_CHECK(again.has_value());
                QUORVANE_FUZZ_CHECK(again->public_key() == key->public_key());
            }
            break;
        }
    }
    return 0;
}
