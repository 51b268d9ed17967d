#pragma once
// Icons and pictures. `svg().path(p)` draws an SVG from the asset source as a single-colour mask tinted with the
// text colour (its own, else the inherited one), optionally scaled, moved and rotated about its centre.
// `img(source)` draws an image in its own colours, covering its bounds (cropped, never stretched).
// Decoded and rasterised results are cached.

#include <QImage>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/styled.hpp"

namespace ui {

struct SvgTransform {
    float scale = 1;
    Point<float> translate;
    float rotate_degrees = 0;
    friend bool operator==(const SvgTransform&, const SvgTransform&) = default;
};

class Svg : public Element, public Styled<Svg> {
public:
    Svg&& path(std::string asset_path) {
        path_ = std::move(asset_path);
        return std::move(*this);
    }
    Svg&& with_transformation(SvgTransform t) {
        transform_ = t;
        return std::move(*this);
    }
    StyleRefinement& style() { return style_; }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds, Window&, App&) override {}
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    std::string path_;
    SvgTransform transform_;
    StyleRefinement style_;
    Hsla color_;
};

inline Svg svg() { return Svg(); }

// An asset path or an already decoded image.
using ImageSource = std::variant<std::string, QImage>;

class Img : public Element, public Styled<Img> {
public:
    explicit Img(ImageSource source) : source_(std::move(source)) {}
    StyleRefinement& style() { return style_; }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds, Window&, App&) override {}
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    ImageSource source_;
    StyleRefinement style_;
    Style computed_;
};

inline Img img(ImageSource source) { return Img(std::move(source)); }

// The part of an image of `image_size` that covers a box of `box_size` (centred, aspect kept).
Bounds cover_source_rect(Size<float> image_size, Size<float> box_size);

// Rasterises SVG bytes into an alpha mask of `size` device pixels; a null image when the bytes are not SVG.
QImage rasterize_svg_mask(std::string_view bytes, Size<int> size, const SvgTransform& transform);

}  // namespace ui
