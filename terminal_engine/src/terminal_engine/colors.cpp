/*
 * Converts colours between the text programs send, 8-bit RGB and indices of the 256-colour
 * palette. Parsing splits the text into components and reads each as hex; the "rgb:" form then
 * scales it to 8 bits, while the "#" form shifts it. The nearest-colour search measures against
 * the same function that turns an index into RGB, so both directions agree. No state is kept
 * between calls.
 */
#include "terminal_engine/colors.hpp"

#include <cstdio>
#include <string>

namespace terminal_engine {
namespace {

std::optional<unsigned> hex_value(std::string_view digits) {
    // Callers rely on this range: an empty component would make scale divide by zero, and four
    // digits keep its product within 32 bits.
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    unsigned v = 0;
    for (char c : digits) {
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return v;
}

// Scales an n-digit hex component to 8 bits.
std::uint8_t scale(unsigned v, std::size_t digits) {
    const unsigned max = (1u << (4 * digits)) - 1;
    // Adding half of max rounds to nearest: the single digit 8 gives (8 * 255 + 7) / 15 = 136,
    // which is 0x88.
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

}  // namespace

std::optional<Rgb> parse_color_spec(std::string_view spec) {
    if (spec.starts_with("rgb:")) {
        spec.remove_prefix(4);
        std::array<std::uint8_t, 3> out{};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto slash = spec.find('/');
            // The last component takes all the remaining text, so "rgb:1/2/3/4" fails on the slash
            // in "3/4".
            const std::string_view part = i < 2 ? spec.substr(0, slash) : spec;
            if (i < 2 && slash == std::string_view::npos) return std::nullopt;
            const auto v = hex_value(part);
            if (!v) return std::nullopt;
            out[i] = scale(*v, part.size());
            if (i < 2) spec.remove_prefix(slash + 1);
        }
        return Rgb{out[0], out[1], out[2]};
    }
    if (spec.starts_with('#')) {
        spec.remove_prefix(1);
        // Leaves lengths 3, 6, 9 and 12, that is one to four digits per component.
        if (spec.empty() || spec.size() % 3 != 0 || spec.size() > 12) return std::nullopt;
        const std::size_t n = spec.size() / 3;
        std::array<std::uint8_t, 3> out{};
        // Unlike the "rgb:" form, a single digit does not reach full brightness: "#f00" gives red
        // 240, "rgb:f/0/0" gives 255.
        for (std::size_t i = 0; i < 3; ++i) {
            const auto v = hex_value(spec.substr(i * n, n));
            if (!v) return std::nullopt;
            // "#" forms keep the most significant bits rather than scaling.
            out[i] = static_cast<std::uint8_t>(n >= 2 ? (*v >> (4 * (n - 2))) : (*v << 4));
        }
        return Rgb{out[0], out[1], out[2]};
    }
    return std::nullopt;
}

std::string format_color_spec(Rgb rgb) {
    char buf[32];
    // Writing each byte twice multiplies it by 257, so parsing the reply returns exactly the same
    // colour.
    std::snprintf(buf, sizeof buf, "rgb:%02x%02x/%02x%02x/%02x%02x", rgb.r, rgb.r, rgb.g, rgb.g, rgb.b, rgb.b);
    return buf;
}

Rgb xterm_color(std::uint8_t index) {
    static constexpr std::array<std::uint32_t, 16> kStandard = {
        0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
        0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    if (index < 16) {
        const std::uint32_t v = kStandard[index];
        return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    }
    if (index < 232) {
        const unsigned n = index - 16u;
        auto level = [](unsigned v) { return static_cast<std::uint8_t>(v == 0 ? 0 : v * 40 + 55); };
        // The index is a base-6 number with red as its highest digit: 110 gives n = 94, digits 2,
        // 3, 4 and so levels 135, 175, 215.
        return Rgb{level(n / 36), level((n / 6) % 6), level(n % 6)};
    }
    const auto grey = static_cast<std::uint8_t>((index - 232u) * 10 + 8);
    return Rgb{grey, grey, grey};
}

std::uint8_t nearest_xterm_color(Rgb rgb) {
    std::uint8_t best = 16;
    int best_distance = 1 << 30;
    // The cube and the greys: the 16 standard colours are the theme's, not fixed values.
    for (unsigned index = 16; index < 256; ++index) {
        const Rgb candidate = xterm_color(static_cast<std::uint8_t>(index));
        const int dr = candidate.r - rgb.r, dg = candidate.g - rgb.g, db = candidate.b - rgb.b;
        const int distance = dr * dr + dg * dg + db * db;
        // The strict comparison lets the lowest index win a tie: (4, 4, 4) is equally far from
        // black at 16 and grey 8 at 232, and gives 16.
        if (distance < best_distance) {
            best_distance = distance;
            best = static_cast<std::uint8_t>(index);
        }
    }
    return best;
}

}  // namespace terminal_engine
