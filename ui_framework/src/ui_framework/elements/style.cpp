/*
 * Merges optional style properties into full styles or into other refinements, and derives fonts,
 * text runs and pixel radii from the result. The merges are generated from the field lists in the
 * header, so a property added there is merged here without further code. A property the refinement
 * leaves unset keeps its earlier value.
 */
#include "ui_framework/elements/style.hpp"

namespace ui {

void TextStyle::refine(const TextStyleRefinement& r) {
// For fields that are themselves optional, such as underline, a set refinement may hold an empty
// value, which clears the property.
#define UI_APPLY(type, name) \
    if (r.name) {            \
        name = *r.name;      \
    }
    UI_TEXT_STYLE_FIELDS(UI_APPLY)
#undef UI_APPLY
}

Font TextStyle::font() const {
    Font f;
    f.family = font_family;
    f.fallbacks = font_fallbacks;
    f.features = font_features;
    f.weight = font_weight;
    f.style = font_style;
    return f;
}

TextRun TextStyle::to_run(std::size_t len) const {
    TextRun run{len, font(), color, background_color, underline, strikethrough};
    // The run holds its own copy of the underline, so recolouring it leaves this style unchanged.
    if (run.underline && run.underline->follows_text_color) {
        run.underline->color = color;
    }
    return run;
}

void TextStyleRefinement::refine(const TextStyleRefinement& other) {
#define UI_APPLY(type, name) \
    if (other.name) {        \
        name = other.name;   \
    }
    UI_TEXT_STYLE_FIELDS(UI_APPLY)
#undef UI_APPLY
}

bool TextStyleRefinement::is_empty() const {
    bool any = false;
#define UI_ANY(type, name) any = any || name.has_value();
    UI_TEXT_STYLE_FIELDS(UI_ANY)
#undef UI_ANY
    return !any;
}

void Style::refine(const StyleRefinement& r) {
#define UI_APPLY(type, name, member) \
    if (r.name) {                    \
        member = *r.name;            \
    }
    UI_STYLE_FIELDS(UI_APPLY)
#undef UI_APPLY
    text.refine(r.text);
}

Corners<float> Style::corner_pixels(float rem_size) const {
    // No base size is passed, so a length that cannot be resolved without one gives a radius of 0.
    auto px_of = [&](const Length& l) { return l.resolve(std::nullopt, rem_size).value_or(0.0f); };
    return {px_of(corner_radii.top_left), px_of(corner_radii.top_right), px_of(corner_radii.bottom_right),
            px_of(corner_radii.bottom_left)};
}

void StyleRefinement::refine(const StyleRefinement& other) {
// Copies the optional itself, so the property stays marked as set for later merges.
#define UI_APPLY(type, name, member) \
    if (other.name) {                \
        name = other.name;           \
    }
    UI_STYLE_FIELDS(UI_APPLY)
#undef UI_APPLY
    text.refine(other.text);
}

StyleRefinement apply_style_functions(StyleRefinement base, const std::vector<StyleFunction>& functions, App& app) {
    for (const StyleFunction& f : functions) {
        // Each function sees what the earlier ones set, so the last one to set a property wins.
        base = f(std::move(base), app);
    }
    return base;
}

}  // namespace ui
