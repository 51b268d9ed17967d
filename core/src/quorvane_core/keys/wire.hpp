#pragma once
// The SSH wire encoding of key blobs (RFC 4251): big-endian uint32, length-prefixed strings and mpints.
// Readers never throw and never read past their span; every getter returns nullopt once the data runs out.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quorvane_core/keys/wiped_buffer.hpp"

namespace quorvane_core::keys {

class WireReader {
public:
    explicit WireReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::optional<std::uint32_t> u32();
    std::optional<std::span<const std::uint8_t>> bytes(std::size_t count);
    std::optional<std::span<const std::uint8_t>> string();
    std::optional<std::string_view> text();
    // A non-negative mpint in its minimal form; the magnitude is returned without the sign byte. Negative values and
    // needless leading zero bytes are refused, as OpenSSH does.
    std::optional<std::span<const std::uint8_t>> mpint();

    std::size_t remaining() const noexcept { return data_.size() - offset_; }
    std::span<const std::uint8_t> rest() const noexcept { return data_.subspan(offset_); }

private:
    std::span<const std::uint8_t> data_;
    std::size_t offset_ = 0;
};

class WireWriter {
public:
    explicit WireWriter(WipedBuffer& out) : out_(out) {}

    void u32(std::uint32_t value);
    void raw(std::span<const std::uint8_t> bytes);
    void string(std::span<const std::uint8_t> bytes);
    void string(std::string_view text);
    // Writes a non-negative magnitude (big-endian, leading zeros allowed) as a minimal mpint.
    void mpint(std::span<const std::uint8_t> magnitude);

private:
    WipedBuffer& out_;
};

}  // namespace quorvane_core::keys
