/*
 * Turns a tree of nodes, kept in one flat vector and addressed by index, into rectangles. The
 * request functions append nodes, compute_layout starts at the root, and compute sends each node
 * to the leaf, grid or flex routine. The perform_layout flag splits the work: without it a call
 * only returns a size, which may come from the node's cache; with it the descendants are placed as
 * well. A node's position is written by whoever placed it, relative to the parent's border box, so
 * bounds mean something only after compute_layout has run.
 */
#include "ui_framework/layout/layout_engine.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "ui_framework/layout/layout_internals.hpp"

namespace ui {

using layout_internal::clamp_size;
using layout_internal::effective_align;
using layout_internal::is_row;
using layout_internal::kNoParent;
using layout_internal::OptF;
using layout_internal::resolve_box;
using layout_internal::Resolved;
using layout_internal::shrink;

namespace {

// Measurements remembered per node. Once a node holds this many, new ones replace old ones in
// turn.
constexpr std::size_t kCacheCapacity = 6;

}  // namespace

// Defined here and not in the header because the vector member needs the complete Node type to be
// built and destroyed.
LayoutEngine::LayoutEngine() = default;
LayoutEngine::~LayoutEngine() = default;

// Ids handed out earlier must not be used after this, since numbering starts again at 0.
void LayoutEngine::clear() { nodes_.clear(); }

std::size_t LayoutEngine::node_count() const { return nodes_.size(); }

// The new node's index is the vector's size before the push. The parent link is stored in each
// child here, because a child is created before its parent's index exists.
LayoutId LayoutEngine::request_layout(const LayoutStyle& style, std::span<const LayoutId> children) {
    auto index = static_cast<std::uint32_t>(nodes_.size());
    Node node;
    node.style = style;
    node.children.reserve(children.size());
    for (LayoutId child : children) {
        // Children with lower indices than their parent also mean that the tree has no cycle,
        // which the recursive walks depend on. The check disappears when NDEBUG is defined.
        assert(child.index < index && "children are requested before their parent");
        nodes_[child.index].parent = index;
        node.children.push_back(child.index);
    }
    nodes_.push_back(std::move(node));
    return {index};
}

// The node gets no children, and its measure function makes compute treat it as a leaf. An empty
// baseline function tests as false in first_baseline, so such a leaf has no baseline.
LayoutId LayoutEngine::request_measured_layout(const LayoutStyle& style, MeasureFunction measure,
                                               BaselineFunction baseline) {
    auto index = static_cast<std::uint32_t>(nodes_.size());
    Node node;
    node.style = style;
    node.measure = std::move(measure);
    node.baseline = std::move(baseline);
    nodes_.push_back(std::move(node));
    return {index};
}

// Follows the first in-flow child downwards until a node with a baseline function is found, adding
// the space above the content at each level. With a border of 1, padding of 8, a child margin of 2
// and a child baseline of 12, the result is 1 + 8 + 2 + 12 = 23.
std::optional<float> LayoutEngine::first_baseline(std::uint32_t n, Size<std::optional<float>> parent_size) const {
    const Node& node = nodes_[n];
    const Resolved box = resolve_box(node.style, parent_size, rem_size_);
    const float content_top = box.border.top + box.padding.top;
    if (node.baseline) {
        return content_top + node.baseline();
    }
    for (std::uint32_t c : node.children) {
        const LayoutStyle& cs = nodes_[c].style;
        if (cs.display == Display::none || cs.position == Position::absolute) {
            continue;
        }
        // The child's parent size is left empty, so its fractional paddings have no base to
        // resolve against here.
        std::optional<float> child = first_baseline(c, {std::nullopt, std::nullopt});
        // Only the first in-flow child counts: when it has no baseline, its later siblings are not
        // tried.
        if (!child) {
            return std::nullopt;
        }
        const float margin_top = cs.margin.top.resolve_or_zero(std::nullopt, rem_size_);
        return content_top + margin_top + *child;
    }
    return std::nullopt;
}

// The at() call throws std::out_of_range for an index beyond the stored nodes.
Bounds LayoutEngine::relative_bounds(LayoutId id) const { return nodes_.at(id.index).bounds; }

// Adds up the origins of all ancestors. A child at (5, 5) in a panel at (10, 20) under a root at
// (0, 0) ends up at (15, 25).
Bounds LayoutEngine::absolute_bounds(LayoutId id) const {
    Bounds b = nodes_.at(id.index).bounds;
    for (std::uint32_t p = nodes_[id.index].parent; p != kNoParent; p = nodes_[p].parent) {
        b.origin = b.origin + nodes_[p].bounds.origin;
    }
    return b;
}

void LayoutEngine::compute_layout(LayoutId root, Size<AvailableSpace> available, float rem_size) {
    rem_size_ = rem_size;
    // Cached sizes depend on the rem size and on descendants' styles, neither of which is part of
    // the cache key, so they are dropped before each run.
    for (Node& node : nodes_) {
        node.cache.clear();
        node.cache_next = 0;
    }
    // Only a definite amount can serve as the base for the root's fractional lengths; min-content
    // and max-content leave it empty.
    Size<OptF> avail_size = {available.width.is_definite() ? OptF(available.width.value) : std::nullopt,
                             available.height.is_definite() ? OptF(available.height.value) : std::nullopt};
    const LayoutStyle& s = nodes_.at(root.index).style;
    Resolved box = resolve_box(s, avail_size, rem_size_);
    Size<OptF> known = {s.size.width.resolve(avail_size.width, rem_size_),
                        s.size.height.resolve(avail_size.height, rem_size_)};
    // A known size is taken as final further down, so the limits have to be applied before the
    // call. A width of 50 with a minimum of 80 goes in as 80. A root without its own size stays
    // unknown and is sized by compute.
    if (known.width) {
        known.width = clamp_size(*known.width, box.min.width, box.max.width, box.pb_width());
    }
    if (known.height) {
        known.height = clamp_size(*known.height, box.min.height, box.max.height, box.pb_height());
    }
    Size<float> size = compute(root.index, known, available, avail_size, true);
    nodes_[root.index].bounds = {{0, 0}, size};
}

// Sizes one node. `known` holds border-box dimensions already decided by the caller, `available`
// the room for the others, and `parent_size` the base for fractional lengths. The order of the
// cases matters: a hidden node is empty whatever else it has, and a container without children is
// sized as a leaf even if it sets grid columns.
Size<float> LayoutEngine::compute(std::uint32_t n, Size<OptF> known, Size<AvailableSpace> available,
                                  Size<OptF> parent_size, bool perform_layout) {
    Node& node = nodes_[n];
    // A layout pass never answers from the cache, because returning early would leave the
    // descendants without bounds. A hit needs all three inputs to be equal, empty optionals
    // included.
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
            // The cache is full, so the oldest entry goes first: slot 0, then 1, up to the last
            // slot and back to 0.
            node.cache[node.cache_next] = entry;
            node.cache_next = (node.cache_next + 1) % kCacheCapacity;
        }
    }
    return result;
}

// Bounds survive from one compute_layout to the next, so a subtree that is now hidden must be
// reset or it would still report its former rectangles.
void LayoutEngine::hide_subtree(std::uint32_t n) {
    nodes_[n].bounds = {};
    for (std::uint32_t c : nodes_[n].children) {
        hide_subtree(c);
    }
}

// Works on border-box sizes outside and content-box sizes towards the measure function. With a
// known width of 100 and 20 of horizontal padding and border, the function sees 80; if it returns
// a height of 30 and the vertical extras are 10, the leaf is 40 high before limits.
Size<float> LayoutEngine::compute_leaf(std::uint32_t n, Size<OptF> known, Size<AvailableSpace> available,
                                       Size<OptF> parent_size) {
    const Node& node = nodes_[n];
    Resolved box = resolve_box(node.style, parent_size, rem_size_);
    float pbw = box.pb_width();
    float pbh = box.pb_height();
    // Nothing is left to find out, so the measure function is not called.
    if (known.width && known.height) {
        return {*known.width, *known.height};
    }
    Size<float> content{0, 0};
    if (node.measure) {
        Size<OptF> content_known = {known.width ? OptF(std::max(0.0f, *known.width - pbw)) : std::nullopt,
                                    known.height ? OptF(std::max(0.0f, *known.height - pbh)) : std::nullopt};
        // A decided dimension also replaces the room offered on that axis, so the two arguments
        // cannot disagree.
        Size<AvailableSpace> content_available = {
            content_known.width ? AvailableSpace::definite(*content_known.width) : shrink(available.width, pbw),
            content_known.height ? AvailableSpace::definite(*content_known.height) : shrink(available.height, pbh)};
        content = node.measure(content_known, content_available);
    }
    return {known.width ? *known.width : clamp_size(content.width + pbw, box.min.width, box.max.width, pbw),
            known.height ? *known.height : clamp_size(content.height + pbh, box.min.height, box.max.height, pbh)};
}

// Fills equal columns row by row in child order. A first loop measures the cells and finds the row
// heights, a second one places them. compute calls this only for a positive column count, so the
// divisions by it never meet zero.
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

    // Hidden and absolutely positioned children take up no cell, so the next child moves into that
    // place.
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
        // Limits cover the border box, so they are applied before padding and border come off. An
        // offer of 320 with 20 of extras gives 300 inside, used in full even if the cells need
        // less.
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
    // Gaps lie only between columns: 300 wide with 3 columns and a gap of 12 gives (300 - 24) / 3
    // = 92. Gaps wider than the grid leave columns of zero width.
    const float column_width = std::max(0.0f, (inner_width - column_gap * (columns - 1)) / columns);
    Size<OptF> content_box = {inner_width, inner_known.height};

    // Carries a cell's measurements to the placing loop, which has to wait until the tallest cell
    // of the row is known.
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
        // A fractional width refers to the column, not to the whole grid. Without a width the cell
        // fills its column less its margins: 92 with margins of 4 and 4 leaves 84.
        OptF w = cs.size.width.resolve(column_width, rem);
        float width = clamp_size(w ? *w : column_width - m.left - m.right, cb.min.width, cb.max.width, cb.pb_width());
        OptF h = cs.size.height.resolve(inner_known.height, rem);
        // The height is measured at the final width, since content such as wrapped text gets
        // taller as it gets narrower.
        if (!h) {
            h = compute(cells[i], {width, std::nullopt},
                        {AvailableSpace::definite(width), AvailableSpace::max_content()}, content_box, false)
                    .height;
        }
        float height = clamp_size(*h, cb.min.height, cb.max.height, cb.pb_height());
        // With 3 columns, cell 4 falls in row 1. As i grows by one, r is at most one past the last
        // row, so a single push is enough.
        std::size_t r = i / s.grid_columns;
        if (row_heights.size() <= r) {
            row_heights.push_back(0);
        }
        row_heights[r] = std::max(row_heights[r], height + m.top + m.bottom);
        laid.push_back({cells[i], m, width, height, !cs.size.height.resolve(inner_known.height, rem).has_value()});
    }
    // The empty case is split off because size() - 1 would wrap around for an unsigned zero.
    float content_height = row_heights.empty() ? 0 : row_gap * static_cast<float>(row_heights.size() - 1);
    for (float h : row_heights) {
        content_height += h;
    }
    Size<float> outer = {
        inner_width + pbw,
        known.height ? *known.height : clamp_size(content_height + pbh, box.min.height, box.max.height, pbh)};
    // Measuring stops here, before any bounds are written.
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
            // A cell without a height of its own grows to fill the row: in a row of 60, a cell of
            // 40 with margins of 5 and 5 becomes 50.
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
    // Comes last because insets are measured from the edges of the finished box.
    layout_absolute_children(n, outer, parent_size);
    return outer;
}

// Places each absolute child in three steps: take its size from the style or from opposite insets,
// measure whatever is still missing, then derive the position from an inset or from the
// container's alignment.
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
        // Two opposite insets fix the size only when the style gives none: a block of 200 with
        // insets of 10 and 20 and no margins gives 170. The clamp below lifts a negative result to
        // at least padding plus border.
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
        // The room offered is what the insets and margins leave over, with a missing inset counted
        // as zero. This pass only measures; the child's descendants are placed in the final call
        // below.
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
            // `outer` includes the margins. In an extent of 200 with padding of 10 on both sides,
            // an item of 80 leaves 100 free, so centring starts it at 10 + 50 = 60. A negative
            // value makes a centred or end-aligned item stick out at the start.
            float free = room - outer;
            bool is_main = horizontal == row;
            if (is_main) {
                switch (s.justify_content) {
                    case JustifyContent::end:
                        return start + free;
                    case JustifyContent::center:
                    // With a single item, equal space around it amounts to centring.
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
                // Stretch and baseline have no effect on a child placed this way; it starts at the
                // padding edge.
                default:
                    return start;
            }
        };
        // Left wins over right when both are set. From the right, a block of 200 with an inset of
        // 10, a width of 50 and no margin gives x = 140. The static offset locates the margin box,
        // hence the left margin added to it.
        float x = left    ? *left + m.left
                  : right ? pw - *right - *w - m.right
                          : static_offset(true, pw, *w + m.left + m.right) + m.left;
        float y = top      ? *top + m.top
                  : bottom ? ph - *bottom - *h - m.bottom
                           : static_offset(false, ph, *h + m.top + m.bottom) + m.top;
        Size<float> laid =
            compute(c, {*w, *h}, {AvailableSpace::definite(*w), AvailableSpace::definite(*h)}, block, true);
        // x and y count from the padding box, while bounds are relative to the border box, so the
        // border is added.
        nodes_[c].bounds = {{box.border.left + x, box.border.top + y}, laid};
    }
}

}  // namespace ui
