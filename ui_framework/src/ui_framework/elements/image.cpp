#include "ui_framework/elements/image.hpp"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <list>
#include <map>
#include <tuple>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

namespace {

// A small least-recently-used cache; UI thread only.
template <typename Key>
class ImageCache {
public:
    explicit ImageCache(std::size_t capacity) : capacity_(capacity) {}
    const QImage* find(const Key& key) {
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            return nullptr;
        }
        order_.splice(order_.begin(), order_, it->second.second);
        return &it->second.first;
    }
    const QImage& insert(const Key& key, QImage image) {
        if (entries_.size() >= capacity_) {
            entries_.erase(order_.back());
            order_.pop_back();
        }
        order_.push_front(key);
        return entries_.insert_or_assign(key, std::pair{std::move(image), order_.begin()}).first->second.first;
    }

private:
    std::size_t capacity_;
    std::list<Key> order_;
    std::map<Key, std::pair<QImage, typename std::list<Key>::iterator>> entries_;
};

using SvgKey = std::tuple<std::string, int, int, float, float, float, float>;
ImageCache<SvgKey>& svg_cache() {
    static ImageCache<SvgKey> cache(256);
    return cache;
}
ImageCache<std::string>& image_cache() {
    static ImageCache<std::string> cache(64);
    return cache;
}

std::optional<AssetBytes> load_asset(Window& window, const std::string& path) {
    AssetSource* assets = window.asset_source();
    if (!assets) {
        return std::nullopt;
    }
    auto loaded = assets->load(path);
    if (!loaded || !*loaded) {
        return std::nullopt;
    }
    return std::move(**loaded);
}

}  // namespace

QImage rasterize_svg_mask(std::string_view bytes, Size<int> size, const SvgTransform& t) {
    // Parsed right here, so the bytes need not be copied.
    QSvgRenderer renderer(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!renderer.isValid() || size.width <= 0 || size.height <= 0) {
        return {};
    }
    QImage image(size.width, size.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const float cx = static_cast<float>(size.width) / 2;
    const float cy = static_cast<float>(size.height) / 2;
    painter.translate(cx + t.translate.x, cy + t.translate.y);
    painter.rotate(t.rotate_degrees);
    painter.scale(t.scale, t.scale);
    painter.translate(-cx, -cy);
    renderer.render(&painter, QRectF(0, 0, size.width, size.height));
    return image;
}

Bounds cover_source_rect(Size<float> image, Size<float> box) {
    if (image.width <= 0 || image.height <= 0 || box.width <= 0 || box.height <= 0) {
        return {{0, 0}, image};
    }
    float scale = std::max(box.width / image.width, box.height / image.height);
    Size<float> visible = {box.width / scale, box.height / scale};
    return {{(image.width - visible.width) / 2, (image.height - visible.height) / 2}, visible};
}

LayoutId Svg::request_layout(Window& window, App&) {
    Style style;
    style.refine(style_);
    color_ = style_.text.color.value_or(window.text_style().color);
    return window.request_layout(style);
}

void Svg::paint(Bounds bounds, Window& window, App&) {
    if (path_.empty() || bounds.is_empty()) {
        return;
    }
    const float scale = window.scale_factor();
    Size<int> pixels = {static_cast<int>(std::ceil(bounds.size.width * scale)),
                        static_cast<int>(std::ceil(bounds.size.height * scale))};
    SvgKey key{path_,
               pixels.width,
               pixels.height,
               transform_.scale,
               transform_.translate.x * scale,
               transform_.translate.y * scale,
               transform_.rotate_degrees};
    const QImage* mask = svg_cache().find(key);
    if (!mask) {
        std::optional<AssetBytes> bytes = load_asset(window, path_);
        if (!bytes) {
            return;
        }
        SvgTransform device = transform_;
        device.translate = {transform_.translate.x * scale, transform_.translate.y * scale};
        mask = &svg_cache().insert(key, rasterize_svg_mask(bytes->bytes(), pixels, device));
    }
    if (mask->isNull()) {
        return;
    }
    MonochromeSprite sprite;
    sprite.bounds = bounds;
    sprite.mask = *mask;
    sprite.color = color_;
    window.paint(std::move(sprite));
}

LayoutId Img::request_layout(Window& window, App&) {
    computed_ = Style{};
    computed_.refine(style_);
    return window.request_layout(computed_);
}

void Img::paint(Bounds bounds, Window& window, App&) {
    QImage image;
    if (const auto* decoded = std::get_if<QImage>(&source_)) {
        image = *decoded;
    } else {
        const std::string& path = std::get<std::string>(source_);
        const QImage* cached = image_cache().find(path);
        if (!cached) {
            std::optional<AssetBytes> bytes = load_asset(window, path);
            if (!bytes) {
                return;
            }
            cached = &image_cache().insert(path, QImage::fromData(reinterpret_cast<const uchar*>(bytes->bytes().data()),
                                                                  static_cast<int>(bytes->size())));
        }
        image = *cached;
    }
    if (image.isNull()) {
        return;
    }
    window.with_opacity(computed_.opacity, [&] {
        paint_box(bounds, computed_, window);
        PolychromeSprite sprite;
        sprite.bounds = bounds;
        sprite.image = image;
        sprite.source =
            cover_source_rect({static_cast<float>(image.width()), static_cast<float>(image.height())}, bounds.size);
        sprite.corner_radii = computed_.corner_pixels(window.rem_size());
        window.paint(std::move(sprite));
    });
}

}  // namespace ui
