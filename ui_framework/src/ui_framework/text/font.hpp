#pragma once
// Font descriptions and styled text runs as styles and text elements hand them to the text system.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui_framework/scene/color.hpp"

namespace ui {

enum class FontStyle : unsigned char { normal, italic, oblique };

// CSS weights: 100 thin .. 400 normal .. 700 bold .. 900 black.
struct FontWeight {
    int value = 400;
    friend bool operator==(const FontWeight&, const FontWeight&) = default;
    static constexpr FontWeight thin() { return {100}; }
    static constexpr FontWeight normal() { return {400}; }
    static constexpr FontWeight medium() { return {500}; }
    static constexpr FontWeight semibold() { return {600}; }
    static constexpr FontWeight bold() { return {700}; }
};

// OpenType features by four-letter tag, e.g. {"calt", 0} turns contextual alternates (ligatures) off and
// {"tnum", 1} asks for tabular figures. Later entries win.
struct FontFeature {
    std::string tag;
    std::uint32_t value = 1;
    friend bool operator==(const FontFeature&, const FontFeature&) = default;
};

struct Font {
    std::string family;
    // Families tried in order for characters the family lacks (before the system's own fallback). Shared because
    // styles copy fonts freely and terminals compare fallback lists by identity first.
    std::shared_ptr<const std::vector<std::string>> fallbacks;
    std::vector<FontFeature> features;
    FontWeight weight;
    FontStyle style = FontStyle::normal;

    friend bool operator==(const Font& a, const Font& b) {
        bool same_fallbacks = a.fallbacks == b.fallbacks ||
                              (a.fallbacks && b.fallbacks && *a.fallbacks == *b.fallbacks) ||
                              (!a.fallbacks && b.fallbacks && b.fallbacks->empty()) ||
                              (a.fallbacks && a.fallbacks->empty() && !b.fallbacks);
        return a.family == b.family && same_fallbacks && a.features == b.features && a.weight == b.weight &&
               a.style == b.style;
    }
};

inline Font font(std::string family) {
    Font f;
    f.family = std::move(family);
    return f;
}

struct UnderlineStyle {
    Hsla color;
    float thickness = 1;
    bool wavy = false;
    // Drawn in the colour of the text it underlines (`color` is then ignored): links underline in whatever colour
    // they inherit.
    bool follows_text_color = false;
    friend bool operator==(const UnderlineStyle&, const UnderlineStyle&) = default;
};

struct StrikethroughStyle {
    Hsla color;
    float thickness = 1;
    friend bool operator==(const StrikethroughStyle&, const StrikethroughStyle&) = default;
};

// A styled stretch of text: `len` UTF-8 bytes in one font and colour. Runs cover a text end to end.
struct TextRun {
    std::size_t len = 0;
    Font font;
    Hsla color;
    std::optional<Hsla> background;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;
};

}  // namespace ui
