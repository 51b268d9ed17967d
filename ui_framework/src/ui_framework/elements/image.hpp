#pragma once
// Icons and pictures. `svg().path(p)` draws an SVG from the asset source (or `.file(p)` from disk) as a
// single-colour mask tinted with the text colour (its own, else the inherited one), optionally scaled, moved and
// rotated about its centre. `img(source)` draws an image in its own colours, covering its bounds (cropped, never
// stretched), from an asset, a file, encoded bytes or a decoded image.
// Decoded and rasterised results are cached.

#include <QImage>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"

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
        from_file_ = false;
        return std::move(*this);
    }
    // An SVG file on disk instead of an asset.
    Svg&& file(std::string file_path) {
        path_ = std::move(file_path);
        from_file_ = true;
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
    bool from_file_ = false;
    SvgTransform transform_;
    StyleRefinement style_;
    Hsla color_;
};

inline Svg svg() { return Svg(); }

// A file on disk (an avatar cache, the user's own pictures).
struct ImageFile {
    std::string path;
};
// Encoded image bytes: PNG, JPEG, GIF, BMP, ICO, WebP (Qt's image-formats plugins) or SVG.
struct EncodedImage {
    std::shared_ptr<const std::string> bytes;
};
inline ImageFile image_file(std::string path) { return {std::move(path)}; }
inline EncodedImage encoded_image(std::string bytes) { return {std::make_shared<const std::string>(std::move(bytes))}; }

// An asset path, a file, encoded bytes or an already decoded image. Files and bytes are decoded once and cached
// (keyed by path or by content; SVG per drawn size).
using ImageSource = std::variant<std::string, QImage, ImageFile, EncodedImage>;

// Decodes image bytes; SVG is drawn at `svg_size` device pixels. A null image when the bytes are no image.
QImage decode_image(std::string_view bytes, Size<int> svg_size);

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
