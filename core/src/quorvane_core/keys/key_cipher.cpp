/*
 * Encrypts and decrypts the secret section of a key file with a cipher picked by name. The caller
 * looks the cipher up, derives as many key and IV bytes as its entry asks for, and passes both to
 * the seal or open call. Those two calls differ in one flag and meet in a common step that checks
 * lengths and then copies the section, hands it to libsodium for chacha20-poly1305, or hands it to
 * OpenSSL. Where the cipher has a tag, opened bytes are returned only once the tag has matched.
 */
#include "quorvane_core/keys/key_cipher.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <memory>

namespace quorvane_core::keys {

namespace {

// The numbers are block, key, IV and tag length in bytes. The key derivation must yield key plus
// IV, so aes256-ctr takes 32 + 16 = 48 bytes. The block size also binds ciphers that are not block
// based: with "none" a section must still be a multiple of 8.
constexpr std::array kCiphers = {
    KeyCipher{"none", 8, 0, 0, 0, false},
    KeyCipher{"aes128-ctr", 16, 16, 16, 0, false},
    KeyCipher{"aes192-ctr", 16, 24, 16, 0, false},
    KeyCipher{"aes256-ctr", 16, 32, 16, 0, false},
    KeyCipher{"aes128-cbc", 16, 16, 16, 0, false},
    KeyCipher{"aes192-cbc", 16, 24, 16, 0, false},
    KeyCipher{"aes256-cbc", 16, 32, 16, 0, false},
    KeyCipher{"3des-cbc", 8, 24, 8, 0, true},
    KeyCipher{"aes128-gcm@openssh.com", 16, 16, 12, 16, false},
    KeyCipher{"aes256-gcm@openssh.com", 16, 32, 12, 16, false},
    KeyCipher{"chacha20-poly1305@openssh.com", 8, 64, 0, 16, false},
};

// Null for "none" and chacha20-poly1305, which run() deals with before it gets to OpenSSL.
const EVP_CIPHER* evp_cipher(std::string_view name) {
    if (name == "aes128-ctr") return EVP_aes_128_ctr();
    if (name == "aes192-ctr") return EVP_aes_192_ctr();
    if (name == "aes256-ctr") return EVP_aes_256_ctr();
    if (name == "aes128-cbc") return EVP_aes_128_cbc();
    if (name == "aes192-cbc") return EVP_aes_192_cbc();
    if (name == "aes256-cbc") return EVP_aes_256_cbc();
    if (name == "3des-cbc") return EVP_des_ede3_cbc();
    if (name == "aes128-gcm@openssh.com") return EVP_aes_128_gcm();
    if (name == "aes256-gcm@openssh.com") return EVP_aes_256_gcm();
    return nullptr;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// AES (and, for older key files, triple DES) in the modes OpenSSH uses for key files: no padding (the section is
// already a whole number of blocks), no associated data; GCM carries its tag after the ciphertext.
Result<SecureBytes> run_evp(const KeyCipher& cipher, std::span<const std::uint8_t> key_and_iv,
                            std::span<const std::uint8_t> input, bool encrypt) {
    const EVP_CIPHER* type = evp_cipher(cipher.name);
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (type == nullptr || !context) {
        return failf("cipher {} is not available", cipher.name);
    }
    // When opening, the body is what precedes the tag: 48 bytes of aes256-gcm input are 32 of
    // ciphertext and 16 of tag. The subtraction cannot wrap, because run() has already refused
    // input shorter than the tag.
    const std::size_t body_length = encrypt ? input.size() : input.size() - cipher.tag_length;
    const auto key = key_and_iv.first(cipher.key_length);
    const auto iv = key_and_iv.subspan(cipher.key_length, cipher.iv_length);
    // The cipher is chosen before the key and IV are loaded, because the GCM IV length has to be
    // set in between. The -1 keeps the direction given in the first call. With padding left on, a
    // CBC seal would produce one block more than the output has room for.
    if (EVP_CipherInit_ex(context.get(), type, nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        (cipher.tag_length > 0 &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1) ||
        EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), iv.data(), -1) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return failf("cipher {} could not be set up", cipher.name);
    }
    SecureBytes output(body_length + (encrypt ? cipher.tag_length : 0));
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(), static_cast<int>(body_length)) != 1) {
        return failf("cipher {} failed", cipher.name);
    }
    // The expected tag has to be in place before the final call, which is where GCM compares it.
    if (!encrypt && cipher.tag_length > 0) {
        std::array<std::uint8_t, 16> tag{};
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(body_length), cipher.tag_length, tag.begin());
        if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(cipher.tag_length), tag.data()) !=
            1) {
            return failf("cipher {} failed", cipher.name);
        }
    }
    int final_written = 0;
    // For GCM a failed final call while opening means the tag did not match, which is what a wrong
    // passphrase leads to. CTR and CBC carry no tag, so with them a wrong key passes here and
    // yields meaningless bytes without an error.
    if (EVP_CipherFinal_ex(context.get(), output.data() + written, &final_written) != 1) {
        if (!encrypt && cipher.tag_length > 0) {
            return fail("incorrect passphrase");
        }
        return failf("cipher {} failed", cipher.name);
    }
    if (static_cast<std::size_t>(written + final_written) != body_length) {
        return failf("cipher {} failed", cipher.name);
    }
    // The tag exists only after the final call; it goes directly behind the ciphertext, into the
    // space reserved for it above.
    if (encrypt && cipher.tag_length > 0 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(cipher.tag_length),
                            output.data() + body_length) != 1) {
        return failf("cipher {} failed", cipher.name);
    }
    return output;
}

// OpenSSH's chacha20-poly1305 applied to one message with sequence number 0 and no length header: the first 32 key
// bytes drive the payload stream, whose block 0 yields the Poly1305 key and blocks 1.. encrypt; the tag covers the
// ciphertext only.
Result<SecureBytes> run_chacha(std::span<const std::uint8_t> key_and_iv, std::span<const std::uint8_t> input,
                               bool encrypt) {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) {
        return fail("cipher chacha20-poly1305@openssh.com is not available");
    }
    const std::uint8_t* main_key = key_and_iv.data();
    std::array<std::uint8_t, crypto_stream_chacha20_NONCEBYTES> nonce{};
    std::array<std::uint8_t, crypto_onetimeauth_poly1305_KEYBYTES> poly_key{};
    crypto_stream_chacha20(poly_key.data(), poly_key.size(), nonce.data(), main_key);

    const std::size_t body_length = encrypt ? input.size() : input.size() - crypto_onetimeauth_poly1305_BYTES;
    SecureBytes output(body_length + (encrypt ? crypto_onetimeauth_poly1305_BYTES : 0));
    // The tag is checked before anything is decrypted, so a wrong key yields no plaintext. This
    // early return has to wipe the Poly1305 key itself.
    if (!encrypt && crypto_onetimeauth_poly1305_verify(input.data() + body_length, input.data(), body_length,
                                                       poly_key.data()) != 0) {
        sodium_memzero(poly_key.data(), poly_key.size());
        return fail("incorrect passphrase");
    }
    // Starting at block 1 skips the keystream block that supplied the Poly1305 key; starting at 0
    // would use those bytes a second time.
    crypto_stream_chacha20_xor_ic(output.data(), input.data(), body_length, nonce.data(), 1, main_key);
    // The tag is computed over the output buffer, so it must follow the encryption that fills it.
    if (encrypt) {
        crypto_onetimeauth_poly1305(output.data() + body_length, output.data(), body_length, poly_key.data());
    }
    sodium_memzero(poly_key.data(), poly_key.size());
    return output;
}

// Checks the lengths for both directions before any cipher runs. The order matters: the truncation
// test must precede the block test, whose subtraction would otherwise wrap.
Result<SecureBytes> run(const KeyCipher& cipher, std::span<const std::uint8_t> key_and_iv,
                        std::span<const std::uint8_t> input, bool encrypt) {
    if (key_and_iv.size() != cipher.key_length + cipher.iv_length) {
        return failf("cipher {} needs {} bytes of key and IV", cipher.name, cipher.key_length + cipher.iv_length);
    }
    if (!encrypt && input.size() < cipher.tag_length) {
        return fail("the encrypted key section is truncated");
    }
    // The tag does not count towards the blocks: opening 52 bytes of aes256-gcm leaves 52 - 16 =
    // 36, and 36 % 16 = 4 is refused. Sealing adds no padding, so the caller must pad the
    // plaintext beforehand.
    if ((input.size() - (encrypt ? 0 : cipher.tag_length)) % cipher.block_size != 0) {
        return fail("the encrypted key section is not a whole number of cipher blocks");
    }
    if (cipher.name == "none") {
        return SecureBytes(input);
    }
    if (cipher.name == "chacha20-poly1305@openssh.com") {
        return run_chacha(key_and_iv, input, encrypt);
    }
    return run_evp(cipher, key_and_iv, input, encrypt);
}

}  // namespace

// The name must match exactly, including case. The entry is returned as a copy whose name still
// points at a string literal, so it stays valid for the whole run.
std::optional<KeyCipher> find_key_cipher(std::string_view name) {
    for (const auto& cipher : kCiphers) {
        if (cipher.name == name) {
            return cipher;
        }
    }
    return std::nullopt;
}

Result<SecureBytes> seal_key_section(const KeyCipher& cipher, std::span<const std::uint8_t> key_and_iv,
                                     std::span<const std::uint8_t> plaintext) {
    return run(cipher, key_and_iv, plaintext, true);
}

Result<SecureBytes> open_key_section(const KeyCipher& cipher, std::span<const std::uint8_t> key_and_iv,
                                     std::span<const std::uint8_t> sealed) {
    return run(cipher, key_and_iv, sealed, false);
}

}  // namespace quorvane_core::keys
