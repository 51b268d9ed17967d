/*
 * Two macro field lists drive the style types: each list generates the optional members of a
 * refinement and, in the source file, the code that merges them, so declaration and merging cannot
 * drift apart. Setters in Styled reach the target through its style() method, write one optional
 * field and hand the same object back for chaining. Later writes to a field replace earlier ones.
 * Merging a StyleRefinement into a Style fills in concrete box values, but text properties stay
 * optional there until they are merged into a TextStyle, where lengths can be resolved to pixels
 * against a rem size.
 */
#pragma once
// Styles: a full `Style` and the all-optional `StyleRefinement` that overrides the properties it sets, with the
// fluent setters of `Styled`. Text style is inherited down the element tree as a refinement of the parent's
// `TextStyle`.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui_framework/layout/layout_style.hpp"
#include "ui_framework/scene/scene.hpp"
#include "ui_framework/text/font.hpp"

namespace ui {

// A declaration is enough here, since App is used only by reference.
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
// `anywhere` wraps like `normal` but between any two characters, not only where words end: for one long token
// (a fingerprint, a hash) whose lines should fill the width whatever characters it holds.
enum class WhiteSpace : unsigned char { normal, nowrap, anywhere };

// A line height in absolute units, or a multiple of the font size.
struct LineHeight {
    // Chooses which of the two value fields resolve() reads; the other one is ignored.
    enum class Kind : unsigned char { absolute, multiple };
    Kind kind = Kind::multiple;
    Length absolute;
    float multiple = 1.25f;
    // Compares the unused value field as well. The factories below give that field a fixed value,
    // so two line heights built the same way from equal input compare equal, and times(1.25f)
    // equals a default LineHeight.
    friend bool operator==(const LineHeight&, const LineHeight&) = default;
    static LineHeight of(Length l) { return {Kind::absolute, l, 0}; }
    static LineHeight times(float m) { return {Kind::multiple, {}, m}; }
    // With a font size of 16, times(1.5f) gives 24, and the default multiple gives 20. An absolute
    // length that yields no value falls back to 1.25 times the font size, the same as the default.
    float resolve(float font_size, float rem_size) const {
        return kind == Kind::absolute ? absolute.resolve(font_size, rem_size).value_or(font_size * 1.25f)
                                      : font_size * multiple;
    }
};

// Each entry is a type and a name. The name must match a member of TextStyle, because the merge
// code assigns between members of the same name. A type with a comma outside parentheses would be
// split into two macro arguments, so such a type needs an alias first. The entries whose type is
// already optional become doubly optional in the refinement: the outer level says whether the
// property is set, the inner one whether the feature is on.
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

// Needed early because TextStyle::refine takes a reference to it, while the full definition comes
// after TextStyle.
struct TextStyleRefinement;

// A complete text style: every property has a usable default, so it can be resolved without a
// parent. Members must keep the names used in UI_TEXT_STYLE_FIELDS.
struct TextStyle {
    std::string font_family = "sans-serif";
    // Copying a style shares this list instead of duplicating it; the const element type keeps one
    // holder from changing it for the others through this pointer. May be null, which is the
    // default.
    std::shared_ptr<const std::vector<std::string>> font_fallbacks;
    std::vector<FontFeature> font_features;
    FontWeight font_weight;
    FontStyle font_style = FontStyle::normal;
    Length font_size = rems(1);
    Hsla color = black();
    LineHeight line_height;
    TextAlign text_align = TextAlign::left;
    WhiteSpace white_space = WhiteSpace::normal;
    // Empty by default, meaning no ellipsis text is set.
    std::optional<std::string> text_overflow;
    std::optional<Hsla> background_color;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;

    void refine(const TextStyleRefinement& refinement);
    Font font() const;
    // The rem size is passed both as the base and as the rem unit, so a size relative to its base
    // is measured against the rem size and not against the parent's font size. A length that
    // yields no value also gives the rem size.
    float font_size_pixels(float rem_size) const { return font_size.resolve(rem_size, rem_size).value_or(rem_size); }
    // Resolves the font size first, because a multiple is taken of it. With the defaults and a rem
    // size of 16, the font size is 16 and the line height 16 * 1.25 = 20.
    float line_height_pixels(float rem_size) const { return line_height.resolve(font_size_pixels(rem_size), rem_size); }
    // `len` is stored as the length of the run, and the caller must supply it, since the style
    // knows nothing of the text. An underline that follows the text colour has its colour filled
    // in.
    TextRun to_run(std::size_t len) const;
};

struct TextStyleRefinement {
// Turns each list entry into an optional member, for example std::optional<Length> font_size. An
// empty member means the property is not overridden, which differs from setting it to its default
// value.
#define UI_DECLARE_OPTIONAL(type, name) std::optional<type> name;
    UI_TEXT_STYLE_FIELDS(UI_DECLARE_OPTIONAL)
#undef UI_DECLARE_OPTIONAL
    void refine(const TextStyleRefinement& other);
    // True when no property is set. A property set to an empty inner optional, such as an
    // underline switched off, still counts as set.
    bool is_empty() const;
};

// One shadow of a box. The member order matters to code that builds it with braces, as shadow_md()
// does: colour, offset, blur, spread.
struct BoxShadow {
    Hsla color;
    Point<float> offset;
    float blur_radius = 0;
    float spread_radius = 0;  // negative shrinks the shadow
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// The full style of a box, with a default for each property that needs one. Optional members are
// those that may be absent altogether: a refinement can set a background, outline or cursor, but
// merging cannot take one away again, because an unset field means no change.
struct Style {
    LayoutStyle layout;
    std::optional<Background> background;
    Hsla border_color;
    // Kept as lengths, so that radii given in rems can follow the rem size; corner_pixels()
    // resolves them.
    Corners<Length> corner_radii = Corners<Length>::all(px(0));
    std::vector<BoxShadow> box_shadow;  // at most two are drawn
    std::optional<Hsla> outline_color;  // a 2 px ring outside the border (focus)
    float opacity = 1;
    std::optional<Cursor> cursor;
    // Stays a refinement because the values it leaves unset come from the parent's text style.
    // Filling in defaults here would cut off that inheritance.
    TextStyleRefinement text;

    // The `struct` in the parameter also declares StyleRefinement in namespace ui. Styled relies
    // on that name in refine_style(), ahead of the definition further down.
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

// Fluent style setters shared by every styled element and by bare refinements:
// `div().flex_col().gap(px(8)).padding(rems(1))`, `style_refinement().bg(c).rounded(px(4))`. Each setter refines
// the target's refinement (`style()`) and returns it as an rvalue, so a chain can be handed on
// (`AnyElement(div().w(...))`, `Div d = div().flex()`) the way a by-value builder would be.
template <typename Self>
class Styled {
    // The refinement type, named through Self (StyleRefinement is defined below).
    template <typename S = Self>
    using R = std::remove_reference_t<decltype(std::declval<S&>().style())>;

public:
    // ---- Size.
    Self&& w(Length l) { return set(&R<>::width, l); }
    Self&& h(Length l) { return set(&R<>::height, l); }
    // The first setter returns the target itself, so the second one writes to the same refinement.
    Self&& size(Length l) { return w(l).h(l); }
    // The `ui::` is required: inside this class, plain `relative` finds the position setter of the
    // same name.
    Self&& w_full() { return w(ui::relative(1)); }
    Self&& h_full() { return h(ui::relative(1)); }
    Self&& size_full() { return w_full().h_full(); }
    Self&& min_w(Length l) { return set(&R<>::min_width, l); }
    Self&& min_h(Length l) { return set(&R<>::min_height, l); }
    Self&& max_w(Length l) { return set(&R<>::max_width, l); }
    Self&& max_h(Length l) { return set(&R<>::max_height, l); }

    // ---- Display and flex.
    Self&& flex() { return set(&R<>::display, Display::flex); }
    // Shares the display field with flex(), so the later call wins. Because flex_row() and
    // flex_col() call flex(), `hidden().flex_col()` is displayed again; call hidden() last to keep
    // an element out of the layout.
    Self&& hidden() { return set(&R<>::display, Display::none); }
    // Sets the display mode along with the direction, so a separate flex() call is not needed.
    Self&& flex_row() { return flex().set(&R<>::flex_direction, FlexDirection::row); }
    Self&& flex_col() { return flex().set(&R<>::flex_direction, FlexDirection::column); }
    Self&& flex_row_reverse() { return flex().set(&R<>::flex_direction, FlexDirection::row_reverse); }
    Self&& flex_col_reverse() { return flex().set(&R<>::flex_direction, FlexDirection::column_reverse); }
    // The three wrap setters write one field, so they replace each other and do not combine.
    Self&& flex_wrap() { return set(&R<>::flex_wrap, FlexWrap::wrap); }
    Self&& flex_wrap_reverse() { return set(&R<>::flex_wrap, FlexWrap::wrap_reverse); }
    Self&& flex_nowrap() { return set(&R<>::flex_wrap, FlexWrap::no_wrap); }
    Self&& flex_grow(float g = 1) { return set(&R<>::flex_grow, g); }
    Self&& flex_shrink(float s = 1) { return set(&R<>::flex_shrink, s); }
    Self&& flex_shrink_0() { return flex_shrink(0); }
    Self&& flex_basis(Length l) { return set(&R<>::flex_basis, l); }
    // Grow and shrink from a zero basis: siblings share the room evenly.
    Self&& flex_1() { return flex_grow(1).flex_shrink(1).flex_basis(ui::relative(0)); }
    // Leaves the basis as it is, unlike flex_1(). After `flex_1().flex_none()` the zero basis is
    // therefore still set.
    Self&& flex_none() { return flex_grow(0).flex_shrink(0); }
    Self&& grid_cols(unsigned columns) { return set(&R<>::grid_columns, columns); }

    // ---- Alignment.
    Self&& items_start() { return set(&R<>::align_items, AlignItems::start); }
    Self&& items_end() { return set(&R<>::align_items, AlignItems::end); }
    Self&& items_center() { return set(&R<>::align_items, AlignItems::center); }
    Self&& items_stretch() { return set(&R<>::align_items, AlignItems::stretch); }
    Self&& items_baseline() { return set(&R<>::align_items, AlignItems::baseline); }
    // The self_ setters write the element's own align_self field, separate from the align_items
    // field that the items_ setters write.
    Self&& self_start() { return set(&R<>::align_self, AlignSelf::start); }
    Self&& self_end() { return set(&R<>::align_self, AlignSelf::end); }
    Self&& self_center() { return set(&R<>::align_self, AlignSelf::center); }
    Self&& self_stretch() { return set(&R<>::align_self, AlignSelf::stretch); }
    Self&& self_baseline() { return set(&R<>::align_self, AlignSelf::baseline); }
    Self&& justify_start() { return set(&R<>::justify_content, JustifyContent::start); }
    Self&& justify_end() { return set(&R<>::justify_content, JustifyContent::end); }
    Self&& justify_center() { return set(&R<>::justify_content, JustifyContent::center); }
    Self&& justify_between() { return set(&R<>::justify_content, JustifyContent::space_between); }

    // ---- Spacing.
    Self&& gap(Length l) { return gap_x(l).gap_y(l); }
    // Goes into the width part of the layout's gap, and gap_y() into the height part.
    Self&& gap_x(Length l) { return set(&R<>::gap_x, l); }
    Self&& gap_y(Length l) { return set(&R<>::gap_y, l); }
    // Writes all four sides, so single sides must be set afterwards:
    // `padding(px(8)).padding_left(px(2))` gives 2 on the left and 8 elsewhere, while the reverse
    // order gives 8 on every side.
    Self&& padding(Length l) { return padding_x(l).padding_y(l); }
    Self&& padding_x(Length l) { return padding_left(l).padding_right(l); }
    Self&& padding_y(Length l) { return padding_top(l).padding_bottom(l); }
    Self&& padding_top(Length l) { return set(&R<>::padding_top, l); }
    Self&& padding_right(Length l) { return set(&R<>::padding_right, l); }
    Self&& padding_bottom(Length l) { return set(&R<>::padding_bottom, l); }
    Self&& padding_left(Length l) { return set(&R<>::padding_left, l); }
    // Overwrites all four sides like padding(), so exceptions for one side come after it.
    Self&& margin(Length l) { return margin_x(l).margin_y(l); }
    Self&& margin_x(Length l) { return margin_left(l).margin_right(l); }
    Self&& margin_y(Length l) { return margin_top(l).margin_bottom(l); }
    Self&& margin_top(Length l) { return set(&R<>::margin_top, l); }
    Self&& margin_right(Length l) { return set(&R<>::margin_right, l); }
    Self&& margin_bottom(Length l) { return set(&R<>::margin_bottom, l); }
    Self&& margin_left(Length l) { return set(&R<>::margin_left, l); }

    // ---- Position.
    Self&& relative() { return set(&R<>::position, Position::relative); }
    Self&& absolute() { return set(&R<>::position, Position::absolute); }
    // The edge setters store insets only and leave the position mode alone; combine them with
    // relative() or absolute() when the mode has to change.
    Self&& top(Length l) { return set(&R<>::inset_top, l); }
    Self&& right(Length l) { return set(&R<>::inset_right, l); }
    Self&& bottom(Length l) { return set(&R<>::inset_bottom, l); }
    Self&& left(Length l) { return set(&R<>::inset_left, l); }
    Self&& inset(Length l) { return top(l).right(l).bottom(l).left(l); }

    // ---- Overflow.
    Self&& overflow_hidden() { return overflow_x_hidden().overflow_y_hidden(); }
    // Each axis has its own field, shared by the hidden and scroll setters.
    // `overflow_hidden().overflow_y_scroll()` hides on x and scrolls on y.
    Self&& overflow_x_hidden() { return set(&R<>::overflow_x, Overflow::hidden); }
    Self&& overflow_y_hidden() { return set(&R<>::overflow_y, Overflow::hidden); }
    Self&& overflow_scroll() { return overflow_x_scroll().overflow_y_scroll(); }
    Self&& overflow_x_scroll() { return set(&R<>::overflow_x, Overflow::scroll); }
    Self&& overflow_y_scroll() { return set(&R<>::overflow_y, Overflow::scroll); }

    // ---- Box decoration.
    Self&& border(float width) { return border_top(width).border_right(width).border_bottom(width).border_left(width); }
    // Border widths are plain numbers and not a Length, so they cannot be given in rems.
    Self&& border_top(float w) { return set(&R<>::border_top, w); }
    Self&& border_right(float w) { return set(&R<>::border_right, w); }
    Self&& border_bottom(float w) { return set(&R<>::border_bottom, w); }
    Self&& border_left(float w) { return set(&R<>::border_left, w); }
    Self&& border_color(Hsla c) { return set(&R<>::border_color, c); }
    // Reaches each corner once through the top and bottom pairs. Call it before the setters for
    // single corners or sides, which it would otherwise overwrite.
    Self&& rounded(Length r) { return rounded_top(r).rounded_bottom(r); }
    // Stores the large radius as it is; neither this setter nor corner_pixels() reduces it to the
    // size of the box.
    Self&& rounded_full() { return rounded(px(9999)); }
    Self&& rounded_top(Length r) { return rounded_top_left(r).rounded_top_right(r); }
    Self&& rounded_bottom(Length r) { return rounded_bottom_left(r).rounded_bottom_right(r); }
    Self&& rounded_left(Length r) { return rounded_top_left(r).rounded_bottom_left(r); }
    Self&& rounded_right(Length r) { return rounded_top_right(r).rounded_bottom_right(r); }
    Self&& rounded_top_left(Length r) { return set(&R<>::corner_top_left, r); }
    Self&& rounded_top_right(Length r) { return set(&R<>::corner_top_right, r); }
    Self&& rounded_bottom_right(Length r) { return set(&R<>::corner_bottom_right, r); }
    Self&& rounded_bottom_left(Length r) { return set(&R<>::corner_bottom_left, r); }
    // Wraps the colour in a Background, so both overloads write the same field and the later one
    // wins.
    Self&& bg(Hsla c) { return set(&R<>::background, Background::color(c)); }
    Self&& bg(Background b) { return set(&R<>::background, b); }
    // Replaces the whole list; shadows from an earlier call or refinement are not added to. An
    // empty vector still counts as set, and so removes inherited entries when merged.
    Self&& shadow(std::vector<BoxShadow> shadows) { return set(&R<>::box_shadow, std::move(shadows)); }
    // The medium shadow of the design system: 0 4 6 -1 and 0 2 4 -2, black at 10 %.
    Self&& shadow_md() { return shadow({{Hsla{0, 0, 0, 0.1f}, {0, 4}, 6, -1}, {Hsla{0, 0, 0, 0.1f}, {0, 2}, 4, -2}}); }
    Self&& outline(Hsla c) { return set(&R<>::outline_color, c); }
    Self&& opacity(float o) { return set(&R<>::opacity, o); }
    Self&& cursor(Cursor c) { return set(&R<>::cursor, c); }
    Self&& cursor_pointer() { return cursor(Cursor::pointing_hand); }

    // ---- Inherited text style.
    Self&& text_color(Hsla c) { return text(&TextStyleRefinement::color, c); }
    Self&& text_size(Length l) { return text(&TextStyleRefinement::font_size, l); }
    Self&& font_family(std::string family) { return text(&TextStyleRefinement::font_family, std::move(family)); }
    // The list is moved once into shared storage, so later copies of the refinement copy only a
    // pointer.
    Self&& font_fallbacks(std::vector<std::string> families) {
        return text(&TextStyleRefinement::font_fallbacks,
                    std::make_shared<const std::vector<std::string>>(std::move(families)));
    }
    // Replaces the whole feature list and does not merge it with features set earlier.
    Self&& font_features(std::vector<FontFeature> features) {
        return text(&TextStyleRefinement::font_features, std::move(features));
    }
    Self&& font_weight(FontWeight w) { return text(&TextStyleRefinement::font_weight, w); }
    Self&& italic() { return text(&TextStyleRefinement::font_style, FontStyle::italic); }
    Self&& line_height(LineHeight l) { return text(&TextStyleRefinement::line_height, l); }
    Self&& text_left() { return text(&TextStyleRefinement::text_align, TextAlign::left); }
    Self&& text_center() { return text(&TextStyleRefinement::text_align, TextAlign::center); }
    Self&& text_right() { return text(&TextStyleRefinement::text_align, TextAlign::right); }
    // All three whitespace setters write white_space, the field truncate() uses too. Calling one
    // of the other two after truncate() brings wrapping back but leaves the ellipsis set.
    Self&& whitespace_nowrap() { return text(&TextStyleRefinement::white_space, WhiteSpace::nowrap); }
    Self&& whitespace_normal() { return text(&TextStyleRefinement::white_space, WhiteSpace::normal); }
    Self&& whitespace_break_anywhere() { return text(&TextStyleRefinement::white_space, WhiteSpace::anywhere); }
    // One line, cut with "…" where it does not fit.
    Self&& truncate() {
        // The returned reference can be dropped: the setter has already changed this object, and
        // nothing was moved out of it.
        whitespace_nowrap();
        // The explicit inner optional matches the field's type, an optional inside an optional.
        // The outer level marks the property as set.
        return text(&TextStyleRefinement::text_overflow, std::optional<std::string>("\u2026"));
    }
    // Wrapped for the same reason as in truncate(). This setter can only switch an underline on;
    // switching one off takes a refinement whose underline is set to an empty optional.
    Self&& underline(UnderlineStyle u) {
        return text(&TextStyleRefinement::underline, std::optional<UnderlineStyle>(u));
    }
    Self&& strikethrough(StrikethroughStyle s) {
        return text(&TextStyleRefinement::strikethrough, std::optional<StrikethroughStyle>(s));
    }

    // Applies a whole refinement (set properties win) or a style function.
    Self&& refine_style(const StyleRefinement& r) {
        // Properties that `r` leaves unset keep the values from earlier calls, and setters called
        // after this one override it.
        self().style().refine(r);
        return std::move(self());
    }

private:
    // Valid only when Self is the class that derives from Styled<Self>, as in `class
    // RefinementBuilder : public Styled<RefinementBuilder>`. Any other argument would make the
    // cast undefined.
    Self& self() { return static_cast<Self&>(*this); }
    // Common path of the box setters. T is deduced from the field, and the value is converted to
    // it explicitly, so the 0 or 1 of a flex setter ends up as a float. The refinement is looked
    // up through style() on each call.
    template <typename Owner, typename T, typename V>
    Self&& set(std::optional<T> Owner::*field, V&& value) {
        self().style().*field = T(std::forward<V>(value));
        // Only casts to an rvalue; no move happens until the caller builds an object from the
        // result. The reference points at the original target, so a chain begun on a temporary
        // must be stored by value before that temporary ends.
        return std::move(self());
    }
    // The same path for text properties, which live one level deeper in the `text` member and are
    // therefore addressed by members of TextStyleRefinement.
    template <typename T, typename V>
    Self&& text(std::optional<T> TextStyleRefinement::*field, V&& value) {
        self().style().text.*field = T(std::forward<V>(value));
        return std::move(self());
    }
};

// Box properties generated from UI_STYLE_FIELDS plus a nested text refinement. The nested part is
// not in the list, so the merge functions handle it in a separate step.
struct StyleRefinement {
// The third argument, the place in Style, is not used here; the members are flat, for example
// std::optional<Length> padding_left for layout.padding.left.
#define UI_DECLARE_OPTIONAL(type, name, member) std::optional<type> name;
    UI_STYLE_FIELDS(UI_DECLARE_OPTIONAL)
#undef UI_DECLARE_OPTIONAL
    TextStyleRefinement text;

    // The properties `other` sets win.
    void refine(const StyleRefinement& other);
    // Merges into a copy, so a base refinement can be kept and combined with different overrides.
    // Where both set a property, `other` wins.
    StyleRefinement refined(const StyleRefinement& other) const {
        StyleRefinement copy = *this;
        copy.refine(other);
        return copy;
    }
};

// A style function: given the refinement so far, returns it with more properties set. Composed in order.
using StyleFunction = std::function<StyleRefinement(StyleRefinement, App&)>;
// With no functions, the base comes back unchanged. An empty std::function in the list throws
// std::bad_function_call when it is reached.
StyleRefinement apply_style_functions(StyleRefinement base, const std::vector<StyleFunction>& functions, App& app);

// The fluent setters over a bare refinement (style functions, focus and hover styles):
// `style_refinement().outline(c).border_color(c)`, `style_refinement(std::move(s)).w(px(10))`; it converts back.
class RefinementBuilder : public Styled<RefinementBuilder> {
public:
    RefinementBuilder() = default;
    // Starts from existing properties, so the setters that follow override them one by one.
    explicit RefinementBuilder(StyleRefinement base) : refinement_(std::move(base)) {}
    // The hook through which Styled reads the refinement type and reaches the object it changes.
    StyleRefinement& style() { return refinement_; }
    // Chosen at the end of a setter chain, since setters return an rvalue. It moves the refinement
    // out, so the builder should not be read afterwards.
    operator StyleRefinement() && { return std::move(refinement_); }
    // Used for a named builder: it copies, so the builder can go on being changed or converted
    // again.
    operator StyleRefinement() const& { return refinement_; }

private:
    StyleRefinement refinement_;
};

// With no argument it starts from a refinement that sets nothing. The parameter is taken by value,
// so passing a named refinement leaves the caller's own object untouched.
inline RefinementBuilder style_refinement(StyleRefinement base = {}) { return RefinementBuilder(std::move(base)); }

}  // namespace ui
