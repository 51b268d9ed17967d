/*
 * Lets sizing code be written once for rows and columns and reduces style lengths to pixels. The
 * axis helpers pick width or height by a flag, and resolve_box produces the paddings, borders and
 * limits that clamp_size then applies. The node record is completed here so that the engine's
 * sources can work on it while the public header only declares it.
 */
#pragma once
// What the layout engine's sources share: the node record, the main/cross view of sizes, clamping and the
// resolution of a style's box values. Private to ui_framework/layout.

#include <algorithm>
#include <limits>
#include <optional>

#include "ui_framework/layout/layout_engine.hpp"

namespace ui::layout_internal {

using OptF = std::optional<float>;
// No real node can have this index in practice; absolute_bounds ends its walk to the root on it.
constexpr std::uint32_t kNoParent = std::numeric_limits<std::uint32_t>::max();

inline bool is_row(FlexDirection d) { return d == FlexDirection::row || d == FlexDirection::row_reverse; }
inline bool is_reverse(FlexDirection d) {
    return d == FlexDirection::row_reverse || d == FlexDirection::column_reverse;
}

template <typename T>
T& main_of(Size<T>& s, bool row) {
    return row ? s.width : s.height;
}
template <typename T>
T& cross_of(Size<T>& s, bool row) {
    return row ? s.height : s.width;
}
template <typename T>
const T& main_of(const Size<T>& s, bool row) {
    return row ? s.width : s.height;
}
template <typename T>
const T& cross_of(const Size<T>& s, bool row) {
    return row ? s.height : s.width;
}
// The inverse of main_of and cross_of: for a column, main 10 and cross 20 become width 20 and
// height 10.
template <typename T>
Size<T> make_size(bool row, T main, T cross) {
    return row ? Size<T>{main, cross} : Size<T>{cross, main};
}

// Takes padding and border off the offered room, stopping at zero. Min-content and max-content
// carry no amount and pass through unchanged.
inline AvailableSpace shrink(AvailableSpace a, float by) {
    if (a.is_definite()) {
        return AvailableSpace::definite(std::max(0.0f, a.value - by));
    }
    return a;
}

// An empty limit does not constrain. The floor, given by callers as padding plus border, is
// applied last and beats even the maximum: a maximum of 5 with a floor of 10 gives 10.
inline float clamp_size(float v, OptF min, OptF max, float floor) {
    // As in CSS, the minimum wins over the maximum when they conflict.
    if (max) {
        v = std::min(v, *max);
    }
    if (min) {
        v = std::max(v, *min);
    }
    return std::max(v, floor);
}

// A style's box values in pixels. An empty min or max means no limit on that axis.
struct Resolved {
    Edges<float> padding;
    Edges<float> border;
    Size<OptF> min;
    Size<OptF> max;
    float pb_width() const { return padding.left + padding.right + border.left + border.right; }
    float pb_height() const { return padding.top + padding.bottom + border.top + border.bottom; }
};

// Paddings and margins resolve fractions against the containing box's width on both axes, as in CSS.
inline Resolved resolve_box(const LayoutStyle& s, Size<OptF> parent, float rem) {
    Resolved r;
    r.padding = {s.padding.top.resolve_or_zero(parent.width, rem), s.padding.right.resolve_or_zero(parent.width, rem),
                 s.padding.bottom.resolve_or_zero(parent.width, rem),
                 s.padding.left.resolve_or_zero(parent.width, rem)};
    r.border = s.border_widths;
    r.min = {s.min_size.width.resolve(parent.width, rem), s.min_size.height.resolve(parent.height, rem)};
    r.max = {s.max_size.width.resolve(parent.width, rem), s.max_size.height.resolve(parent.height, rem)};
    return r;
}

// Empty stands for an auto margin, which keeps it distinct from a margin of zero.
inline OptF resolve_margin(const Length& l, OptF base, float rem) {
    if (l.is_auto()) {
        return std::nullopt;
    }
    return l.resolve_or_zero(base, rem);
}

// The child's own setting wins; automatic defers to the container.
inline AlignItems effective_align(AlignSelf self, AlignItems container) {
    switch (self) {
        case AlignSelf::automatic:
            return container;
        case AlignSelf::start:
            return AlignItems::start;
        case AlignSelf::end:
            return AlignItems::end;
        case AlignSelf::center:
            return AlignItems::center;
        case AlignSelf::stretch:
            return AlignItems::stretch;
        case AlignSelf::baseline:
            return AlignItems::baseline;
    }
    return container;
}

}  // namespace ui::layout_internal

namespace ui {

struct LayoutEngine::Node {
    LayoutStyle style;
    std::vector<std::uint32_t> children;
    std::uint32_t parent = layout_internal::kNoParent;
    MeasureFunction measure;
    BaselineFunction baseline;
    Bounds bounds;

    // The first three fields are the key that compute compares, the last is the size it returned
    // for them.
    struct Entry {
        Size<std::optional<float>> known;
        Size<AvailableSpace> available;
        Size<std::optional<float>> parent_size;
        Size<float> result;
    };
    std::vector<Entry> cache;
    // Slot to overwrite next; it matters only once the cache is full.
    std::size_t cache_next = 0;
};

}  // namespace ui
