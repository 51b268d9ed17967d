/*
 * Draws SVG icons as tinted masks and pictures in their own colours, keeping decoded results in
 * two caches shared by the whole process. Layout only resolves the style; paint multiplies the
 * bounds by the window's scale factor to get device pixels, looks up the cache, and on a miss
 * loads, decodes and inserts. A load that yields no bytes is not cached, so it is tried again at
 * the next paint.
 */
#include "ui_framework/elements/image.hpp"

#include <QFile>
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
    // The capacity must be at least 1, because a full cache evicts the back of the list before it
    // adds.
    explicit ImageCache(std::size_t capacity) : capacity_(capacity) {}
    const QImage* find(const Key& key) {
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            return nullptr;
        }
        // Moves the node to the front without invalidating the iterator stored in the entry.
        order_.splice(order_.begin(), order_, it->second.second);
        // The pointer stays good until this entry is evicted, since map nodes do not move when
        // others come and go.
        return &it->second.first;
    }
    // Expects a key that find has just missed, so that order_ holds one node per entry.
    const QImage& insert(const Key& key, QImage image) {
        if (entries_.size() >= capacity_) {
            // The map entry goes first, because its key is read from the list node that pop_back
            // destroys.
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

std::optional<AssetBytes> read_file(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    return AssetBytes::owned(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The svg tag must begin within the first 1024 bytes, which leaves room for an XML declaration or
// a comment before it. Shorter input is searched whole.
bool looks_like_svg(std::string_view bytes) {
    std::string_view head = bytes.substr(0, 1024);
    return head.find("<svg") != std::string_view::npos;
}

std::optional<AssetBytes> load_asset(Window& window, const std::string& path) {
    AssetSource* assets = window.asset_source();
    if (!assets) {
        return std::nullopt;
    }
    auto loaded = assets->load(path);
    // Both the result and the value inside it can be empty, and either case counts as no asset.
    if (!loaded || !*loaded) {
        return std::nullopt;
    }
    return std::move(**loaded);
}

}  // namespace

QImage decode_image(std::string_view bytes, Size<int> svg_size) {
    // Parsed right here, so the bytes need not be copied.
    const QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (looks_like_svg(bytes)) {
        QSvgRenderer renderer(data);
        if (!renderer.isValid()) {
            return {};
        }
        // The requested size counts only if both sides are positive; otherwise the SVG's own
        // default size is used.
        QSize size =
            svg_size.width > 0 && svg_size.height > 0 ? QSize(svg_size.width, svg_size.height) : renderer.defaultSize();
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, so it must be cleared before drawing with
        // transparency.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        renderer.render(&painter, QRectF(0, 0, size.width(), size.height()));
        return image;
    }
    return QImage::fromData(data);
}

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
    // Points go through these calls in reverse: the centre moves to the origin, then scaling,
    // rotation, and the move back plus the translation. At size 20x20 with scale 2 alone, the
    // corner (0, 0) lands at (-10, -10) while the centre (10, 10) stays put.
    painter.translate(cx + t.translate.x, cy + t.translate.y);
    painter.rotate(t.rotate_degrees);
    painter.scale(t.scale, t.scale);
    painter.translate(-cx, -cy);
    renderer.render(&painter, QRectF(0, 0, size.width, size.height));
    return image;
}

Bounds cover_source_rect(Size<float> image, Size<float> box) {
    // An empty image or box gets the whole image as source, which avoids dividing by zero below.
    if (image.width <= 0 || image.height <= 0 || box.width <= 0 || box.height <= 0) {
        return {{0, 0}, image};
    }
    // The larger ratio makes the image fill the box on both axes. A 200x100 image in a 50x50 box
    // has ratios 0.25 and 0.5, so scale is 0.5, the visible part is 100x100 and its origin is (50,
    // 0).
    float scale = std::max(box.width / image.width, box.height / image.height);
    Size<float> visible = {box.width / scale, box.height / scale};
    return {{(image.width - visible.width) / 2, (image.height - visible.height) / 2}, visible};
}

LayoutId Svg::request_layout(Window& window, App&) {
    Style style;
    style.refine(style_);
    // The inherited colour is read during layout and kept for paint.
    color_ = style_.text.color.value_or(window.text_style().color);
    return window.request_layout(style);
}

void Svg::paint(Bounds bounds, Window& window, App&) {
    if (path_.empty() || bounds.is_empty()) {
        return;
    }
    const float scale = window.scale_factor();
    // Rounds up so that a fraction still gets a pixel: 16.5 units at scale 1.5 are 24.75, hence 25
    // pixels.
    Size<int> pixels = {static_cast<int>(std::ceil(bounds.size.width * scale)),
                        static_cast<int>(std::ceil(bounds.size.height * scale))};
    // The translation is keyed in device pixels, as it is rasterised. The colour is left out
    // because it is applied to the sprite, so one mask serves all tints.
    SvgKey key{path_,
               pixels.width,
               pixels.height,
               transform_.scale,
               transform_.translate.x * scale,
               transform_.translate.y * scale,
               transform_.rotate_degrees};
    if (from_file_) {
        std::get<0>(key) = "file:" + path_;  // files and assets never share an entry
    }
    const QImage* mask = svg_cache().find(key);
    if (!mask) {
        std::optional<AssetBytes> bytes = from_file_ ? read_file(path_) : load_asset(window, path_);
        if (!bytes) {
            return;
        }
        SvgTransform device = transform_;
        device.translate = {transform_.translate.x * scale, transform_.translate.y * scale};
        mask = &svg_cache().insert(key, rasterize_svg_mask(bytes->bytes(), pixels, device));
    }
    // A null mask means the bytes did not parse as SVG. It stays cached, so later paints with this
    // key skip the load and the parse.
    if (mask->isNull()) {
        return;
    }
    MonochromeSprite sprite;
    sprite.bounds = bounds;
    // QImage shares its pixels between copies, so the sprite keeps the mask alive even if the
    // cache evicts it.
    sprite.mask = *mask;
    sprite.color = color_;
    window.paint(std::move(sprite));
}

LayoutId Img::request_layout(Window& window, App&) {
    // Starts from defaults, so only style_ shapes the result; paint reads its opacity and corners
    // later.
    computed_ = Style{};
    computed_.refine(style_);
    return window.request_layout(computed_);
}

void Img::paint(Bounds bounds, Window& window, App&) {
    const float scale = window.scale_factor();
    const Size<int> pixels = {static_cast<int>(std::ceil(bounds.size.width * scale)),
                              static_cast<int>(std::ceil(bounds.size.height * scale))};
    // Decodes once per key: the bytes come from `load` only on a cache miss.
    auto cached = [&](const std::string& key, const std::function<std::optional<AssetBytes>()>& load) -> QImage {
        if (const QImage* hit = image_cache().find(key)) {
            return *hit;
        }
        std::optional<AssetBytes> bytes = load();
        if (!bytes) {
            return {};
        }
        return image_cache().insert(key, decode_image(bytes->bytes(), pixels));
    };
    // SVG is drawn per size; other formats once. Files and assets say SVG by their name, bytes by their content.
    auto sized = [&](const std::string& key, bool svg) {
        // For example, "file:a.svg" drawn at 32x32 pixels is keyed as "file:a.svg@32x32".
        return svg ? key + "@" + std::to_string(pixels.width) + "x" + std::to_string(pixels.height) : key;
    };
    auto svg_name = [](const std::string& path) { return path.size() >= 4 && path.ends_with(".svg"); };
    QImage image;
    if (const auto* decoded = std::get_if<QImage>(&source_)) {
        image = *decoded;
    } else if (const auto* asset = std::get_if<std::string>(&source_)) {
        image = cached(sized("asset:" + *asset, svg_name(*asset)), [&] { return load_asset(window, *asset); });
    } else if (const auto* file = std::get_if<ImageFile>(&source_)) {
        image = cached(sized("file:" + file->path, svg_name(file->path)), [&] { return read_file(file->path); });
    } else if (const auto* encoded = std::get_if<EncodedImage>(&source_); encoded && encoded->bytes) {
        const std::string& bytes = *encoded->bytes;
        // Keyed by content hash and length, not by address, so separate sources with equal bytes
        // share an entry.
        std::string key =
            "bytes:" + std::to_string(std::hash<std::string_view>()(bytes)) + ":" + std::to_string(bytes.size());
        // Borrowing avoids a copy; source_ keeps the bytes alive while they are decoded here.
        image = cached(sized(key, looks_like_svg(bytes)), [&] { return AssetBytes::borrowed(bytes); });
    }
    // Without a picture nothing is painted, not even the box of the style.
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
