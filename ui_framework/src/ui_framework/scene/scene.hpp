#pragma once
// The scene of one frame: primitives in paint order, each with the clip and opacity in force when it was
// inserted. Elements fill it during their paint phase; a ScenePainter draws it with QPainter, into the window's
// backing store or, on the test platform, into an image.

#include <QGlyphRun>
#include <QImage>
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "ui_framework/layout/geometry.hpp"
#include "ui_framework/scene/color.hpp"
#include "ui_framework/scene/path.hpp"

namespace ui {

struct GradientStop {
    Hsla color;
    float position = 0;  // 0..1 along the gradient line
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// A solid colour or a two-stop linear gradient. The angle follows CSS: 0 degrees runs bottom to top, 90 left to
// right, 180 top to bottom, 270 right to left.
struct Background {
    enum class Kind : unsigned char { solid, linear_gradient };
    Kind kind = Kind::solid;
    Hsla solid;
    float angle = 180;
    std::array<GradientStop, 2> stops{};

    friend bool operator==(const Background&, const Background&) = default;

    static Background color(Hsla c) { return {Kind::solid, c, 180, {}}; }
    static Background linear_gradient(float angle_degrees, GradientStop from, GradientStop to) {
        return {Kind::linear_gradient, {}, angle_degrees, {from, to}};
    }
    bool is_transparent() const {
        return kind == Kind::solid ? solid.a <= 0 : (stops[0].color.a <= 0 && stops[1].color.a <= 0);
    }
};

// What every primitive carries: the clip rectangle (window coordinates) and the opacity multiplied down the
// element tree.
struct PrimitiveBase {
    std::optional<Bounds> clip;
    float opacity = 1;
};

struct Quad : PrimitiveBase {
    Bounds bounds;
    Background background;
    Edges<float> border_widths;
    Hsla border_color;
    Corners<float> corner_radii;
};

// A blurred rounded rectangle. Offset and spread are already applied to `bounds`; `blur_radius` is the CSS blur
// radius (a Gaussian with a standard deviation of half of it).
struct Shadow : PrimitiveBase {
    Bounds bounds;
    Corners<float> corner_radii;
    float blur_radius = 0;
    Hsla color;
};

struct Underline : PrimitiveBase {
    Point<float> origin;  // top-left of the line
    float width = 0;
    float thickness = 1;
    Hsla color;
    bool wavy = false;
};

// Glyphs of one font in one colour; `origin` is the baseline start the glyph positions are relative to.
struct GlyphRunPrimitive : PrimitiveBase {
    Point<float> origin;
    // Shared with the shaped line that made it: a frame re-inserts every visible run, and copying a QGlyphRun is
    // far dearer than copying a reference.
    std::shared_ptr<const QGlyphRun> run;
    Hsla color;
};

struct PathPrimitive : PrimitiveBase {
    Path path;
    Hsla color;
};

// A single-colour image: the mask's alpha tinted with `color` (SVG icons).
struct MonochromeSprite : PrimitiveBase {
    Bounds bounds;
    QImage mask;
    Hsla color;
};

// An image in its own colours, drawn from `source` (image pixels) into `bounds`, clipped to the corner radii.
struct PolychromeSprite : PrimitiveBase {
    Bounds bounds;
    QImage image;
    Bounds source;
    Corners<float> corner_radii;
};

using Primitive =
    std::variant<Quad, Shadow, Underline, GlyphRunPrimitive, PathPrimitive, MonochromeSprite, PolychromeSprite>;

class Scene {
public:
    void clear() { primitives_.clear(); }
    void insert(Primitive primitive) { primitives_.push_back(std::move(primitive)); }
    // Puts `with` in place of the `count` primitives from `first` (a part of the frame painted again).
    void replace(std::size_t first, std::size_t count, std::vector<Primitive> with) {
        const auto at = primitives_.begin() + static_cast<std::ptrdiff_t>(first);
        if (with.size() == count) {  // as many as before (a blink): nothing after them moves
            std::move(with.begin(), with.end(), at);
            return;
        }
        primitives_.erase(at, at + static_cast<std::ptrdiff_t>(count));
        primitives_.insert(primitives_.begin() + static_cast<std::ptrdiff_t>(first),
                           std::make_move_iterator(with.begin()), std::make_move_iterator(with.end()));
    }
    std::vector<Primitive> take() { return std::exchange(primitives_, {}); }
    const std::vector<Primitive>& primitives() const { return primitives_; }
    std::size_t size() const { return primitives_.size(); }

private:
    std::vector<Primitive> primitives_;
};

}  // namespace ui
