#pragma once
// Plain geometry values in logical pixels: points, sizes, rectangles, per-side and per-corner quantities.
// Everything here is a value type without behaviour beyond arithmetic, shared by layout, painting and input.

#include <algorithm>
#include <cmath>

namespace ui {

template <typename T>
struct Point {
    T x{};
    T y{};
    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

template <typename T>
struct Size {
    T width{};
    T height{};
    friend bool operator==(const Size&, const Size&) = default;
};

template <typename T>
struct Edges {
    T top{};
    T right{};
    T bottom{};
    T left{};
    friend bool operator==(const Edges&, const Edges&) = default;
    static Edges all(T v) { return {v, v, v, v}; }
};

template <typename T>
struct Corners {
    T top_left{};
    T top_right{};
    T bottom_right{};
    T bottom_left{};
    friend bool operator==(const Corners&, const Corners&) = default;
    static Corners all(T v) { return {v, v, v, v}; }
};

// An axis-aligned rectangle: origin is the top-left corner, y grows downwards.
struct Bounds {
    Point<float> origin;
    Size<float> size;

    friend bool operator==(const Bounds&, const Bounds&) = default;

    static Bounds from_corners(Point<float> top_left, Point<float> bottom_right) {
        return {top_left, {bottom_right.x - top_left.x, bottom_right.y - top_left.y}};
    }
    float left() const { return origin.x; }
    float top() const { return origin.y; }
    float right() const { return origin.x + size.width; }
    float bottom() const { return origin.y + size.height; }
    Point<float> center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
    bool is_empty() const { return !(size.width > 0) || !(size.height > 0); }

    // Half-open: the right and bottom edges are outside.
    bool contains(Point<float> p) const { return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom(); }

    // The overlap of two rectangles; an empty rectangle (zero size) when they do not overlap.
    Bounds intersect(const Bounds& o) const {
        float l = std::max(left(), o.left());
        float t = std::max(top(), o.top());
        float r = std::min(right(), o.right());
        float b = std::min(bottom(), o.bottom());
        return {{l, t}, {std::max(0.0f, r - l), std::max(0.0f, b - t)}};
    }
    // The smallest rectangle holding both.
    Bounds union_with(const Bounds& o) const {
        return from_corners({std::min(left(), o.left()), std::min(top(), o.top())},
                            {std::max(right(), o.right()), std::max(bottom(), o.bottom())});
    }
    Bounds offset(Point<float> by) const { return {origin + by, size}; }
    Bounds inset(const Edges<float>& e) const {
        return {{origin.x + e.left, origin.y + e.top},
                {std::max(0.0f, size.width - e.left - e.right), std::max(0.0f, size.height - e.top - e.bottom)}};
    }
    Bounds dilate(float by) const {
        return {{origin.x - by, origin.y - by}, {size.width + 2 * by, size.height + 2 * by}};
    }
};

}  // namespace ui
