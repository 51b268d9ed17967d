// The flexbox part of the layout engine: CSS's flex layout algorithm, one named step per stage.

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "ui_framework/layout/layout_engine.hpp"
#include "ui_framework/layout/layout_internals.hpp"

namespace ui {

using layout_internal::clamp_size;
using layout_internal::cross_of;
using layout_internal::effective_align;
using layout_internal::is_reverse;
using layout_internal::is_row;
using layout_internal::main_of;
using layout_internal::make_size;
using layout_internal::OptF;
using layout_internal::resolve_box;
using layout_internal::resolve_margin;
using layout_internal::Resolved;
using layout_internal::shrink;

// An item and a line of a flex pass: named outside the unnamed namespace, since LayoutEngine::FlexPass holds them.
struct FlexItem {
    // Index into the engine's `nodes_`; later steps use it to measure the child and to store its
    // bounds.
    std::uint32_t node = 0;
    Edges<OptF> margin;  // none: auto
    // Specified border-box size; an axis is none when the style gives nothing that resolves, and
    // then content or stretching decides it.
    Size<OptF> size;
    Size<OptF> min;
    Size<OptF> max;
    float pb_main = 0;
    float pb_cross = 0;
    AlignItems align = AlignItems::stretch;
    float grow = 0;
    float shrink = 1;
    // Main size before flexing. `hypothetical` is this value clamped to the item's min and max; a
    // gap between the two shows that a limit already applies.
    float base = 0;
    float hypothetical = 0;
    float min_main = 0;
    // Main size during and after flexing. It starts as `hypothetical` and is final once
    // `resolve_flexible_lengths` has run for the item's line.
    float target = 0;
    // Cross size of the border box. `resolve_cross_sizes` sets it, and `position_items` replaces
    // it for stretched items once the line's size is final.
    float cross = 0;
    float baseline = 0;  // from the top of the border box, for items aligned on their baseline
    bool frozen = false;
    // Clamped size minus wanted size in the current round: positive when the minimum raised it,
    // negative when the maximum cut it.
    float violation = 0;
    // Both positions are measured from the start of the content box, before `lay_out_items`
    // mirrors reversed directions.
    float main_position = 0;
    float cross_position = 0;
    // An auto margin counts as 0 in these sums, so sizes and free space are computed without it;
    // `position_items` hands it its share afterwards.
    float margin_main_start(bool row) const { return (row ? margin.left : margin.top).value_or(0); }
    float margin_main_end(bool row) const { return (row ? margin.right : margin.bottom).value_or(0); }
    float margin_cross_start(bool row) const { return (row ? margin.top : margin.left).value_or(0); }
    float margin_cross_end(bool row) const { return (row ? margin.bottom : margin.right).value_or(0); }
    float margins_main(bool row) const { return margin_main_start(row) + margin_main_end(row); }
    float margins_cross(bool row) const { return margin_cross_start(row) + margin_cross_end(row); }
    bool auto_cross_start(bool row) const { return !(row ? margin.top : margin.left); }
    bool auto_cross_end(bool row) const { return !(row ? margin.bottom : margin.right); }
    bool auto_main_start(bool row) const { return !(row ? margin.left : margin.top); }
    bool auto_main_end(bool row) const { return !(row ? margin.right : margin.bottom); }
    // Baseline alignment applies along a row's cross axis only; in a column it falls back to start.
    bool on_baseline(bool row) const {
        return row && align == AlignItems::baseline && !auto_cross_start(row) && !auto_cross_end(row);
    }
    // Asks the specified cross size, not the computed `cross`, so the answer stays the same before
    // and after `resolve_cross_sizes` fills that in.
    bool stretches(bool row) const {
        return align == AlignItems::stretch && !cross_of(size, row) && !auto_cross_start(row) && !auto_cross_end(row);
    }
};

struct FlexLine {
    // The line's items are the half-open range [first, end) of `items`. The range is empty when
    // the container has no items in flow.
    std::size_t first = 0;
    std::size_t end = 0;
    float cross = 0;
    // Distance of the line from the cross start of the content box, set by `align_lines`.
    float offset = 0;
    float max_above_baseline = 0;  // the tallest outer extent above the shared baseline
};

namespace {

// Where the first item starts and how much extra space goes between items, for `count` items sharing `free`.
std::pair<float, float> distribute(JustifyContent mode, float free, std::size_t count) {
    auto n = static_cast<float>(count);
    // With 60 free and 3 items, space_between gives {0, 30}, space_around {10, 20} and
    // space_evenly {15, 15}. `free` is negative when the items overflow: `end` and `center` then
    // start before the box, and space_between falls back to the start.
    switch (mode) {
        case JustifyContent::start:
            return {0, 0};
        case JustifyContent::end:
            return {free, 0};
        case JustifyContent::center:
            return {free / 2, 0};
        case JustifyContent::space_between:
            // A single item would divide by zero here, so it stays at the start.
            if (free > 0 && count > 1) {
                return {0, free / (n - 1)};
            }
            return {0, 0};
        case JustifyContent::space_around:
            if (free >= 0 && count > 0) {
                return {free / n / 2, free / n};
            }
            // Overflowing items are centred: -20 free starts the first one at -10, so both ends
            // stick out by 10.
            return {free / 2, 0};
        case JustifyContent::space_evenly:
            if (free >= 0 && count > 0) {
                return {free / (n + 1), free / (n + 1)};
            }
            return {free / 2, 0};
    }
    return {0, 0};
}

JustifyContent as_justify(AlignContent a) {
    switch (a) {
        case AlignContent::end:
            return JustifyContent::end;
        case AlignContent::center:
            return JustifyContent::center;
        case AlignContent::space_between:
            return JustifyContent::space_between;
        case AlignContent::space_around:
            return JustifyContent::space_around;
        case AlignContent::space_evenly:
            return JustifyContent::space_evenly;
        // `align_lines` has already given positive free space to stretched lines, so stretch has
        // nothing left to spread; lines that overflow begin at the start.
        case AlignContent::start:
        case AlignContent::stretch:
            break;
    }
    return JustifyContent::start;
}

}  // namespace

// One flex container's layout, step by step as CSS describes it: the items with their base and hypothetical main
// sizes, the lines, the container's main size, the flexible lengths of each line, the cross sizes, and (when the
// layout is performed, not only measured) the lines' and items' positions and the items' own layouts.
struct LayoutEngine::FlexPass {
    // The members from here to `pb_cross` are initialized in declaration order and later ones read
    // earlier ones (`row` needs `s`, `pb_main` needs `row` and `box`), so keep the order.
    LayoutEngine& engine;
    const std::uint32_t node;
    // Refers into the engine's node storage, which must not move while the pass calls back into
    // `engine.compute`.
    const LayoutStyle& s;
    const bool row;
    const bool reverse;
    const bool wrap;
    const float rem;
    const Resolved box;
    const float pb_main;
    const float pb_cross;
    // The container's content-box size where the caller fixed it, none elsewhere. Children's
    // percentages resolve against it.
    Size<OptF> inner_known;
    Size<AvailableSpace> inner_available;
    float main_gap = 0;
    float cross_gap = 0;
    OptF known_inner_main;
    OptF known_inner_cross;
    AvailableSpace available_main;
    AvailableSpace available_cross;

    std::vector<FlexItem> items;
    std::vector<FlexLine> lines;
    float inner_main = 0;
    float inner_cross = 0;
    float lines_cross = 0;

    FlexPass(LayoutEngine& engine, std::uint32_t n, Size<OptF> known, Size<AvailableSpace> available,
             Size<OptF> parent_size)
        : engine(engine),
          node(n),
          s(engine.nodes_[n].style),
          row(is_row(s.flex_direction)),
          reverse(is_reverse(s.flex_direction)),
          wrap(s.flex_wrap != FlexWrap::no_wrap),
          rem(engine.rem_size_),
          box(resolve_box(s, parent_size, rem)),
          pb_main(row ? box.pb_width() : box.pb_height()),
          pb_cross(row ? box.pb_height() : box.pb_width()) {
        const float pbw = box.pb_width();
        const float pbh = box.pb_height();
        // `known` includes padding and border, the inner size does not: a known width of 200 with
        // 20 of padding and border leaves 180. Padding larger than the box leaves 0, not a
        // negative size.
        inner_known = {known.width ? OptF(std::max(0.0f, *known.width - pbw)) : std::nullopt,
                       known.height ? OptF(std::max(0.0f, *known.height - pbh)) : std::nullopt};
        // A known size takes precedence over the available space on its axis.
        inner_available = {
            inner_known.width ? AvailableSpace::definite(*inner_known.width) : shrink(available.width, pbw),
            inner_known.height ? AvailableSpace::definite(*inner_known.height) : shrink(available.height, pbh)};
        // A row's items are separated by the column gap and its lines by the row gap; a column
        // swaps the two.
        const float column_gap = s.gap.width.resolve_or_zero(inner_known.width, rem);
        const float row_gap = s.gap.height.resolve_or_zero(inner_known.height, rem);
        main_gap = row ? column_gap : row_gap;
        cross_gap = row ? row_gap : column_gap;
        known_inner_main = main_of(inner_known, row);
        known_inner_cross = cross_of(inner_known, row);
        available_main = main_of(inner_available, row);
        available_cross = cross_of(inner_available, row);
    }

    float line_gaps(const FlexLine& l) const {
        // The test for an empty line matters because the counts are unsigned and 0 - 1 would wrap
        // to a huge number. Three items with a gap of 10 give 20.
        return l.end > l.first ? main_gap * static_cast<float>(l.end - l.first - 1) : 0.0f;
    }

    // Items with their resolved box values, base sizes and hypothetical main sizes. Hidden children are hidden
    // (when performing the layout); absolutely positioned ones are laid out apart.
    void collect_items(bool perform_layout) {
        items.reserve(engine.nodes_[node].children.size());
        for (std::uint32_t c : engine.nodes_[node].children) {
            const LayoutStyle& cs = engine.nodes_[c].style;
            if (cs.display == Display::none) {
                if (perform_layout) {
                    engine.hide_subtree(c);
                }
                continue;
            }
            if (cs.position == Position::absolute) {
                // `compute_flex` hands these to `layout_absolute_children` once the container's
                // size is known; they take no room on any line.
                continue;
            }
            items.push_back(make_item(c, cs));
        }
    }

    FlexItem make_item(std::uint32_t c, const LayoutStyle& cs) {
        FlexItem it;
        it.node = c;
        Resolved cb = resolve_box(cs, inner_known, rem);
        // All four margins resolve against the width, top and bottom included, as CSS defines
        // percentage margins.
        it.margin = {resolve_margin(cs.margin.top, inner_known.width, rem),
                     resolve_margin(cs.margin.right, inner_known.width, rem),
                     resolve_margin(cs.margin.bottom, inner_known.width, rem),
                     resolve_margin(cs.margin.left, inner_known.width, rem)};
        it.size = {cs.size.width.resolve(inner_known.width, rem), cs.size.height.resolve(inner_known.height, rem)};
        it.min = cb.min;
        it.max = cb.max;
        it.pb_main = row ? cb.pb_width() : cb.pb_height();
        it.pb_cross = row ? cb.pb_height() : cb.pb_width();
        it.align = effective_align(cs.align_self, s.align_items);
        it.grow = cs.flex_grow;
        it.shrink = cs.flex_shrink;

        // The cross size the content is measured with: definite when set, or when the item will be stretched to
        // the container's definite cross size (so that text wraps at its final width).
        OptF cross_known = cross_of(it.size, row);
        if (cross_known) {
            cross_known = clamp_size(*cross_known, cross_of(it.min, row), cross_of(it.max, row), it.pb_cross);
        } else if (it.stretches(row) && !wrap && known_inner_cross) {
            // A container 100 high and an item with margins of 5 on both sides measure the content
            // at 90. Wrapping containers are left out because an item there stretches to its line,
            // whose size is not known yet. `resolve_cross_sizes` repeats this rule, and the two
            // must agree.
            cross_known = clamp_size(*known_inner_cross - it.margins_cross(row), cross_of(it.min, row),
                                     cross_of(it.max, row), it.pb_cross);
        }
        const AvailableSpace measure_cross =
            cross_known ? AvailableSpace::definite(*cross_known) : shrink(available_cross, it.margins_cross(row));
        // Measures the item without laying it out: the main size is left open and the cross size
        // is passed as known when it was settled above.
        auto content_main = [&](AvailableSpace main_space) {
            Size<OptF> k = make_size<OptF>(row, std::nullopt, cross_known);
            Size<AvailableSpace> a = make_size(row, main_space, measure_cross);
            return main_of(engine.compute(c, k, a, inner_known, false), row);
        };

        // The base size comes from the first that resolves: flex-basis, the specified main size,
        // the content.
        OptF basis = cs.flex_basis.resolve(known_inner_main, rem);
        if (!basis) {
            basis = main_of(it.size, row);
        }
        if (basis) {
            it.base = *basis;
        } else {
            // Content is measured at max-content even when the room is limited, so text starts at
            // its unwrapped width and shrinks later. Only a container that is itself measured at
            // min-content asks for the min-content size.
            it.base =
                content_main(available_main.kind == AvailableSpace::Kind::min_content ? AvailableSpace::min_content()
                                                                                      : AvailableSpace::max_content());
        }

        // The automatic minimum: an item whose overflow shows may not shrink below its min-content size (nor
        // below its specified size when that is smaller); an item that clips or scrolls may shrink to nothing.
        OptF min_main = main_of(it.min, row);
        if (!min_main) {
            Overflow overflow = row ? cs.overflow.x : cs.overflow.y;
            // An item with neither children nor a measure function has no content to protect, so
            // its minimum stays 0 and the measuring call is saved.
            bool has_content = !engine.nodes_[c].children.empty() || static_cast<bool>(engine.nodes_[c].measure);
            if (overflow == Overflow::visible && has_content) {
                float content_min = content_main(AvailableSpace::min_content());
                // With a min-content size of 80, a specified size of 50 lowers the automatic
                // minimum to 50, and a maximum of 40 lowers it further to 40.
                if (OptF specified = main_of(it.size, row)) {
                    content_min = std::min(content_min, *specified);
                }
                if (OptF max_main = main_of(it.max, row)) {
                    content_min = std::min(content_min, *max_main);
                }
                min_main = content_min;
            }
        }
        // Flexing clamps with this value and not with `min`, which lacks the automatic minimum.
        it.min_main = min_main.value_or(0);
        it.hypothetical = clamp_size(it.base, it.min_main, main_of(it.max, row), it.pb_main);
        return it;
    }

    // Items go on one line, or (wrapping) onto a new line when the next one would pass the room on the main axis.
    void break_into_lines() {
        // Infinity stands for max-content room, where nothing wraps. The 0 used for min-content
        // puts each item of a wrapping container on its own line, unless items take no room.
        float limit = std::numeric_limits<float>::infinity();
        if (known_inner_main) {
            limit = *known_inner_main;
        } else if (available_main.is_definite()) {
            limit = available_main.value;
        } else if (available_main.kind == AvailableSpace::Kind::min_content) {
            limit = 0;
        }
        FlexLine line;
        float used = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            float outer = items[i].hypothetical + items[i].margins_main(row);
            // The first item of a line is accepted whatever its size, so an item wider than the
            // limit cannot produce empty lines. With a limit of 100 and a gap of 10, items of 50
            // and 40 fill the line exactly and a third of 30 starts a new one.
            if (wrap && i > line.first && used + main_gap + outer > limit) {
                line.end = i;
                lines.push_back(line);
                line = FlexLine{i, i, 0, 0};
                used = 0;
            }
            used += (i > line.first ? main_gap : 0) + outer;
        }
        // The last line is added even without items, so `lines` has at least one entry; `lines[0]`
        // and `lines.size() - 1` in `resolve_cross_sizes` depend on that.
        line.end = items.size();
        lines.push_back(line);
    }

    // The container's inner main size: given, or the longest line (fitted into definite room), within its own
    // min and max.
    void resolve_container_main_size() {
        if (known_inner_main) {
            inner_main = *known_inner_main;
            return;
        }
        float longest = 0;
        for (const FlexLine& l : lines) {
            float sum = line_gaps(l);
            for (std::size_t i = l.first; i < l.end; ++i) {
                sum += items[i].hypothetical + items[i].margins_main(row);
            }
            longest = std::max(longest, sum);
        }
        // Content 300 long in 200 of room gives a main size of 200, and the items then shrink into
        // it.
        if (available_main.is_definite()) {
            longest = std::min(longest, available_main.value);
        }
        // Min and max apply to the border box, so padding and border are added before clamping and
        // removed after: content of 50 with 20 of padding and a minimum of 100 gives an inner size
        // of 80.
        inner_main = clamp_size(longest + pb_main, main_of(box.min, row), main_of(box.max, row), pb_main) - pb_main;
    }

    // The line's items grow or shrink into the container's main size, freezing those that hit their min or max.
    void resolve_flexible_lengths(const FlexLine& l) {
        float hypothetical_sum = line_gaps(l);
        for (std::size_t i = l.first; i < l.end; ++i) {
            hypothetical_sum += items[i].hypothetical + items[i].margins_main(row);
        }
        // The direction is chosen once, from the hypothetical sizes, and holds for all rounds
        // below.
        const bool growing = inner_main > hypothetical_sum;
        for (std::size_t i = l.first; i < l.end; ++i) {
            FlexItem& it = items[i];
            it.target = it.hypothetical;
            float factor = growing ? it.grow : it.shrink;
            // Frozen from the start are items that cannot flex: a factor of 0, a maximum already
            // holding the item down while growing, or a minimum already holding it up while
            // shrinking.
            it.frozen =
                factor == 0 || (growing && it.base > it.hypothetical) || (!growing && it.base < it.hypothetical);
        }
        // Frozen items count with their settled size, the others with their base size, since each
        // round shares the space out again from the bases.
        auto free_space = [&] {
            float used = line_gaps(l);
            for (std::size_t i = l.first; i < l.end; ++i) {
                used += (items[i].frozen ? items[i].target : items[i].base) + items[i].margins_main(row);
            }
            return inner_main - used;
        };
        // Taken after the inflexible items are frozen and before the first round; factors that add
        // up to less than 1 are applied to this amount.
        const float initial_free = free_space();
        // Each round freezes at least one item, so as many rounds as there are items settle the
        // line, and one more finds nothing left to do.
        for (std::size_t round = 0; round <= l.end - l.first; ++round) {
            bool any_unfrozen = false;
            float factor_sum = 0;
            float scaled_shrink_sum = 0;
            for (std::size_t i = l.first; i < l.end; ++i) {
                if (!items[i].frozen) {
                    any_unfrozen = true;
                    factor_sum += growing ? items[i].grow : items[i].shrink;
                    scaled_shrink_sum += items[i].shrink * items[i].base;
                }
            }
            if (!any_unfrozen) {
                break;
            }
            float remaining = free_space();
            // Factors adding up to less than 1 take only that fraction of the space: one item with
            // grow 0.5 and 100 free grows by 50 and leaves the rest empty.
            if (factor_sum < 1) {
                float limited = initial_free * factor_sum;
                if (std::abs(limited) < std::abs(remaining)) {
                    remaining = limited;
                }
            }
            float total_violation = 0;
            for (std::size_t i = l.first; i < l.end; ++i) {
                FlexItem& it = items[i];
                if (it.frozen) {
                    continue;
                }
                float t = it.base;
                if (growing && factor_sum > 0) {
                    // With 200 free, grow factors 1 and 3 add 50 and 150.
                    t = it.base + remaining * it.grow / factor_sum;
                } else if (!growing && scaled_shrink_sum > 0) {
                    // Shrinking is weighted by base size so that large items give up more: bases
                    // of 300 and 100 with equal factors and 100 too much lose 75 and 25.
                    t = it.base + remaining * (it.shrink * it.base) / scaled_shrink_sum;
                }
                float clamped = clamp_size(t, it.min_main, main_of(it.max, row), it.pb_main);
                it.violation = clamped - t;
                it.target = clamped;
                total_violation += it.violation;
            }
            for (std::size_t i = l.first; i < l.end; ++i) {
                FlexItem& it = items[i];
                if (it.frozen) {
                    continue;
                }
                // Only the items on the prevailing side are frozen; the others share what remains
                // in the next round. Bases of 300 and 100 in 200 of room first become 150 and 50.
                // If the second has a minimum of 80, the total violation is +30, it freezes at 80,
                // and the first then shrinks to 120.
                if (total_violation == 0 || (total_violation > 0 && it.violation > 0) ||
                    (total_violation < 0 && it.violation < 0)) {
                    it.frozen = true;
                }
            }
        }
    }

    // Cross sizes of the items (before stretching), of the lines, and of the container.
    void resolve_cross_sizes() {
        for (FlexLine& l : lines) {
            for (std::size_t i = l.first; i < l.end; ++i) {
                FlexItem& it = items[i];
                OptF cross = cross_of(it.size, row);
                if (!cross && it.stretches(row) && !wrap && known_inner_cross) {
                    cross = *known_inner_cross - it.margins_cross(row);
                }
                if (!cross) {
                    // Measured at the final main size, so a row's text gets the height it needs at
                    // its flexed width. This is why the flexible lengths must be resolved first.
                    Size<OptF> k = make_size<OptF>(row, it.target, std::nullopt);
                    Size<AvailableSpace> a = make_size(row, AvailableSpace::definite(it.target),
                                                       shrink(available_cross, it.margins_cross(row)));
                    cross = cross_of(engine.compute(it.node, k, a, inner_known, false), row);
                }
                it.cross = clamp_size(*cross, cross_of(it.min, row), cross_of(it.max, row), it.pb_cross);
                l.cross = std::max(l.cross, it.cross + it.margins_cross(row));
            }
            // Items on the baseline share one: the line is as tall as the most above it plus the most below it.
            // An item with no baseline of its own uses its border box's bottom edge.
            float below = 0;
            for (std::size_t i = l.first; i < l.end; ++i) {
                FlexItem& it = items[i];
                if (!it.on_baseline(row)) {
                    continue;
                }
                // `cross` must already be set, since it is the fallback baseline.
                it.baseline = engine.first_baseline(it.node, inner_known).value_or(it.cross);
                const float above = it.margin_cross_start(row) + it.baseline;
                l.max_above_baseline = std::max(l.max_above_baseline, above);
                // An item 40 high with its baseline at 30 and one 30 high with its baseline at 10
                // need 30 above and 20 below: the line becomes 50, more than either item.
                below = std::max(below, it.cross + it.margins_cross(row) - above);
            }
            l.cross = std::max(l.cross, l.max_above_baseline + below);
        }
        lines_cross = cross_gap * static_cast<float>(lines.size() - 1);
        for (const FlexLine& l : lines) {
            lines_cross += l.cross;
        }
        inner_cross = known_inner_cross ? *known_inner_cross
                                        : clamp_size(lines_cross + pb_cross, cross_of(box.min, row),
                                                     cross_of(box.max, row), pb_cross) -
                                              pb_cross;
        // A line that cannot wrap fills the container's cross size, even when its items are
        // larger, so stretching and alignment work against the container and not against the
        // tallest item.
        if (!wrap) {
            lines[0].cross = inner_cross;
        }
    }

    Size<float> outer_size() const { return make_size(row, inner_main + pb_main, inner_cross + pb_cross); }

    // Lines along the cross axis: stretched by align-content stretch, else spread by the other modes.
    void align_lines() {
        float free = inner_cross - lines_cross;
        if (wrap && s.align_content == AlignContent::stretch && free > 0) {
            for (FlexLine& l : lines) {
                // Two lines of 50 and 70 in 200 share the 80 left over equally and become 90 and
                // 110.
                l.cross += free / static_cast<float>(lines.size());
            }
            free = 0;
        }
        auto [offset, between] =
            !wrap ? std::pair<float, float>{0, 0} : distribute(as_justify(s.align_content), free, lines.size());
        for (FlexLine& l : lines) {
            l.offset = offset;
            offset += l.cross + cross_gap + between;
        }
    }

    // Main axis: auto margins take positive free space first, otherwise justify-content spreads it. Cross axis
    // inside the line: stretch, auto margins, then align-self.
    void position_items(const FlexLine& l) {
        // Free space is computed anew from the final sizes: items stopped by their maximum, or
        // without a grow factor, can leave some over, and items that cannot shrink enough make it
        // negative.
        float free = inner_main - line_gaps(l);
        int auto_margins = 0;
        for (std::size_t i = l.first; i < l.end; ++i) {
            free -= items[i].target + items[i].margins_main(row);
            auto_margins += items[i].auto_main_start(row) + items[i].auto_main_end(row);
        }
        float auto_margin = 0;
        float position = 0;
        float between = 0;
        // Without positive free space auto margins stay 0 and justify-content decides. With 60
        // free, a single auto margin before the last item pushes that item to the far end.
        if (auto_margins > 0 && free > 0) {
            auto_margin = free / static_cast<float>(auto_margins);
        } else {
            std::tie(position, between) = distribute(s.justify_content, free, l.end - l.first);
        }
        for (std::size_t i = l.first; i < l.end; ++i) {
            FlexItem& it = items[i];
            position += it.auto_main_start(row) ? auto_margin : it.margin_main_start(row);
            it.main_position = position;
            position +=
                it.target + (it.auto_main_end(row) ? auto_margin : it.margin_main_end(row)) + main_gap + between;

            // The line's cross size must be final here, so `align_lines` has to run before this
            // method. Min and max still limit a stretched item.
            if (it.stretches(row)) {
                it.cross = clamp_size(l.cross - it.margins_cross(row), cross_of(it.min, row), cross_of(it.max, row),
                                      it.pb_cross);
            }
            float cross_free = l.cross - it.cross - it.margins_cross(row);
            float cross_position = it.margin_cross_start(row);
            bool auto_start = it.auto_cross_start(row);
            bool auto_end = it.auto_cross_end(row);
            if (auto_start || auto_end) {
                // Auto margins absorb only positive space; an item larger than its line stays at
                // the start, whereas `center` and `end` below let it overflow before the line.
                float positive = std::max(0.0f, cross_free);
                if (auto_start && auto_end) {
                    cross_position += positive / 2;
                } else if (auto_start) {
                    cross_position += positive;
                }
            } else if (it.on_baseline(row)) {
                // Replaces the start margin instead of adding to it, because `max_above_baseline`
                // already contains margins: with a margin of 4 and a baseline at 26, an item that
                // sets the maximum of 30 lands at 4.
                cross_position = l.max_above_baseline - it.baseline;
            } else if (it.align == AlignItems::end) {
                cross_position += cross_free;
            } else if (it.align == AlignItems::center) {
                cross_position += cross_free / 2;
            }
            it.cross_position = l.offset + cross_position;
        }
    }

    // Each item laid out at its final size, placed inside the content box (reversed directions mirrored).
    void lay_out_items() {
        const float content_x = box.border.left + box.padding.left;
        const float content_y = box.border.top + box.padding.top;
        for (FlexItem& it : items) {
            // Mirroring uses the item's far edge: in 300 of room, a first item 100 long at
            // position 0 moves to 200.
            float main_pos = reverse ? inner_main - it.main_position - it.target : it.main_position;
            float cross_pos =
                s.flex_wrap == FlexWrap::wrap_reverse ? inner_cross - it.cross_position - it.cross : it.cross_position;
            Size<float> size = make_size(row, it.target, it.cross);
            // Both sizes are given and the last argument asks for a real layout, so this call also
            // places the item's own descendants.
            Size<float> laid = engine.compute(
                it.node, {size.width, size.height},
                {AvailableSpace::definite(size.width), AvailableSpace::definite(size.height)}, inner_known, true);
            Point<float> origin = row ? Point<float>{content_x + main_pos, content_y + cross_pos}
                                      : Point<float>{content_x + cross_pos, content_y + main_pos};
            // The origin is relative to the corner of the container's border box, since it
            // includes the container's border and padding.
            engine.nodes_[it.node].bounds = {origin, laid};
        }
    }
};

// The steps depend on each other in this order: line breaking needs hypothetical sizes, flexing
// needs the container's main size, and cross sizes need the flexed main sizes.
Size<float> LayoutEngine::compute_flex(std::uint32_t n, Size<OptF> known, Size<AvailableSpace> available,
                                       Size<OptF> parent_size, bool perform_layout) {
    FlexPass pass(*this, n, known, available, parent_size);
    pass.collect_items(perform_layout);
    pass.break_into_lines();
    pass.resolve_container_main_size();
    for (const FlexLine& line : pass.lines) {
        pass.resolve_flexible_lengths(line);
    }
    pass.resolve_cross_sizes();
    const Size<float> outer = pass.outer_size();
    // A measuring call ends here, before positions are computed or this container's children get
    // their bounds.
    if (!perform_layout) {
        return outer;
    }
    pass.align_lines();
    for (const FlexLine& line : pass.lines) {
        pass.position_items(line);
    }
    pass.lay_out_items();
    // Comes last because absolute children are laid out with the container's final outer size.
    layout_absolute_children(n, outer, parent_size);
    return outer;
}

}  // namespace ui
