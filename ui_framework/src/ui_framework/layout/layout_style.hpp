#pragma once
// The part of an element's style the layout engine reads: the CSS flexbox subset plus grids of equal columns.
// Defaults are those of CSS for a flex container (row, no wrap, stretch, shrink 1) with border-box sizing.

#include "ui_framework/layout/geometry.hpp"
#include "ui_framework/layout/length.hpp"

namespace ui {

enum class Display : unsigned char { flex, none };
enum class Position : unsigned char { relative, absolute };
enum class FlexDirection : unsigned char { row, column, row_reverse, column_reverse };
enum class FlexWrap : unsigned char { no_wrap, wrap, wrap_reverse };
enum class AlignItems : unsigned char { start, end, center, stretch, baseline };
// `automatic` takes the container's align-items.
enum class AlignSelf : unsigned char { automatic, start, end, center, stretch, baseline };
enum class AlignContent : unsigned char { start, end, center, stretch, space_between, space_around, space_evenly };
enum class JustifyContent : unsigned char { start, end, center, space_between, space_around, space_evenly };
enum class Overflow : unsigned char { visible, hidden, scroll };

struct LayoutStyle {
    Display display = Display::flex;
    Position position = Position::relative;
    FlexDirection flex_direction = FlexDirection::row;
    FlexWrap flex_wrap = FlexWrap::no_wrap;
    float flex_grow = 0;
    float flex_shrink = 1;
    Length flex_basis;  // auto: the main size, else the content size
    AlignItems align_items = AlignItems::stretch;
    AlignSelf align_self = AlignSelf::automatic;
    AlignContent align_content = AlignContent::stretch;
    JustifyContent justify_content = JustifyContent::start;

    Size<Length> size;      // border-box width and height
    Size<Length> min_size;  // auto: the automatic minimum (content-based unless overflow is clipped)
    Size<Length> max_size;  // auto: none

    Edges<Length> margin = Edges<Length>::all(px(0));   // auto margins absorb free space; negative margins pull
    Edges<Length> padding = Edges<Length>::all(px(0));  // auto counts as zero
    Edges<float> border_widths;
    Edges<Length> inset;                // for absolute positioning, relative to the containing padding box
    Size<Length> gap = {px(0), px(0)};  // width: between columns, height: between rows; may be negative

    Point<Overflow> overflow = {Overflow::visible, Overflow::visible};

    // Greater than zero: lay the children out in this many equal columns (row-major, row height = tallest item).
    unsigned grid_columns = 0;
};

}  // namespace ui
