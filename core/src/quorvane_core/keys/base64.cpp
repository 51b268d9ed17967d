/*
 * Converts between bytes and Base64 text by regrouping 24 bits at a time: three bytes to four
 * characters and back. Both directions gather a group in one integer and treat a short last group
 * separately. Decoding looks characters up in a table computed at compile time from the encoding
 * alphabet, so the two cannot drift apart.
 */
#include "quorvane_core/keys/base64.hpp"

#include <array>

namespace quorvane_core::keys {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Entries outside the alphabet stay -1, which is why the element type is signed; the valid values
// 0 to 63 fit easily.
constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) {
        entry = -1;
    }
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto kDecode = make_decode_table();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes, bool pad) {
    std::string out;
    // Four characters per started group: 4 bytes give (4 + 2) / 3 * 4 = 8. Without padding this is
    // slightly more than needed.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back(kAlphabet[group & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One leftover byte gives two characters, two give three; the unused low bits of the group
        // stay zero.
        std::uint32_t group = bytes[i] << 16;
        if (rest == 2) {
            group |= bytes[i + 1] << 8;
        }
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        if (rest == 2) {
            out.push_back(kAlphabet[(group >> 6) & 63]);
        }
        if (pad) {
            out.append(rest == 1 ? "==" : "=");
        }
    }
    return out;
}

std::optional<SecureBytes> base64_decode(std::string_view text) {
    SecureBytes out;
    // An upper bound on the output, so decoded secrets are not moved between buffers as it grows:
    // 7 characters reserve 6 bytes and need 5.
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t group = 0;
    int count = 0;
    int padding = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = kDecode[static_cast<unsigned char>(c)];
        // Once a "=" was seen, only more "=" or white space may follow.
        if (value < 0 || padding > 0) {
            return std::nullopt;
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    // A single leftover character has 6 bits, too few for a byte. Padding may be absent, but if
    // present it must complete the group: "TQ==" and "TQ" pass, "TQ=" does not.
    if (count == 1 || padding > 2 || (padding > 0 && count + padding != 4)) {
        return std::nullopt;
    }
    if (count == 2) {
        // Two characters hold 12 bits, of which the top 8 are data: "TQ" is 19 and 16, the group
        // is 1232, and 1232 >> 4 = 77, the letter M.
        out.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return out;
}

}  // namespace quorvane_core::keys
