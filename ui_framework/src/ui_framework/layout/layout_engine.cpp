#include "ui_framework/layout/layout_engine.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace ui {

namespace {

using OptF = std::optional<float>;
constexpr std::uint32_t kNoParent = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kCacheCapacity = 6;

bool is_row(FlexDirection d) { return d == FlexDirection::row || d == FlexDirection::row_reverse; }
bool is_reverse(FlexDirection d) { return d == FlexDirection::row_reverse || d == FlexDirection::column_reverse; }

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
template <typename T>
Size<T> make_size(bool row, T main, T cross) {
    return row ? Size<T>{main, cross} : Size<T>{cross, main};
}

AvailableSpace shrink(AvailableSpace a, float by) {
    if (a.is_definite()) {
        return AvailableSpace::definite(std::max(0.0f, a.value - by));
    }
    return a;
}

float clamp_size(float v, OptF min, OptF max, float floor) {
    // As in CSS, the minimum wins over the maximum when they conflict.
    if (max) {
        v = std::min(v, *max);
    }
    if (min) {
        v = std::max(v, *min);
    }
    return std::max(v, floor);
}

struct Resolved {
    Edges<float> padding;
    Edges<float> border;
    Size<OptF> min;
    Size<OptF> max;
    float pb_width() const { return padding.left + padding.right + border.left + border.right; }
    float pb_height() const { return padding.top + padding.bottom + border.top + border.bottom; }
};

// Paddings and margins resolve fractions against the containing box's width on both axes, as in CSS.
Resolved resolve_box(const LayoutStyle& s, Size<OptF> parent, float rem) {
    Resolved r;
    r.padding = {s.padding.top.resolve_or_zero(parent.width, rem), s.padding.right.resolve_or_zero(parent.width, rem),
                 s.padding.bottom.resolve_or_zero(parent.width, rem),
                 s.padding.left.resolve_or_zero(parent.width, rem)};
    r.border = s.border_widths;
    r.min = {s.min_size.width.resolve(parent.width, rem), s.min_size.height.resolve(parent.height, rem)};
    r.max = {s.max_size.width.resolve(parent.width, rem), s.max_size.height.resolve(parent.height, rem)};
    return r;
}

OptF resolve_margin(const Length& l, OptF base, float rem) {
    if (l.is_auto()) {
        return std::nullopt;
    }
    return l.resolve_or_zero(base, rem);
}

}  // namespace

struct LayoutEngine::Node {
    LayoutStyle style;
    std::vector<std::uint32_t> children;
    std::uint32_t parent = kNoParent;
    MeasureFunction measure;
    Bounds bounds;

    struct Entry {
        Size<OptF> known;
        Size<AvailableSpace> available;
        Size<OptF> parent_size;
        Size<float> result;
    };
    std::vector<Entry> cache;
    std::size_t cache_next = 0;
};

LayoutEngine::LayoutEngine() = default;
LayoutEngine::~LayoutEngine() = default;

void LayoutEngine::clear() { nodes_.clear(); }

std::size_t LayoutEngine::node_count() const { return nodes_.size(); }

LayoutId LayoutEngine::request_layout(const LayoutStyle& style, std::span<const LayoutId> children) {
    auto index = static_cast<std::uint32_t>(nodes_.size());
    Node node;
    node.style = style;
    node.children.reserve(children.size());
    for (LayoutId child : children) {
        assert(child.index < index && "children are requested before their parent");
        nodes_[child.index].parent = index;
        node.children.push_back(child.index);
    }
    nodes_.push_back(std::move(node));
    return {index};
}

LayoutId LayoutEngine::request_measured_layout(const LayoutStyle& style, MeasureFunction measure) {
    auto index = static_cast<std::uint32_t>(nodes_.size());
    Node node;
    node.style = style;
    node.measure = std::move(measure);
    nodes_.push_back(std::move(node));
    return {index};
}

Bounds LayoutEngine::relative_bounds(LayoutId id) const { return nodes_.at(id.index).bounds; }

Bounds LayoutEngine::absolute_bounds(LayoutId id) const {
    Bounds b = nodes_.at(id.index).bounds;
    for (std::uint32_t p = nodes_[id.index].parent; p != kNoParent; p = nodes_[p].parent) {
        b.origin = b.origin + nodes_[p].bounds.origin;
    }
    return b;
}

void LayoutEngine::compute_layout(LayoutId root, Size<AvailableSpace> available, float rem_size) {
    rem_size_ = rem_size;
    for (Node& node : nodes_) {
        node.cache.clear();
        node.cache_next = 0;
    }
    Size<OptF> avail_size = {available.width.is_definite() ? OptF(available.width.value) : std::nullopt,
                             available.height.is_definite() ? OptF(available.height.value) : std::nullopt};
    const LayoutStyle& s = nodes_.at(root.index).style;
    Resolved box = resolve_box(s, avail_size, rem_size_);
    Size<OptF> known = {s.size.width.resolve(avail_size.width, rem_size_),
                        s.size.height.resolve(avail_size.height, rem_size_)};
    if (known.width) {
        known.width = clamp_size(*known.width, box.min.width, box.max.width, box.pb_width());
    }
    if (known.height) {
        known.height = clamp_size(*known.height, box.min.height, box.max.height, box.pb_height());
    }
    Size<float> size = compute(root.index, known, available, avail_size, true);
    nodes_[root.index].bounds = {{0, 0}, size};
}

Size<float> LayoutEngine::compute(std::uint32_t n, Size<OptF> known, Size<AvailableSpace> available,
                                  Size<OptF> parent_size, bool perform_layout) {
    Node& node = nodes_[n];
    if (!perform_layout) {
        for (const Node::Entry& e : node.cache) {
            if (e.known == known && e.available == available && e.parent_size == parent_size) {
                return e.result;
            }
        }
    }
    Size<float> result;
    if (node.style.display == Display::none) {
        result = {0, 0};
        if (perform_layout) {
            for (std::uint32_t c : node.children) {
                hide_subtree(c);
            }
        }
    } else if (node.measure || node.children.empty()) {
        result = compute_leaf(n, known, available, parent_size);
    } else if (node.style.grid_columns > 0) {
        result = compute_grid(n, known, available, parent_size, perform_layout);
    } else {
        result = compute_flex(n, known, available, parent_size, perform_layout);
    }
    if (!perform_layout) {
        Node::Entry entry{known, available, parent_size, result};
        if (node.cache.size() < kCacheCapacity) {
            node.cache.push_back(entry);
        } else {
            node.cache[node.cache_next] = entry;
            node.cache_next = (node.cache_next + 1) % kCacheCapacity;
        }
    }
    return result;
}

void LayoutEngine::hide_subtree(std::uint32_t n) {
    nodes_[n].bounds = {};
    for (std::uint32_t c : nodes_[n].children) {
        hide_subtree(c);
    }
}

Size<float> LayoutEngine::compute_leaf(std::uint32_t n, Size<OptF> known, Size<AvailableSpace> available,
                                       Size<OptF> parent_size) {
    const Node& node = nodes_[n];
    Resolved box = resolve_box(node.style, parent_size, rem_size_);
    float pbw = box.pb_width();
    float pbh = box.pb_height();
    if (known.width && known.height) {
        return {*known.width, *known.height};
    }
    Size<float> content{0, 0};
    if (node.measure) {
        Size<OptF> content_known = {known.width ? OptF(std::max(0.0f, *known.width - pbw)) : std::nullopt,
                                    known.height ? OptF(std::max(0.0f, *known.height - pbh)) : std::nullopt};
        Size<AvailableSpace> content_available = {
            content_known.width ? AvailableSpace::definite(*content_known.width) : shrink(available.width, pbw),
            content_known.height ? AvailableSpace::definite(*content_known.height) : shrink(available.height, pbh)};
        content = node.measure(content_known, content_available);
    }
    return {known.width ? *known.width : clamp_size(content.width + pbw, box.min.width, box.max.width, pbw),
            known.height ? *known.height : clamp_size(content.height + pbh, box.min.height, box.max.height, pbh)};
}

namespace {

struct Item {
    std::uint32_t node = 0;
    Edges<OptF> margin;  // none: auto
    Size<OptF> size;
    Size<OptF> min;
    Size<OptF> max;
    float pb_main = 0;
    float pb_cross = 0;
    AlignItems align = AlignItems::stretch;
    float grow = 0;
    float shrink = 1;
    float base = 0;
    float hypothetical = 0;
    float min_main = 0;
    float target = 0;
    float cross = 0;
    bool frozen = false;
    float violation = 0;
    float main_position = 0;
    float cross_position = 0;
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
    bool stretches(bool row) const {
        return align == AlignItems::stretch && !cross_of(size, row) && !auto_cross_start(row) && !auto_cross_end(row);
    }
};

AlignItems effective_align(AlignSelf self, AlignItems container) {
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
    }
    return container;
}

struct Line {
    std::size_t first = 0;
    std::size_t end = 0;
    float cross = 0;
    float offset = 0;
};

// Where the first item starts and how much extra space goes between items, for `count` items sharing `free`.
std::pair<float, float> distribute(JustifyContent mode, float free, std::size_t count) {
    auto n = static_cast<float>(count);
    switch (mode) {
        case JustifyContent::start:
            return {0, 0};
        case JustifyContent::end:
            return {free, 0};
        case JustifyContent::center:
            return {free / 2, 0};
        case JustifyContent::space_between:
            if (free > 0 && count > 1) {
                return {0, free / (n - 1)};
            }
            return {0, 0};
        case JustifyContent::space_around:
            if (free >= 0 && count > 0) {
                return {free / n / 2, free / n};
            }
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
        case AlignContent::start:
        case AlignContent::stretch:
            break;
    }
    return JustifyContent::start;
}

}  // namespace

Size<float> LayoutEngine::compute_flex(std::uint32_t n, Size<OptF> known, Size<AvailableSpace> available,
                                       Size<OptF> parent_size, bool perform_layout) {
    const LayoutStyle& s = nodes_[n].style;
    const bool row = is_row(s.flex_direction);
    const bool reverse = is_reverse(s.flex_direction);
    const bool wrap = s.flex_wrap != FlexWrap::no_wrap;
    const float rem = rem_size_;
    const Resolved box = resolve_box(s, parent_size, rem);
    const float pbw = box.pb_width();
    const float pbh = box.pb_height();
    const float pb_main = row ? pbw : pbh;
    const float pb_cross = row ? pbh : pbw;

    Size<OptF> inner_known = {known.width ? OptF(std::max(0.0f, *known.width - pbw)) : std::nullopt,
                              known.height ? OptF(std::max(0.0f, *known.height - pbh)) : std::nullopt};
    Size<AvailableSpace> inner_available = {
        inner_known.width ? AvailableSpace::definite(*inner_known.width) : shrink(available.width, pbw),
        inner_known.height ? AvailableSpace::definite(*inner_known.height) : shrink(available.height, pbh)};
    const float column_gap = s.gap.width.resolve_or_zero(inner_known.width, rem);
    const float row_gap = s.gap.height.resolve_or_zero(inner_known.height, rem);
    const float main_gap = row ? column_gap : row_gap;
    const float cross_gap = row ? row_gap : column_gap;
    const OptF known_inner_main = main_of(inner_known, row);
    const OptF known_inner_cross = cross_of(inner_known, row);
    const AvailableSpace available_main = main_of(inner_available, row);
    const AvailableSpace available_cross = cross_of(inner_available, row);

    // Items with their resolved box values, base sizes and hypothetical main sizes.
    std::vector<Item> items;
    items.reserve(nodes_[n].children.size());
    for (std::uint32_t c : nodes_[n].children) {
        const LayoutStyle& cs = nodes_[c].style;
        if (cs.display == Display::none) {
            if (perform_layout) {
                hide_subtree(c);
            }
            continue;
        }
        if (cs.position == Position::absolute) {
            continue;
        }
        Item it;
        it.node = c;
        Resolved cb = resolve_box(cs, inner_known, rem);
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
            cross_known = clamp_size(*known_inner_cross - it.margins_cross(row), cross_of(it.min, row),
                                     cross_of(it.max, row), it.pb_cross);
        }
        const AvailableSpace measure_cross =
            cross_known ? AvailableSpace::definite(*cross_known) : shrink(available_cross, it.margins_cross(row));
        auto content_main = [&](AvailableSpace main_space) {
            Size<OptF> k = make_size<OptF>(row, std::nullopt, cross_known);
            Size<AvailableSpace> a = make_size(row, main_space, measure_cross);
            return main_of(compute(c, k, a, inner_known, false), row);
        };

        OptF basis = cs.flex_basis.resolve(known_inner_main, rem);
        if (!basis) {
            basis = main_of(it.size, row);
        }
        if (basis) {
            it.base = *basis;
        } else {
            it.base =
                content_main(available_main.kind == AvailableSpace::Kind::min_content ? AvailableSpace::min_content()
                                                                                      : AvailableSpace::max_content());
        }

        // The automatic minimum: an item whose overflow shows may not shrink below its min-content size (nor
        // below its specified size when that is smaller); an item that clips or scrolls may shrink to nothing.
        OptF min_main = main_of(it.min, row);
        if (!min_main) {
            Overflow overflow = row ? cs.overflow.x : cs.overflow.y;
            bool has_content = !nodes_[c].children.empty() || static_cast<bool>(nodes_[c].measure);
            if (overflow == Overflow::visible && has_content) {
                float content_min = content_main(AvailableSpace::min_content());
                if (OptF specified = main_of(it.size, row)) {
                    content_min = std::min(content_min, *specified);
                }
                if (OptF max_main = main_of(it.max, row)) {
                    content_min = std::min(content_min, *max_main);
                }
                min_main = content_min;
            }
        }
        it.min_main = min_main.value_or(0);
        it.hypothetical = clamp_size(it.base, it.min_main, main_of(it.max, row), it.pb_main);
        items.push_back(it);
    }

    // Break into lines.
    std::vector<Line> lines;
    {
        float limit = std::numeric_limits<float>::infinity();
        if (known_inner_main) {
            limit = *known_inner_main;
        } else if (available_main.is_definite()) {
            limit = available_main.value;
        } else if (available_main.kind == AvailableSpace::Kind::min_content) {
            limit = 0;
        }
        Line line;
        float used = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            float outer = items[i].hypothetical + items[i].margins_main(row);
            if (wrap && i > line.first && used + main_gap + outer > limit) {
                line.end = i;
                lines.push_back(line);
                line = Line{i, i, 0, 0};
                used = 0;
            }
            used += (i > line.first ? main_gap : 0) + outer;
        }
        line.end = items.size();
        lines.push_back(line);
    }
    auto line_gaps = [&](const Line& l) {
        return l.end > l.first ? main_gap * static_cast<float>(l.end - l.first - 1) : 0.0f;
    };

    // The container's inner main size: given, or the longest line (fitted into definite room), within its own
    // min and max.
    float inner_main = 0;
    if (known_inner_main) {
        inner_main = *known_inner_main;
    } else {
        float longest = 0;
        for (const Line& l : lines) {
            float sum = line_gaps(l);
            for (std::size_t i = l.first; i < l.end; ++i) {
                sum += items[i].hypothetical + items[i].margins_main(row);
            }
            longest = std::max(longest, sum);
        }
        if (available_main.is_definite()) {
            longest = std::min(longest, available_main.value);
        }
        inner_main = clamp_size(longest + pb_main, main_of(box.min, row), main_of(box.max, row), pb_main) - pb_main;
    }

    // Resolve the flexible lengths of every line: grow or shrink, freezing items that hit their min or max.
    for (const Line& l : lines) {
        float hypothetical_sum = line_gaps(l);
        for (std::size_t i = l.first; i < l.end; ++i) {
            hypothetical_sum += items[i].hypothetical + items[i].margins_main(row);
        }
        const bool growing = inner_main > hypothetical_sum;
        for (std::size_t i = l.first; i < l.end; ++i) {
            Item& it = items[i];
            it.target = it.hypothetical;
            float factor = growing ? it.grow : it.shrink;
            it.frozen =
                factor == 0 || (growing && it.base > it.hypothetical) || (!growing && it.base < it.hypothetical);
        }
        auto free_space = [&] {
            float used = line_gaps(l);
            for (std::size_t i = l.first; i < l.end; ++i) {
                used += (items[i].frozen ? items[i].target : items[i].base) + items[i].margins_main(row);
            }
            return inner_main - used;
        };
        const float initial_free = free_space();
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
            if (factor_sum < 1) {
                float limited = initial_free * factor_sum;
                if (std::abs(limited) < std::abs(remaining)) {
                    remaining = limited;
                }
            }
            float total_violation = 0;
            for (std::size_t i = l.first; i < l.end; ++i) {
                Item& it = items[i];
                if (it.frozen) {
                    continue;
                }
                float t = it.base;
                if (growing && factor_sum > 0) {
                    t = it.base + remaining * it.grow / factor_sum;
                } else if (!growing && scaled_shrink_sum > 0) {
                    t = it.base + remaining * (it.shrink * it.base) / scaled_shrink_sum;
                }
                float clamped = clamp_size(t, it.min_main, main_of(it.max, row), it.pb_main);
                it.violation = clamped - t;
                it.target = clamped;
                total_violation += it.violation;
            }
            for (std::size_t i = l.first; i < l.end; ++i) {
                Item& it = items[i];
                if (it.frozen) {
                    continue;
                }
                if (total_violation == 0 || (total_violation > 0 && it.violation > 0) ||
                    (total_violation < 0 && it.violation < 0)) {
                    it.frozen = true;
                }
            }
        }
    }

    // Cross sizes of the items (before stretching) and of the lines.
    const bool single_line = !wrap;
    for (Line& l : lines) {
        for (std::size_t i = l.first; i < l.end; ++i) {
            Item& it = items[i];
            OptF cross = cross_of(it.size, row);
            if (!cross && it.stretches(row) && single_line && known_inner_cross) {
                cross = *known_inner_cross - it.margins_cross(row);
            }
            if (!cross) {
                Size<OptF> k = make_size<OptF>(row, it.target, std::nullopt);
                Size<AvailableSpace> a =
                    make_size(row, AvailableSpace::definite(it.target), shrink(available_cross, it.margins_cross(row)));
                cross = cross_of(compute(it.node, k, a, inner_known, false), row);
            }
            it.cross = clamp_size(*cross, cross_of(it.min, row), cross_of(it.max, row), it.pb_cross);
            l.cross = std::max(l.cross, it.cross + it.margins_cross(row));
        }
    }
    float lines_cross = cross_gap * static_cast<float>(lines.size() - 1);
    for (const Line& l : lines) {
        lines_cross += l.cross;
    }
    float inner_cross =
        known_inner_cross
            ? *known_inner_cross
            : clamp_size(lines_cross + pb_cross, cross_of(box.min, row), cross_of(box.max, row), pb_cross) - pb_cross;
    if (single_line) {
        lines[0].cross = inner_cross;
    }

    Size<float> outer = make_size(row, inner_main + pb_main, inner_cross + pb_cross);
    if (!perform_layout) {
        return outer;
    }

    // Lines along the cross axis.
    {
        float free = inner_cross - lines_cross;
        if (!single_line && s.align_content == AlignContent::stretch && free > 0) {
            for (Line& l : lines) {
                l.cross += free / static_cast<float>(lines.size());
            }
            free = 0;
        }
        auto [offset, between] =
            single_line ? std::pair<float, float>{0, 0} : distribute(as_justify(s.align_content), free, lines.size());
        for (Line& l : lines) {
            l.offset = offset;
            offset += l.cross + cross_gap + between;
        }
    }

    for (const Line& l : lines) {
        // Main axis: auto margins take positive free space first, otherwise justify-content spreads it.
        float free = inner_main - line_gaps(l);
        int auto_margins = 0;
        for (std::size_t i = l.first; i < l.end; ++i) {
            free -= items[i].target + items[i].margins_main(row);
            auto_margins += items[i].auto_main_start(row) + items[i].auto_main_end(row);
        }
        float auto_margin = 0;
        float position = 0;
        float between = 0;
        if (auto_margins > 0 && free > 0) {
            auto_margin = free / static_cast<float>(auto_margins);
        } else {
            std::tie(position, between) = distribute(s.justify_content, free, l.end - l.first);
        }
        for (std::size_t i = l.first; i < l.end; ++i) {
            Item& it = items[i];
            position += it.auto_main_start(row) ? auto_margin : it.margin_main_start(row);
            it.main_position = position;
            position +=
                it.target + (it.auto_main_end(row) ? auto_margin : it.margin_main_end(row)) + main_gap + between;

            // Cross axis inside the line: stretch, auto margins, then align-self.
            if (it.stretches(row)) {
                it.cross = clamp_size(l.cross - it.margins_cross(row), cross_of(it.min, row), cross_of(it.max, row),
                                      it.pb_cross);
            }
            float cross_free = l.cross - it.cross - it.margins_cross(row);
            float cross_position = it.margin_cross_start(row);
            bool auto_start = it.auto_cross_start(row);
            bool auto_end = it.auto_cross_end(row);
            if (auto_start || auto_end) {
                float positive = std::max(0.0f, cross_free);
                if (auto_start && auto_end) {
                    cross_position += positive / 2;
                } else if (auto_start) {
                    cross_position += positive;
                }
            } else if (it.align == AlignItems::end) {
                cross_position += cross_free;
            } else if (it.align == AlignItems::center) {
                cross_position += cross_free / 2;
            }
            it.cross_position = l.offset + cross_position;
        }
    }

    const float content_x = box.border.left + box.padding.left;
    const float content_y = box.border.top + box.padding.top;
    for (Item& it : items) {
        float main_pos = reverse ? inner_main - it.main_position - it.target : it.main_position;
        float cross_pos =
            s.flex_wrap == FlexWrap::wrap_reverse ? inner_cross - it.cross_position - it.cross : it.cross_position;
        Size<float> size = make_size(row, it.target, it.cross);
        Size<float> laid =
            compute(it.node, {size.width, size.height},
                    {AvailableSpace::definite(size.width), AvailableSpace::definite(size.height)}, inner_known, true);
        Point<float> origin = row ? Point<float>{content_x + main_pos, content_y + cross_pos}
                                  : Point<float>{content_x + cross_pos, content_y + main_pos};
        nodes_[it.node].bounds = {origin, laid};
    }
    layout_absolute_children(n, outer, parent_size);
    return outer;
}

Size<float> LayoutEngine::compute_grid(std::uint32_t n, Size<OptF> known, Size<AvailableSpace> available,
                                       Size<OptF> parent_size, bool perform_layout) {
    const LayoutStyle& s = nodes_[n].style;
    const float rem = rem_size_;
    const Resolved box = resolve_box(s, parent_size, rem);
    const float pbw = box.pb_width();
    const float pbh = box.pb_height();
    Size<OptF> inner_known = {known.width ? OptF(std::max(0.0f, *known.width - pbw)) : std::nullopt,
                              known.height ? OptF(std::max(0.0f, *known.height - pbh)) : std::nullopt};
    const auto columns = static_cast<float>(s.grid_columns);
    const float column_gap = s.gap.width.resolve_or_zero(inner_known.width, rem);
    const float row_gap = s.gap.height.resolve_or_zero(inner_known.height, rem);

    std::vector<std::uint32_t> cells;
    for (std::uint32_t c : nodes_[n].children) {
        const LayoutStyle& cs = nodes_[c].style;
        if (cs.display == Display::none) {
            if (perform_layout) {
                hide_subtree(c);
            }
        } else if (cs.position != Position::absolute) {
            cells.push_back(c);
        }
    }

    // The inner width: given, else the room offered, else wide enough for the widest cell in every column.
    float inner_width = 0;
    if (inner_known.width) {
        inner_width = *inner_known.width;
    } else if (available.width.is_definite()) {
        inner_width = clamp_size(available.width.value, box.min.width, box.max.width, pbw) - pbw;
    } else {
        float widest = 0;
        for (std::uint32_t c : cells) {
            widest = std::max(
                widest, compute(c, {}, {available.width, AvailableSpace::max_content()}, inner_known, false).width);
        }
        inner_width =
            clamp_size(widest * columns + column_gap * (columns - 1) + pbw, box.min.width, box.max.width, pbw) - pbw;
    }
    const float column_width = std::max(0.0f, (inner_width - column_gap * (columns - 1)) / columns);
    Size<OptF> content_box = {inner_width, inner_known.height};

    struct Cell {
        std::uint32_t node;
        Edges<float> margin;
        float width;
        float height;
        bool stretch_height;
    };
    std::vector<Cell> laid;
    std::vector<float> row_heights;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const LayoutStyle& cs = nodes_[cells[i]].style;
        Resolved cb = resolve_box(cs, content_box, rem);
        Edges<float> m = {
            cs.margin.top.resolve_or_zero(inner_width, rem), cs.margin.right.resolve_or_zero(inner_width, rem),
            cs.margin.bottom.resolve_or_zero(inner_width, rem), cs.margin.left.resolve_or_zero(inner_width, rem)};
        OptF w = cs.size.width.resolve(column_width, rem);
        float width = clamp_size(w ? *w : column_width - m.left - m.right, cb.min.width, cb.max.width, cb.pb_width());
        OptF h = cs.size.height.resolve(inner_known.height, rem);
        if (!h) {
            h = compute(cells[i], {width, std::nullopt},
                        {AvailableSpace::definite(width), AvailableSpace::max_content()}, content_box, false)
                    .height;
        }
        float height = clamp_size(*h, cb.min.height, cb.max.height, cb.pb_height());
        std::size_t r = i / s.grid_columns;
        if (row_heights.size() <= r) {
            row_heights.push_back(0);
        }
        row_heights[r] = std::max(row_heights[r], height + m.top + m.bottom);
        laid.push_back({cells[i], m, width, height, !cs.size.height.resolve(inner_known.height, rem).has_value()});
    }
    float content_height = row_heights.empty() ? 0 : row_gap * static_cast<float>(row_heights.size() - 1);
    for (float h : row_heights) {
        content_height += h;
    }
    Size<float> outer = {
        inner_width + pbw,
        known.height ? *known.height : clamp_size(content_height + pbh, box.min.height, box.max.height, pbh)};
    if (!perform_layout) {
        return outer;
    }
    const float content_x = box.border.left + box.padding.left;
    float y = box.border.top + box.padding.top;
    for (std::size_t r = 0; r < row_heights.size(); ++r) {
        for (std::size_t col = 0; col < s.grid_columns; ++col) {
            std::size_t i = r * s.grid_columns + col;
            if (i >= laid.size()) {
                break;
            }
            Cell& cell = laid[i];
            if (cell.stretch_height) {
                cell.height = std::max(cell.height, row_heights[r] - cell.margin.top - cell.margin.bottom);
            }
            Size<float> size = compute(cell.node, {cell.width, cell.height},
                                       {AvailableSpace::definite(cell.width), AvailableSpace::definite(cell.height)},
                                       content_box, true);
            float x = content_x + static_cast<float>(col) * (column_width + column_gap) + cell.margin.left;
            nodes_[cell.node].bounds = {{x, y + cell.margin.top}, size};
        }
        y += row_heights[r] + row_gap;
    }
    layout_absolute_children(n, outer, parent_size);
    return outer;
}

void LayoutEngine::layout_absolute_children(std::uint32_t n, Size<float> size, Size<OptF> parent_size) {
    const LayoutStyle& s = nodes_[n].style;
    const float rem = rem_size_;
    const Resolved box = resolve_box(s, parent_size, rem);
    // The containing block is the padding box.
    const float pw = std::max(0.0f, size.width - box.border.left - box.border.right);
    const float ph = std::max(0.0f, size.height - box.border.top - box.border.bottom);
    const Size<OptF> block = {pw, ph};
    const bool row = is_row(s.flex_direction);
    for (std::uint32_t c : nodes_[n].children) {
        const LayoutStyle& cs = nodes_[c].style;
        if (cs.position != Position::absolute) {
            continue;
        }
        if (cs.display == Display::none) {
            hide_subtree(c);
            continue;
        }
        Resolved cb = resolve_box(cs, block, rem);
        OptF left = cs.inset.left.resolve(pw, rem);
        OptF right = cs.inset.right.resolve(pw, rem);
        OptF top = cs.inset.top.resolve(ph, rem);
        OptF bottom = cs.inset.bottom.resolve(ph, rem);
        Edges<float> m = {cs.margin.top.resolve_or_zero(pw, rem), cs.margin.right.resolve_or_zero(pw, rem),
                          cs.margin.bottom.resolve_or_zero(pw, rem), cs.margin.left.resolve_or_zero(pw, rem)};
        OptF w = cs.size.width.resolve(pw, rem);
        OptF h = cs.size.height.resolve(ph, rem);
        if (!w && left && right) {
            w = pw - *left - *right - m.left - m.right;
        }
        if (!h && top && bottom) {
            h = ph - *top - *bottom - m.top - m.bottom;
        }
        if (w) {
            w = clamp_size(*w, cb.min.width, cb.max.width, cb.pb_width());
        }
        if (h) {
            h = clamp_size(*h, cb.min.height, cb.max.height, cb.pb_height());
        }
        if (!w || !h) {
            Size<AvailableSpace> room = {
                AvailableSpace::definite(std::max(0.0f, pw - left.value_or(0) - right.value_or(0) - m.left - m.right)),
                AvailableSpace::definite(std::max(0.0f, ph - top.value_or(0) - bottom.value_or(0) - m.top - m.bottom))};
            if (w) {
                room.width = AvailableSpace::definite(*w);
            }
            if (h) {
                room.height = AvailableSpace::definite(*h);
            }
            Size<float> content = compute(c, {w, h}, room, block, false);
            w = w.value_or(content.width);
            h = h.value_or(content.height);
        }
        // Without insets on an axis the child sits where the container's alignment would put a lone item.
        auto static_offset = [&](bool horizontal, float extent, float outer) {
            float start = horizontal ? box.padding.left : box.padding.top;
            float room =
                extent - (horizontal ? box.padding.left + box.padding.right : box.padding.top + box.padding.bottom);
            float free = room - outer;
            bool is_main = horizontal == row;
            if (is_main) {
                switch (s.justify_content) {
                    case JustifyContent::end:
                        return start + free;
                    case JustifyContent::center:
                    case JustifyContent::space_around:
                    case JustifyContent::space_evenly:
                        return start + free / 2;
                    default:
                        return start;
                }
            }
            switch (effective_align(cs.align_self, s.align_items)) {
                case AlignItems::end:
                    return start + free;
                case AlignItems::center:
                    return start + free / 2;
                default:
                    return start;
            }
        };
        float x = left    ? *left + m.left
                  : right ? pw - *right - *w - m.right
                          : static_offset(true, pw, *w + m.left + m.right) + m.left;
        float y = top      ? *top + m.top
                  : bottom ? ph - *bottom - *h - m.bottom
                           : static_offset(false, ph, *h + m.top + m.bottom) + m.top;
        Size<float> laid =
            compute(c, {*w, *h}, {AvailableSpace::definite(*w), AvailableSpace::definite(*h)}, block, true);
        nodes_[c].bounds = {{box.border.left + x, box.border.top + y}, laid};
    }
}

}  // namespace ui
