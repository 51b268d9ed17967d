/*
 * Turns hex text, packed 0xRRGGBBAA integers, RGBA floats and HSLA into one another. Hex text is
 * gathered into one integer and unpacked by the same function that serves ready-made integers, so
 * both agree on byte order. Blending takes a detour: both HSLA colours become RGBA, are mixed per
 * channel and come back as HSLA. No function here keeps state.
 */
#include "ui_framework/scene/color.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Keeps only the low byte, so callers can shift a channel down without masking off those above it.
float channel(std::uint32_t v) { return static_cast<float>(v & 0xff) / 255.0f; }

// Clamping comes first so that a channel above 1 cannot spill into its neighbour's bits; 0.5 gives
// 127.5, rounded to 128.
std::uint32_t to_byte(float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

quorvane_core::Result<Rgba> Rgba::from_hex(std::string_view text) {
    if (text.empty() || text.front() != '#') {
        return quorvane_core::failf("invalid colour \"{}\": expected a '#' followed by hex digits", text);
    }
    std::string_view digits = text.substr(1);
    if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8) {
        return quorvane_core::failf("invalid colour \"{}\": expected 3, 4, 6 or 8 hex digits", text);
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        int d = hex_digit(c);
        if (d < 0) {
            return quorvane_core::failf("invalid colour \"{}\": '{}' is not a hex digit", text, c);
        }
        // Multiplying by 17 doubles a digit: "#f80" yields 255, 136, 0, the same as "#ff8800".
        if (digits.size() <= 4) {
            value = (value << 8) | static_cast<std::uint32_t>(d * 17);  // short forms repeat each digit
        } else {
            value = (value << 4) | static_cast<std::uint32_t>(d);
        }
    }
    // Without alpha digits the value is still 0xRRGGBB; shifting in 0xff makes it opaque.
    if (digits.size() == 3 || digits.size() == 6) {
        value = (value << 8) | 0xff;
    }
    return from_u32(value);
}

Rgba Rgba::from_u32(std::uint32_t v) { return {channel(v >> 24), channel(v >> 16), channel(v >> 8), channel(v)}; }

std::uint32_t Rgba::to_u32() const { return to_byte(r) << 24 | to_byte(g) << 16 | to_byte(b) << 8 | to_byte(a); }

Hsla Rgba::to_hsla() const {
    float max = std::max({r, g, b});
    float min = std::min({r, g, b});
    float l = (max + min) / 2;
    // Greys have no hue, and leaving here keeps the divisions by `d` away from zero.
    if (max == min) {
        return {0, 0, l, a};
    }
    float d = max - min;
    float s = l > 0.5f ? d / (2 - max - min) : d / (max + min);
    float h = 0;
    if (max == r) {
        // Adding 6 keeps the hue from going negative: (1, 0, 0.5) gives -0.5 + 6 = 5.5, about
        // 0.917 of a turn.
        h = (g - b) / d + (g < b ? 6 : 0);
    } else if (max == g) {
        h = (b - r) / d + 2;
    } else {
        h = (r - g) / d + 4;
    }
    return {h / 6, s, l, a};
}

Rgba Hsla::to_rgba() const {
    // Wraps any finite hue into one turn, so -0.25 becomes 0.75.
    float hue = h - std::floor(h);
    float c = (1 - std::abs(2 * l - 1)) * s;
    float x = c * (1 - std::abs(std::fmod(hue * 6, 2.0f) - 1));
    float m = l - c / 2;
    float r1 = 0;
    float g1 = 0;
    float b1 = 0;
    // A tiny negative hue can round up to exactly 1 above; the remainder sends that sixth sector
    // back to red.
    switch (static_cast<int>(hue * 6) % 6) {
        case 0:
            r1 = c, g1 = x;
            break;
        case 1:
            r1 = x, g1 = c;
            break;
        case 2:
            g1 = c, b1 = x;
            break;
        case 3:
            g1 = x, b1 = c;
            break;
        case 4:
            r1 = x, b1 = c;
            break;
        default:
            r1 = c, b1 = x;
            break;
    }
    return {r1 + m, g1 + m, b1 + m, a};
}

Hsla Hsla::blend(const Hsla& above) const {
    if (above.a >= 1) {
        return above;
    }
    if (above.a <= 0) {
        return *this;
    }
    Rgba lo = to_rgba();
    Rgba hi = above.to_rgba();
    float out_a = hi.a + lo.a * (1 - hi.a);
    // Weights each colour by its share of the coverage, then divides by the total to return to
    // straight alpha.
    auto mix = [&](float top, float bottom) { return (top * hi.a + bottom * lo.a * (1 - hi.a)) / out_a; };
    return Rgba{mix(hi.r, lo.r), mix(hi.g, lo.g), mix(hi.b, lo.b), out_a}.to_hsla();
}

Hsla rgb(std::uint32_t hex) { return Rgba::from_u32(hex << 8 | 0xff).to_hsla(); }
Hsla rgba(std::uint32_t hex) { return Rgba::from_u32(hex).to_hsla(); }

}  // namespace ui
