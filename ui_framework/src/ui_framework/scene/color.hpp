#pragma once
// Colours: `Rgba` (0..1 channels, straight alpha) and `Hsla` (hue as a fraction of a turn in [0, 1), saturation,
// lightness and alpha in [0, 1]). Styles and themes speak HSLA; painting converts to RGBA at the last moment.

#include <cstdint>
#include <string_view>

#include "quorvane_core/lib/error.hpp"

namespace ui {

struct Hsla;

struct Rgba {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;

    friend bool operator==(const Rgba&, const Rgba&) = default;

    // Parses "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (the '#' is required; hex digits in either case).
    static quorvane_core::Result<Rgba> from_hex(std::string_view text);
    // 0xRRGGBBAA.
    static Rgba from_u32(std::uint32_t rgba);
    std::uint32_t to_u32() const;
    Hsla to_hsla() const;
};

struct Hsla {
    float h = 0;
    float s = 0;
    float l = 0;
    float a = 0;

    friend bool operator==(const Hsla&, const Hsla&) = default;

    Rgba to_rgba() const;
    bool is_transparent() const { return a <= 0; }
    // The same colour with its alpha multiplied by `factor`.
    Hsla opacity(float factor) const { return {h, s, l, a * factor}; }
    Hsla with_alpha(float alpha) const { return {h, s, l, alpha}; }
    // Source-over composition of `above` on this colour.
    Hsla blend(const Hsla& above) const;
};

inline Hsla hsla(float h, float s, float l, float a) { return {h, s, l, a}; }
// 0xRRGGBB, opaque.
Hsla rgb(std::uint32_t hex);
// 0xRRGGBBAA.
Hsla rgba(std::uint32_t hex);
inline Hsla transparent_black() { return {0, 0, 0, 0}; }
inline Hsla black() { return {0, 0, 0, 1}; }
inline Hsla white() { return {0, 0, 1, 1}; }

}  // namespace ui
