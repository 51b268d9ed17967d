#include "quorvane_core/keys/wire.hpp"

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_core::keys {

std::optional<std::uint32_t> WireReader::u32() {
    const auto raw = bytes(4);
    if (!raw) {
        return std::nullopt;
    }
    return (std::uint32_t{(*raw)[0]} << 24) | (std::uint32_t{(*raw)[1]} << 16) | (std::uint32_t{(*raw)[2]} << 8) |
           std::uint32_t{(*raw)[3]};
}

std::optional<std::span<const std::uint8_t>> WireReader::bytes(std::size_t count) {
    if (count > remaining()) {
        return std::nullopt;
    }
    const auto out = data_.subspan(offset_, count);
    offset_ += count;
    return out;
}

std::optional<std::span<const std::uint8_t>> WireReader::string() {
    const std::size_t start = offset_;
    const auto length = u32();
    if (!length || *length > remaining()) {
        offset_ = start;
        return std::nullopt;
    }
    return bytes(*length);
}

std::optional<std::string_view> WireReader::text() {
    const auto raw = string();
    if (!raw) {
        return std::nullopt;
    }
    return as_text(*raw);
}

std::optional<std::span<const std::uint8_t>> WireReader::mpint() {
    auto raw = string();
    if (!raw) {
        return std::nullopt;
    }
    if (raw->empty()) {
        return raw;
    }
    if (((*raw)[0] & 0x80) != 0) {
        return std::nullopt;
    }
    if ((*raw)[0] == 0) {
        if (raw->size() == 1 || ((*raw)[1] & 0x80) == 0) {
            return std::nullopt;
        }
        return raw->subspan(1);
    }
    return raw;
}

void WireWriter::u32(std::uint32_t value) {
    out_.push_back(static_cast<std::uint8_t>(value >> 24));
    out_.push_back(static_cast<std::uint8_t>(value >> 16));
    out_.push_back(static_cast<std::uint8_t>(value >> 8));
    out_.push_back(static_cast<std::uint8_t>(value));
}

void WireWriter::raw(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

void WireWriter::string(std::span<const std::uint8_t> bytes) {
    u32(static_cast<std::uint32_t>(bytes.size()));
    raw(bytes);
}

void WireWriter::string(std::string_view text) { string(as_bytes(text)); }

void WireWriter::mpint(std::span<const std::uint8_t> magnitude) {
    while (!magnitude.empty() && magnitude[0] == 0) {
        magnitude = magnitude.subspan(1);
    }
    const bool sign_byte = !magnitude.empty() && (magnitude[0] & 0x80) != 0;
    u32(static_cast<std::uint32_t>(magnitude.size() + (sign_byte ? 1 : 0)));
    if (sign_byte) {
        out_.push_back(0);
    }
    raw(magnitude);
}

}  // namespace quorvane_core::keys
