#pragma once
// Key material in memory: `SecureBytes` owns a byte buffer that is wiped (OPENSSL_cleanse) when it is destroyed or
// overwritten by a move, is never copied implicitly (clone() makes an explicit copy), compares in constant time and
// never prints its contents: formatting with fmt gives "<redacted N bytes>".
//
// `fill_secure_random` fills a buffer from the operating system's secure random source; the process stops when that
// source fails, since nothing that needs it can go on safely.
//
// `wipe_text` is for the plain copies of a secret that an interface hands over as text (a form field's getter, a
// library that takes a string): overwritten in place once used, before their memory is given back.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvane_core {

void fill_secure_random(std::span<std::uint8_t> out);

// Overwrites every character of `text` (its whole capacity) and empties it.
void wipe_text(std::string& text) noexcept;

class SecureBytes {
public:
    SecureBytes() noexcept = default;
    // `size` zero bytes.
    explicit SecureBytes(std::size_t size);
    // A copy of `bytes`; the caller remains responsible for wiping its own copy.
    explicit SecureBytes(std::span<const std::uint8_t> bytes);

    // `size` bytes from the secure random source.
    static SecureBytes random(std::size_t size);

    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    ~SecureBytes();

    SecureBytes clone() const { return SecureBytes(span()); }

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::span<std::uint8_t> span() noexcept { return {data_, size_}; }
    std::span<const std::uint8_t> span() const noexcept { return {data_, size_}; }
    std::uint8_t& operator[](std::size_t i) noexcept { return data_[i]; }
    const std::uint8_t& operator[](std::size_t i) const noexcept { return data_[i]; }

    // Wipes and releases the bytes; the buffer is empty afterwards.
    void clear() noexcept;

    // Equal sizes and equal contents. The contents are compared in constant time; the sizes are not secret.
    friend bool operator==(const SecureBytes& a, const SecureBytes& b) noexcept;
    bool equals(std::span<const std::uint8_t> other) const noexcept;

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace quorvane_core

template <>
struct fmt::formatter<quorvane_core::SecureBytes> : fmt::formatter<std::string_view> {
    auto format(const quorvane_core::SecureBytes& bytes, fmt::format_context& ctx) const {
        return fmt::format_to(ctx.out(), "<redacted {} bytes>", bytes.size());
    }
};
