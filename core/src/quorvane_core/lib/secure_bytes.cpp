/*
 * Keeps secret bytes in a heap buffer with one owner and overwrites them before the memory is
 * released. The destructor and move assignment both go through clear(), and moves leave the source
 * null with size zero, so each buffer is freed once. Random buffers are allocated zeroed and then
 * filled in place.
 */
#include "quorvane_core/lib/secure_bytes.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quorvane_core {

void fill_secure_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // RAND_bytes takes its length as an int, so a larger span is filled in pieces of at most
        // INT_MAX bytes.
        const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
            std::fputs("fatal: the secure random source failed\n", stderr);
            std::abort();
        }
        done += chunk;
    }
}

void wipe_text(std::string& text) noexcept {
    // The whole capacity, not only the size: a text that shrank keeps its earlier characters past its end. Growing
    // to the capacity never reallocates.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// Size zero allocates nothing and leaves the pointer null; clear() and equals() rely on this
// pairing.
SecureBytes::SecureBytes(std::size_t size) : data_(size ? new std::uint8_t[size]() : nullptr), size_(size) {}

SecureBytes::SecureBytes(std::span<const std::uint8_t> bytes) : SecureBytes(bytes.size()) {
    if (!bytes.empty()) {
        std::memcpy(data_, bytes.data(), bytes.size());
    }
}

SecureBytes SecureBytes::random(std::size_t size) {
    SecureBytes bytes(size);
    fill_secure_random(bytes.span());
    return bytes;
}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    // Without this test a self-move would wipe the very bytes it should keep.
    if (this != &other) {
        clear();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecureBytes::~SecureBytes() { clear(); }

void SecureBytes::clear() noexcept {
    if (data_ != nullptr) {
        // Must run before the delete; a plain memset here could be optimised away as a dead store.
        OPENSSL_cleanse(data_, size_);
        delete[] data_;
        data_ = nullptr;
    }
    size_ = 0;
}

bool SecureBytes::equals(std::span<const std::uint8_t> other) const noexcept {
    if (other.size() != size_) {
        return false;
    }
    // An empty buffer has a null pointer, so equality is settled before CRYPTO_memcmp sees it.
    return size_ == 0 || CRYPTO_memcmp(data_, other.data(), size_) == 0;
}

bool operator==(const SecureBytes& a, const SecureBytes& b) noexcept { return a.equals(b.span()); }

}  // namespace quorvane_core
