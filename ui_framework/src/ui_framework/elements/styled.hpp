/*
 * Gives a deriving element its style vocabulary through a base class that knows the element's own
 * type. Nearly every setter ends in one of two private helpers, which assign one optional field of
 * the element's refinement; a field that no call has touched stays empty. Shorthands hold no value
 * of their own: they call the single-edge or single-axis setters, so later calls overwrite earlier
 * ones field by field. Box properties go straight into the refinement, text properties into the
 * text refinement nested in it.
 */
#pragma once
// Fluent style setters shared by every styled element: `div().flex_col().gap(px(8)).padding(rems(1))`.
// Each setter refines the element's StyleRefinement and returns the element as an rvalue, so a chain can be
// handed on (`AnyElement(div().w(...))`, `Div d = div().flex()`) the way a by-value builder would be.

#include <memory>
#include <string>
#include <vector>

#include "ui_framework/elements/style.hpp"

namespace ui {

// Self must derive publicly from Styled<Self> and offer a style() that gives a modifiable
// StyleRefinement. The setters return a reference to the same object, not a new one, so a
// reference kept from a chain on a temporary dangles once the full expression ends; keep the
// element by value instead.
template <typename Self>
class Styled {
public:
    // ---- Size.
    Self&& w(Length l) { return set(&StyleRefinement::width, l); }
    Self&& h(Length l) { return set(&StyleRefinement::height, l); }
    // The second call goes through Self, so a setter of the same name declared in the element
    // hides the one here. This holds for every chained shorthand below.
    Self&& size(Length l) { return w(l).h(l); }
    // The ui:: qualifier is needed: inside this class plain `relative` finds the position setter,
    // which takes no argument.
    Self&& w_full() { return w(ui::relative(1)); }
    Self&& h_full() { return h(ui::relative(1)); }
    Self&& size_full() { return w_full().h_full(); }
    Self&& min_w(Length l) { return set(&StyleRefinement::min_width, l); }
    Self&& min_h(Length l) { return set(&StyleRefinement::min_height, l); }
    Self&& max_w(Length l) { return set(&StyleRefinement::max_width, l); }
    Self&& max_h(Length l) { return set(&StyleRefinement::max_height, l); }

    // ---- Display and flex.
    Self&& flex() { return set(&StyleRefinement::display, Display::flex); }
    Self&& hidden() { return set(&StyleRefinement::display, Display::none); }
    // Sets the display as well as the direction, so a direction call after hidden() shows the
    // element again: hidden().flex_col() ends as Display::flex, while flex_col().hidden() ends as
    // Display::none.
    Self&& flex_row() { return flex().set(&StyleRefinement::flex_direction, FlexDirection::row); }
    Self&& flex_col() { return flex().set(&StyleRefinement::flex_direction, FlexDirection::column); }
    Self&& flex_row_reverse() { return flex().set(&StyleRefinement::flex_direction, FlexDirection::row_reverse); }
    Self&& flex_col_reverse() { return flex().set(&StyleRefinement::flex_direction, FlexDirection::column_reverse); }
    // The wrap setters leave display alone, unlike the direction setters, so they do not turn an
    // element into a flex container.
    Self&& flex_wrap() { return set(&StyleRefinement::flex_wrap, FlexWrap::wrap); }
    Self&& flex_wrap_reverse() { return set(&StyleRefinement::flex_wrap, FlexWrap::wrap_reverse); }
    Self&& flex_nowrap() { return set(&StyleRefinement::flex_wrap, FlexWrap::no_wrap); }
    Self&& flex_grow(float g = 1) { return set(&StyleRefinement::flex_grow, g); }
    Self&& flex_shrink(float s = 1) { return set(&StyleRefinement::flex_shrink, s); }
    Self&& flex_shrink_0() { return flex_shrink(0); }
    Self&& flex_basis(Length l) { return set(&StyleRefinement::flex_basis, l); }
    // Grow and shrink from a zero basis: siblings share the room evenly.
    Self&& flex_1() { return flex_grow(1).flex_shrink(1).flex_basis(ui::relative(0)); }
    // The basis is not touched: after flex_1().flex_none() the grow and shrink factors are 0 but
    // the basis is still relative(0).
    Self&& flex_none() { return flex_grow(0).flex_shrink(0); }
    // Stores the column count only; display keeps whatever value it had.
    Self&& grid_cols(unsigned columns) { return set(&StyleRefinement::grid_columns, columns); }

    // ---- Alignment.
    Self&& items_start() { return set(&StyleRefinement::align_items, AlignItems::start); }
    Self&& items_end() { return set(&StyleRefinement::align_items, AlignItems::end); }
    Self&& items_center() { return set(&StyleRefinement::align_items, AlignItems::center); }
    Self&& items_stretch() { return set(&StyleRefinement::align_items, AlignItems::stretch); }
    Self&& self_start() { return set(&StyleRefinement::align_self, AlignSelf::start); }
    Self&& self_end() { return set(&StyleRefinement::align_self, AlignSelf::end); }
    Self&& self_center() { return set(&StyleRefinement::align_self, AlignSelf::center); }
    Self&& self_stretch() { return set(&StyleRefinement::align_self, AlignSelf::stretch); }
    Self&& content_start() { return set(&StyleRefinement::align_content, AlignContent::start); }
    Self&& content_center() { return set(&StyleRefinement::align_content, AlignContent::center); }
    Self&& content_end() { return set(&StyleRefinement::align_content, AlignContent::end); }
    Self&& content_between() { return set(&StyleRefinement::align_content, AlignContent::space_between); }
    Self&& justify_start() { return set(&StyleRefinement::justify_content, JustifyContent::start); }
    Self&& justify_end() { return set(&StyleRefinement::justify_content, JustifyContent::end); }
    Self&& justify_center() { return set(&StyleRefinement::justify_content, JustifyContent::center); }
    Self&& justify_between() { return set(&StyleRefinement::justify_content, JustifyContent::space_between); }
    Self&& justify_around() { return set(&StyleRefinement::justify_content, JustifyContent::space_around); }
    Self&& justify_evenly() { return set(&StyleRefinement::justify_content, JustifyContent::space_evenly); }

    // ---- Spacing.
    Self&& gap(Length l) { return gap_x(l).gap_y(l); }
    // Writes one axis, so order matters next to gap(): gap(px(8)).gap_x(px(4)) gives 4 across and
    // 8 down, while the reverse order gives 8 on both.
    Self&& gap_x(Length l) { return set(&StyleRefinement::gap_x, l); }
    Self&& gap_y(Length l) { return set(&StyleRefinement::gap_y, l); }
    // Fans out to four separate edge fields. padding(px(8)).padding_left(px(2)) keeps 8 on three
    // edges and 2 on the left; calling padding() last would overwrite the left edge too.
    Self&& padding(Length l) { return padding_x(l).padding_y(l); }
    Self&& padding_x(Length l) { return padding_left(l).padding_right(l); }
    Self&& padding_y(Length l) { return padding_top(l).padding_bottom(l); }
    Self&& padding_top(Length l) { return set(&StyleRefinement::padding_top, l); }
    Self&& padding_right(Length l) { return set(&StyleRefinement::padding_right, l); }
    Self&& padding_bottom(Length l) { return set(&StyleRefinement::padding_bottom, l); }
    Self&& padding_left(Length l) { return set(&StyleRefinement::padding_left, l); }
    Self&& margin(Length l) { return margin_x(l).margin_y(l); }
    Self&& margin_x(Length l) { return margin_left(l).margin_right(l); }
    Self&& margin_y(Length l) { return margin_top(l).margin_bottom(l); }
    Self&& margin_top(Length l) { return set(&StyleRefinement::margin_top, l); }
    Self&& margin_right(Length l) { return set(&StyleRefinement::margin_right, l); }
    Self&& margin_bottom(Length l) { return set(&StyleRefinement::margin_bottom, l); }
    Self&& margin_left(Length l) { return set(&StyleRefinement::margin_left, l); }

    // ---- Position.
    Self&& relative() { return set(&StyleRefinement::position, Position::relative); }
    Self&& absolute() { return set(&StyleRefinement::position, Position::absolute); }
    // The inset setters store an offset only and leave position as it is; absolute() or relative()
    // has to be called separately.
    Self&& top(Length l) { return set(&StyleRefinement::inset_top, l); }
    Self&& right(Length l) { return set(&StyleRefinement::inset_right, l); }
    Self&& bottom(Length l) { return set(&StyleRefinement::inset_bottom, l); }
    Self&& left(Length l) { return set(&StyleRefinement::inset_left, l); }
    Self&& inset(Length l) { return top(l).right(l).bottom(l).left(l); }

    // ---- Overflow.
    Self&& overflow_hidden() { return overflow_x_hidden().overflow_y_hidden(); }
    // Each axis has its own field, so overflow_hidden().overflow_y_scroll() hides across and
    // scrolls down.
    Self&& overflow_x_hidden() { return set(&StyleRefinement::overflow_x, Overflow::hidden); }
    Self&& overflow_y_hidden() { return set(&StyleRefinement::overflow_y, Overflow::hidden); }
    Self&& overflow_scroll() { return overflow_x_scroll().overflow_y_scroll(); }
    Self&& overflow_x_scroll() { return set(&StyleRefinement::overflow_x, Overflow::scroll); }
    Self&& overflow_y_scroll() { return set(&StyleRefinement::overflow_y, Overflow::scroll); }

    // ---- Box decoration.
    Self&& border(float width) { return border_top(width).border_right(width).border_bottom(width).border_left(width); }
    // Border widths are plain floats, not Length values, so a rem or relative width cannot be
    // passed. Setting a width does not set a colour.
    Self&& border_top(float w) { return set(&StyleRefinement::border_top, w); }
    Self&& border_right(float w) { return set(&StyleRefinement::border_right, w); }
    Self&& border_bottom(float w) { return set(&StyleRefinement::border_bottom, w); }
    Self&& border_left(float w) { return set(&StyleRefinement::border_left, w); }
    Self&& border_color(Hsla c) { return set(&StyleRefinement::border_color, c); }
    Self&& rounded(Length r) { return rounded_top(r).rounded_bottom(r); }
    // A fixed pixel radius for all four corners, not one worked out from the box. A later corner
    // setter still replaces its own corner.
    Self&& rounded_full() { return rounded(px(9999)); }
    // The side shorthands overlap at the corners and the last call wins:
    // rounded_top(px(4)).rounded_left(px(8)) gives 8 at top left and bottom left, 4 at top right,
    // and leaves bottom right unset.
    Self&& rounded_top(Length r) { return rounded_top_left(r).rounded_top_right(r); }
    Self&& rounded_bottom(Length r) { return rounded_bottom_left(r).rounded_bottom_right(r); }
    Self&& rounded_left(Length r) { return rounded_top_left(r).rounded_bottom_left(r); }
    Self&& rounded_right(Length r) { return rounded_top_right(r).rounded_bottom_right(r); }
    Self&& rounded_top_left(Length r) { return set(&StyleRefinement::corner_top_left, r); }
    Self&& rounded_top_right(Length r) { return set(&StyleRefinement::corner_top_right, r); }
    Self&& rounded_bottom_right(Length r) { return set(&StyleRefinement::corner_bottom_right, r); }
    Self&& rounded_bottom_left(Length r) { return set(&StyleRefinement::corner_bottom_left, r); }
    // Both overloads write the same field, so a plain colour replaces an earlier Background and
    // the other way round.
    Self&& bg(Hsla c) { return set(&StyleRefinement::background, Background::color(c)); }
    Self&& bg(Background b) { return set(&StyleRefinement::background, b); }
    // Replaces the whole list. Two calls do not add up, so pass all the shadows at once.
    Self&& shadow(std::vector<BoxShadow> shadows) { return set(&StyleRefinement::box_shadow, std::move(shadows)); }
    Self&& outline(Hsla c) { return set(&StyleRefinement::outline_color, c); }
    // Stored as given; no range is enforced here.
    Self&& opacity(float o) { return set(&StyleRefinement::opacity, o); }
    Self&& cursor(Cursor c) { return set(&StyleRefinement::cursor, c); }
    Self&& cursor_pointer() { return cursor(Cursor::pointing_hand); }

    // ---- Inherited text style.
    Self&& text_color(Hsla c) { return text(&TextStyleRefinement::color, c); }
    Self&& text_size(Length l) { return text(&TextStyleRefinement::font_size, l); }
    Self&& font_family(std::string family) { return text(&TextStyleRefinement::font_family, std::move(family)); }
    // The names are moved into an immutable shared list, so it cannot be edited in place; call
    // again with the complete list to change it.
    Self&& font_fallbacks(std::vector<std::string> families) {
        return text(&TextStyleRefinement::font_fallbacks,
                    std::make_shared<const std::vector<std::string>>(std::move(families)));
    }
    Self&& font_features(std::vector<FontFeature> features) {
        return text(&TextStyleRefinement::font_features, std::move(features));
    }
    Self&& font_weight(FontWeight w) { return text(&TextStyleRefinement::font_weight, w); }
    Self&& italic() { return text(&TextStyleRefinement::font_style, FontStyle::italic); }
    Self&& line_height(LineHeight l) { return text(&TextStyleRefinement::line_height, l); }
    Self&& text_left() { return text(&TextStyleRefinement::text_align, TextAlign::left); }
    Self&& text_center() { return text(&TextStyleRefinement::text_align, TextAlign::center); }
    Self&& text_right() { return text(&TextStyleRefinement::text_align, TextAlign::right); }
    Self&& whitespace_nowrap() { return text(&TextStyleRefinement::white_space, WhiteSpace::nowrap); }
    Self&& whitespace_normal() { return text(&TextStyleRefinement::white_space, WhiteSpace::normal); }
    // One line, cut with "…" where it does not fit.
    Self&& truncate() {
        // Both properties are needed, as StyledText takes its wrapping from white_space and its
        // ellipsis from text_overflow. A whitespace_normal() later in the chain brings wrapping
        // back but leaves the ellipsis set. The returned reference can be dropped because the call
        // has already changed this element.
        whitespace_nowrap();
        // The field is an optional within an optional: the outer one tells whether the property
        // was set at all, the inner one whether there is a mark. The inner one is spelled out
        // here, and likewise for the background, underline and strikethrough below.
        return text(&TextStyleRefinement::text_overflow, std::optional<std::string>("\u2026"));
    }
    Self&& text_background(Hsla c) { return text(&TextStyleRefinement::background_color, std::optional<Hsla>(c)); }
    Self&& underline(UnderlineStyle u) {
        return text(&TextStyleRefinement::underline, std::optional<UnderlineStyle>(u));
    }
    Self&& strikethrough(StrikethroughStyle s) {
        return text(&TextStyleRefinement::strikethrough, std::optional<StrikethroughStyle>(s));
    }

    // Applies a whole refinement (set properties win) or a style function.
    Self&& refine_style(const StyleRefinement& r) {
        // Properties left empty in r keep their current value. The place in the chain counts: with
        // a width of 20 in r, w(px(10)) before this call ends at 20, and after it at 10.
        self().style().refine(r);
        return std::move(self());
    }

private:
    // The cast is unchecked. It is valid only when this object really is the base part of a Self;
    // a class deriving from Styled of some other type would compile and have undefined behaviour.
    Self& self() { return static_cast<Self&>(*this); }
    // T comes from the field and V from the argument, so the value is converted explicitly to the
    // field's type: lvalues are copied, rvalues moved. Assigning also marks the property as set,
    // even when the value equals the default. The std::move on return is only a cast and moves
    // nothing out of the element.
    template <typename T, typename V>
    Self&& set(std::optional<T> StyleRefinement::*field, V&& value) {
        self().style().*field = T(std::forward<V>(value));
        return std::move(self());
    }
    // Same as set(), one level deeper. The member's name hides the free function ui::text inside
    // this class.
    template <typename T, typename V>
    Self&& text(std::optional<T> TextStyleRefinement::*field, V&& value) {
        self().style().text.*field = T(std::forward<V>(value));
        return std::move(self());
    }
};

}  // namespace ui
