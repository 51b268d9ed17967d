#pragma once
// Styles: a full `Style` and the all-optional `StyleRefinement` that overrides the properties it sets. Text style is
// inherited down the element tree as a refinement of the parent's `TextStyle`.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui_framework/layout/layout_style.hpp"
#include "ui_framework/scene/scene.hpp"
#include "ui_framework/text/font.hpp"

namespace ui {

class App;

enum class Cursor : unsigned char {
    arrow,
    ibeam,
    pointing_hand,
    not_allowed,
    resize_left_right,
    resize_up_down,
    resize_top_left_bottom_right,
    resize_top_right_bottom_left,
    move,
};

enum class TextAlign : unsigned char { left, center, right };
enum class WhiteSpace : unsigned char { normal, nowrap };

// A line height in absolute units, or a multiple of the font size.
struct LineHeight {
    enum class Kind : unsigned char { absolute, multiple };
    Kind kind = Kind::multiple;
    Length absolute;
    float multiple = 1.25f;
    friend bool operator==(const LineHeight&, const LineHeight&) = default;
    static LineHeight of(Length l) { return {Kind::absolute, l, 0}; }
    static LineHeight times(float m) { return {Kind::multiple, {}, m}; }
    float resolve(float font_size, float rem_size) const {
        return kind == Kind::absolute ? absolute.resolve(font_size, rem_size).value_or(font_size * 1.25f)
                                      : font_size * multiple;
    }
};

#define UI_TEXT_STYLE_FIELDS(X)                                                      \
    X(std::string, font_family)                                                      \
    X(std::shared_ptr<const std::vector<std::string>>, font_fallbacks)               \
    X(std::vector<FontFeature>, font_features)                                       \
    X(FontWeight, font_weight)                                                       \
    X(FontStyle, font_style)                                                         \
    X(Length, font_size)                                                             \
    X(Hsla, color)                                                                   \
    X(LineHeight, line_height)                                                       \
    X(TextAlign, text_align)                                                         \
    X(WhiteSpace, white_space)                                                       \
    X(std::optional<std::string>, text_overflow) /* the ellipsis to truncate with */ \
    X(std::optional<Hsla>, background_color)                                         \
    X(std::optional<UnderlineStyle>, underline)                                      \
    X(std::optional<StrikethroughStyle>, strikethrough)

struct TextStyleRefinement;

struct TextStyle {
    std::string font_family = "sans-serif";
    std::shared_ptr<const std::vector<std::string>> font_fallbacks;
    std::vector<FontFeature> font_features;
    FontWeight font_weight;
    FontStyle font_style = FontStyle::normal;
    Length font_size = rems(1);
    Hsla color = black();
    LineHeight line_height;
    TextAlign text_align = TextAlign::left;
    WhiteSpace white_space = WhiteSpace::normal;
    std::optional<std::string> text_overflow;
    std::optional<Hsla> background_color;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;

    void refine(const TextStyleRefinement& refinement);
    Font font() const;
    float font_size_pixels(float rem_size) const { return font_size.resolve(rem_size, rem_size).value_or(rem_size); }
    float line_height_pixels(float rem_size) const { return line_height.resolve(font_size_pixels(rem_size), rem_size); }
    TextRun to_run(std::size_t len) const;
};

struct TextStyleRefinement {
#define UI_DECLARE_OPTIONAL(type, name) std::optional<type> name;
    UI_TEXT_STYLE_FIELDS(UI_DECLARE_OPTIONAL)
#undef UI_DECLARE_OPTIONAL
    void refine(const TextStyleRefinement& other);
    bool is_empty() const;
};

struct BoxShadow {
    Hsla color;
    Point<float> offset;
    float blur_radius = 0;
    float spread_radius = 0;  // negative shrinks the shadow
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

struct Style {
    LayoutStyle layout;
    std::optional<Background> background;
    Hsla border_color;
    Corners<Length> corner_radii = Corners<Length>::all(px(0));
    std::vector<BoxShadow> box_shadow;  // at most two are drawn
    std::optional<Hsla> outline_color;  // a 2 px ring outside the border (focus)
    float opacity = 1;
    std::optional<Cursor> cursor;
    TextStyleRefinement text;

    void refine(const struct StyleRefinement& refinement);
    // Resolved corner radii in pixels.
    Corners<float> corner_pixels(float rem_size) const;
};

// (type, refinement field, member of Style it sets)
#define UI_STYLE_FIELDS(X)                                     \
    X(Display, display, layout.display)                        \
    X(Position, position, layout.position)                     \
    X(FlexDirection, flex_direction, layout.flex_direction)    \
    X(FlexWrap, flex_wrap, layout.flex_wrap)                   \
    X(float, flex_grow, layout.flex_grow)                      \
    X(float, flex_shrink, layout.flex_shrink)                  \
    X(Length, flex_basis, layout.flex_basis)                   \
    X(AlignItems, align_items, layout.align_items)             \
    X(AlignSelf, align_self, layout.align_self)                \
    X(AlignContent, align_content, layout.align_content)       \
    X(JustifyContent, justify_content, layout.justify_content) \
    X(Length, width, layout.size.width)                        \
    X(Length, height, layout.size.height)                      \
    X(Length, min_width, layout.min_size.width)                \
    X(Length, min_height, layout.min_size.height)              \
    X(Length, max_width, layout.max_size.width)                \
    X(Length, max_height, layout.max_size.height)              \
    X(Length, margin_top, layout.margin.top)                   \
    X(Length, margin_right, layout.margin.right)               \
    X(Length, margin_bottom, layout.margin.bottom)             \
    X(Length, margin_left, layout.margin.left)                 \
    X(Length, padding_top, layout.padding.top)                 \
    X(Length, padding_right, layout.padding.right)             \
    X(Length, padding_bottom, layout.padding.bottom)           \
    X(Length, padding_left, layout.padding.left)               \
    X(float, border_top, layout.border_widths.top)             \
    X(float, border_right, layout.border_widths.right)         \
    X(float, border_bottom, layout.border_widths.bottom)       \
    X(float, border_left, layout.border_widths.left)           \
    X(Length, inset_top, layout.inset.top)                     \
    X(Length, inset_right, layout.inset.right)                 \
    X(Length, inset_bottom, layout.inset.bottom)               \
    X(Length, inset_left, layout.inset.left)                   \
    X(Length, gap_x, layout.gap.width)                         \
    X(Length, gap_y, layout.gap.height)                        \
    X(Overflow, overflow_x, layout.overflow.x)                 \
    X(Overflow, overflow_y, layout.overflow.y)                 \
    X(unsigned, grid_columns, layout.grid_columns)             \
    X(Background, background, background)                      \
    X(Hsla, border_color, border_color)                        \
    X(Length, corner_top_left, corner_radii.top_left)          \
    X(Length, corner_top_right, corner_radii.top_right)        \
    X(Length, corner_bottom_right, corner_radii.bottom_right)  \
    X(Length, corner_bottom_left, corner_radii.bottom_left)    \
    X(std::vector<BoxShadow>, box_shadow, box_shadow)          \
    X(Hsla, outline_color, outline_color)                      \
    X(float, opacity, opacity)                                 \
    X(Cursor, cursor, cursor)

struct StyleRefinement {
#define UI_DECLARE_OPTIONAL(type, name, member) std::optional<type> name;
    UI_STYLE_FIELDS(UI_DECLARE_OPTIONAL)
#undef UI_DECLARE_OPTIONAL
    TextStyleRefinement text;

    // The properties `other` sets win.
    void refine(const StyleRefinement& other);
    StyleRefinement refined(const StyleRefinement& other) const {
        StyleRefinement copy = *this;
        copy.refine(other);
        return copy;
    }
};

// A style function: given the refinement so far, returns it with more properties set. Composed in order.
using StyleFunction = std::function<StyleRefinement(StyleRefinement, App&)>;
StyleRefinement apply_style_functions(StyleRefinement base, const std::vector<StyleFunction>& functions, App& app);

}  // namespace ui
