#pragma once
// Our flexbox layout engine. A tree of nodes is requested bottom-up (children before their parent), computed once
// for the available space, then read back as rectangles. The engine knows nothing of elements or painting: a leaf
// whose size depends on its content (text) supplies a measure function.
//
// Model: CSS flexbox with border-box sizing; lines, flexible lengths with freezing, automatic minimum sizes (the
// min-content size unless the item clips its overflow), auto margins, justify/align incl. the space-* modes,
// align-content for wrapped lines, reversed directions, absolutely positioned children against the padding box,
// and grids of N equal columns, baseline alignment in rows. Not modelled: order, aspect ratio.
//
// A box's first baseline is its measured leaf's own (a text's first line) or, for a container, its first in-flow
// child's, taken as if that child sat at the start of the container's content box: the wrappers that baseline
// alignment meets in practice (a padded label around its text) start their content there.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "ui_framework/layout/geometry.hpp"
#include "ui_framework/layout/layout_style.hpp"

namespace ui {

// How much room an axis offers: a definite amount, or the smallest / largest size the content can take.
struct AvailableSpace {
    enum class Kind : unsigned char { definite, min_content, max_content };
    Kind kind = Kind::max_content;
    float value = 0;

    friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
    static AvailableSpace definite(float v) { return {Kind::definite, v}; }
    static AvailableSpace min_content() { return {Kind::min_content, 0}; }
    static AvailableSpace max_content() { return {Kind::max_content, 0}; }
    bool is_definite() const { return kind == Kind::definite; }
};

// Measures a content leaf: `known` holds the dimensions already decided (content box), `available` the room for
// the others. Returns the content-box size.
using MeasureFunction = std::function<Size<float>(Size<std::optional<float>> known, Size<AvailableSpace> available)>;

// A measured leaf's first baseline: its distance from the top of the content box, read after the leaf was measured.
using BaselineFunction = std::function<float()>;

struct LayoutId {
    std::uint32_t index = 0;
    friend bool operator==(const LayoutId&, const LayoutId&) = default;
};

class LayoutEngine {
public:
    LayoutEngine();
    ~LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    // Forgets every node (once per frame).
    void clear();

    LayoutId request_layout(const LayoutStyle& style, std::span<const LayoutId> children = {});
    LayoutId request_measured_layout(const LayoutStyle& style, MeasureFunction measure, BaselineFunction baseline = {});

    // Lays out the tree under `root` in the given space. `rem_size` converts rem lengths.
    void compute_layout(LayoutId root, Size<AvailableSpace> available, float rem_size);

    // The node's border box relative to its parent's border box (the root: relative to the origin given to
    // compute_layout, i.e. at 0,0).
    Bounds relative_bounds(LayoutId id) const;
    // The node's border box relative to the root's origin.
    Bounds absolute_bounds(LayoutId id) const;

    std::size_t node_count() const;

private:
    struct Node;
    struct FlexPass;

    Size<float> compute(std::uint32_t node, Size<std::optional<float>> known, Size<AvailableSpace> available,
                        Size<std::optional<float>> parent_size, bool perform_layout);
    Size<float> compute_flex(std::uint32_t node, Size<std::optional<float>> known, Size<AvailableSpace> available,
                             Size<std::optional<float>> parent_size, bool perform_layout);
    Size<float> compute_grid(std::uint32_t node, Size<std::optional<float>> known, Size<AvailableSpace> available,
                             Size<std::optional<float>> parent_size, bool perform_layout);
    Size<float> compute_leaf(std::uint32_t node, Size<std::optional<float>> known, Size<AvailableSpace> available,
                             Size<std::optional<float>> parent_size);
    // The node's first baseline from the top of its border box; none when nothing inside it has one.
    std::optional<float> first_baseline(std::uint32_t node, Size<std::optional<float>> parent_size) const;
    void layout_absolute_children(std::uint32_t node, Size<float> size, Size<std::optional<float>> parent_size);
    void hide_subtree(std::uint32_t node);

    std::vector<Node> nodes_;
    float rem_size_ = 16;
};

}  // namespace ui
