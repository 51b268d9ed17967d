// The glyph layer: coverage masks per glyph, composed per run and blended in the font's text gamma, with the last
// blended pixels of each run kept for a steady frame; fonts Qt draws well itself go to Qt.
#include <QGlyphRun>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "ui_framework/scene/scene_painter.hpp"

namespace ui {

namespace {

QGlyphRun single_glyph(const QRawFont& font, std::uint32_t glyph) {
    QGlyphRun single;
    single.setRawFont(font);
    single.setGlyphIndexes({glyph});
    single.setPositions({QPointF(0, 0)});
    return single;
}

// Whether the font's outlines are CFF or CFF2: a font with either keeps a version 0.5 maximum-profile table, six bytes
// (a TrueType font's is version 1.0). Asked of that table rather than of the outlines' own, which Qt would hand over
// as a copy of hundreds of kilobytes only to see whether it is there.
bool has_cff_outlines(const QRawFont& font) {
    const QByteArray maxp = font.fontTable("maxp");
    return maxp.size() >= 4 && maxp[0] == 0 && maxp[1] == 0 && maxp[2] == 0x50 && maxp[3] == 0;
}

// The gamma Qt blends a font's antialiased glyphs with onto opaque pixels (its font-smoothing gamma; 1 where it
// blends linearly). Measured rather than assumed: a large glyph drawn white onto opaque black reads back as
// coverage^(1/gamma), and onto transparent pixels as the coverage itself.
float measured_text_gamma(const QRawFont& font) {
    QRawFont large = font;
    large.setPixelSize(48);
    std::uint32_t glyph = 0;
    for (QChar c : QStringLiteral("Oo0")) {
        const QList<quint32> found = large.glyphIndexesForString(QString(c));
        if (!found.isEmpty() && found.front() != 0) {
            glyph = found.front();
            break;
        }
    }
    if (glyph == 0) {
        return 1;
    }
    auto draw = [&](const QColor& background) {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setPen(Qt::white);
        p.drawGlyphRun(QPointF(8, 52), single_glyph(large, glyph));
        return image;
    };
    const QImage on_black = draw(Qt::black);
    const QImage on_clear = draw(Qt::transparent);
    std::vector<double> estimates;
    for (int y = 0; y < on_black.height(); ++y) {
        const auto* blended = reinterpret_cast<const QRgb*>(on_black.constScanLine(y));
        const auto* plain = reinterpret_cast<const QRgb*>(on_clear.constScanLine(y));
        for (int x = 0; x < on_black.width(); ++x) {
            const double coverage = qAlpha(plain[x]) / 255.0;
            const double shown = qRed(blended[x]) / 255.0;
            if (coverage > 0.1 && coverage < 0.9 && shown > 0 && shown < 1) {
                estimates.push_back(std::log(coverage) / std::log(shown));
            }
        }
    }
    if (estimates.size() < 8) {
        return 1;
    }
    std::nth_element(estimates.begin(), estimates.begin() + static_cast<std::ptrdiff_t>(estimates.size() / 2),
                     estimates.end());
    const double median = estimates[estimates.size() / 2];
    return static_cast<float>(std::clamp(std::round(median * 20) / 20, 1.0, 3.0));  // steps of 0.05
}

// Qt's rounding product of an 8-bit channel and an 8-bit factor.
inline unsigned byte_mul(unsigned v, unsigned a) {
    const unsigned t = v * a;
    return (t + (t >> 8) + 0x80) >> 8;
}

// Premultiplied `src` over `dst` at `coverage`, channel by channel.
inline QRgb blend_linear(QRgb dst, QRgb src, unsigned coverage) {
    if (src == 0) {
        return dst;
    }
    if (coverage == 255 && qAlpha(src) == 255) {
        return src;
    }
    const unsigned sa = byte_mul(qAlpha(src), coverage);
    const unsigned keep = 255 - sa;
    return qRgba(static_cast<int>(byte_mul(qRed(src), coverage) + byte_mul(qRed(dst), keep)),
                 static_cast<int>(byte_mul(qGreen(src), coverage) + byte_mul(qGreen(dst), keep)),
                 static_cast<int>(byte_mul(qBlue(src), coverage) + byte_mul(qBlue(dst), keep)),
                 static_cast<int>(sa + byte_mul(qAlpha(dst), keep)));
}

}  // namespace

ScenePainter::TextBlend::TextBlend(float g) : gamma(g) {
    for (int v = 0; v < 256; ++v) {
        to_linear[static_cast<std::size_t>(v)] =
            static_cast<std::uint16_t>(std::lround(65535.0 * std::pow(v / 255.0, static_cast<double>(gamma))));
    }
    for (std::size_t i = 0; i < from_linear.size(); ++i) {
        const double linear = static_cast<double>(i) / static_cast<double>(from_linear.size() - 1);
        from_linear[i] = static_cast<std::uint8_t>(std::lround(255.0 * std::pow(linear, 1.0 / gamma)));
    }
}

// What Qt's raster engine does with a pixel of antialiased text: a full or empty coverage, a translucent
// destination or linear blending take the plain blend; otherwise the colour and the opaque destination are mixed by
// coverage in linear light and brought back, a translucent colour first laid over the destination in full.
QRgb ScenePainter::TextBlend::blend(QRgb dst, QRgb src, unsigned coverage) const {
    if (coverage == 0) {
        return dst;
    }
    if (coverage == 255 || gamma == 1.0f || qAlpha(dst) != 255) {
        return blend_linear(dst, src, coverage);
    }
    const QRgb colour = qAlpha(src) == 255 ? src : blend_linear(dst, src, 255);
    const unsigned keep = 255 - coverage;
    auto channel = [&](int s, int d) {
        const unsigned mixed =
            (to_linear[static_cast<std::size_t>(s)] * coverage + to_linear[static_cast<std::size_t>(d)] * keep + 127) /
            255;
        return static_cast<int>(from_linear[(mixed + 8) >> 4]);
    };
    return qRgba(channel(qRed(colour), qRed(dst)), channel(qGreen(colour), qGreen(dst)),
                 channel(qBlue(colour), qBlue(dst)), 255);
}

void ScenePainter::TextBlend::blend_row(const QRgb* under, const std::uint8_t* cover, QRgb* out, int count, QRgb src,
                                        BlendMemo& memo) const {
    if (memo.blend != this || memo.src != src) {
        memo.blend = this;
        memo.src = src;
        memo.forget();
    }
    auto pixel = [&](int i) {
        const unsigned coverage = cover[i];
        const QRgb dst = under[i];
        if (coverage == 0) {
            return dst;
        }
        if (dst != memo.dst) {
            memo.dst = dst;
            memo.forget();
        }
        if (memo.stamp[coverage] != memo.generation) {
            memo.value[coverage] = blend(dst, src, coverage);
            memo.stamp[coverage] = memo.generation;
        }
        return memo.value[coverage];
    };
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        // Most of a run's box is bare: eight uncovered pixels are copied at once.
        std::uint64_t eight;
        std::memcpy(&eight, cover + i, sizeof eight);
        if (eight == 0) {
            std::memcpy(out + i, under + i, 8 * sizeof(QRgb));
            continue;
        }
        for (int k = i; k < i + 8; ++k) {
            out[k] = pixel(k);
        }
    }
    for (; i < count; ++i) {
        out[i] = pixel(i);
    }
}

std::size_t ScenePainter::GlyphKeyHash::operator()(const GlyphKey& key) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(qHash(key.font));
    mix(key.glyph);
    mix(static_cast<std::uint32_t>(key.scale_x));
    mix(static_cast<std::uint32_t>(key.scale_y));
    mix(key.offset_x | (key.offset_y << 8) | (key.antialiased ? 1u << 16 : 0u));
    return static_cast<std::size_t>(h);
}

const ScenePainter::GlyphEntry& ScenePainter::glyph_mask(const GlyphKey& key) {
    if (auto it = glyphs_.find(key); it != glyphs_.end()) {
        glyph_lru_.splice(glyph_lru_.begin(), glyph_lru_, it->second.lru);
        return it->second;
    }
    const double sx = key.scale_x / 64.0;
    const double sy = key.scale_y / 64.0;
    const double fx = static_cast<double>(key.offset_x) / kGlyphSubpixelSteps;
    const double fy = static_cast<double>(key.offset_y) / kGlyphSubpixelSteps;
    // Device-space box of the glyph at the snapped pen position, with a pixel to spare for antialiasing.
    QRectF box = key.font.boundingRect(key.glyph);
    int left = static_cast<int>(std::floor(box.left() * sx + fx)) - 1;
    int top = static_cast<int>(std::floor(box.top() * sy + fy)) - 1;
    int right = static_cast<int>(std::ceil(box.right() * sx + fx)) + 1;
    int bottom = static_cast<int>(std::ceil(box.bottom() * sy + fy)) + 1;

    GlyphEntry entry;
    if (!box.isEmpty() && right > left && bottom > top) {
        // Drawn by Qt itself so the coverage is exactly what a direct draw would give at this position. Onto
        // transparent pixels Qt blends linearly, so the alpha read back is the plain coverage; the blend in
        // paint_glyphs then treats it the way Qt treats its own cached coverage.
        QImage image(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, key.antialiased);
            p.setRenderHint(QPainter::TextAntialiasing, key.antialiased);
            p.setPen(Qt::black);
            p.translate(fx - left, fy - top);
            p.scale(sx, sy);
            p.drawGlyphRun(QPointF(0, 0), single_glyph(key.font, key.glyph));
        }
        const int width = image.width();
        entry.mask = QImage(width, image.height(), QImage::Format_Alpha8);
        for (int row = 0; row < image.height(); ++row) {
            const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(row));
            std::uint8_t* dst = entry.mask.scanLine(row);
            for (int col = 0; col < width; ++col) {
                dst[col] = static_cast<std::uint8_t>(qAlpha(src[col]));
            }
        }
        entry.offset = QPoint(left, top);
    }
    if (glyphs_.size() >= kGlyphCacheCapacity && !glyph_lru_.empty()) {
        glyphs_.erase(glyph_lru_.back());
        glyph_lru_.pop_back();
    }
    glyph_lru_.push_front(key);
    entry.lru = glyph_lru_.begin();
    return glyphs_.emplace(key, std::move(entry)).first->second;
}

std::shared_ptr<const ScenePainter::TextBlend> ScenePainter::cached_blend_of(const QRawFont& font) {
    for (const FontKind& kind : font_kinds_) {
        if (kind.font == font) {
            return kind.blend;
        }
    }
    if (font_kinds_.size() >= 64) {
        font_kinds_.clear();
    }
    FontKind kind{font, nullptr};
    if (has_cff_outlines(font)) {
        const float gamma = measured_text_gamma(font);
        for (const FontKind& other : font_kinds_) {
            if (other.blend && other.blend->gamma == gamma) {
                kind.blend = other.blend;
                break;
            }
        }
        if (!kind.blend) {
            kind.blend = std::make_shared<const TextBlend>(gamma);
        }
    }
    font_kinds_.push_back(kind);
    return kind.blend;
}

std::size_t ScenePainter::RunKeyHash::operator()(const RunKey& key) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(reinterpret_cast<std::uintptr_t>(key.run));
    mix(std::bit_cast<std::uint32_t>(key.origin_x));
    mix(std::bit_cast<std::uint32_t>(key.origin_y));
    for (const double v : key.transform) {
        mix(std::bit_cast<std::uint64_t>(v));
    }
    mix(key.antialiased ? 1 : 0);
    return static_cast<std::size_t>(h);
}

void ScenePainter::evict_runs(std::size_t bytes, const RunKey* keep) {
    while (!run_lru_.empty() && run_bytes_ + bytes > kRunCacheBytes && !(keep && run_lru_.back() == *keep)) {
        const auto evicted = runs_.find(run_lru_.back());
        run_bytes_ -= evicted->second.bytes;
        runs_.erase(evicted);
        run_lru_.pop_back();
    }
}

void ScenePainter::paint_glyphs(const GlyphRunPrimitive& primitive, QPainter& painter) {
    if (!primitive.run || primitive.run->isEmpty()) {
        return;
    }
    const QGlyphRun& run = *primitive.run;
    const bool decorated = run.overline() || run.underline() || run.strikeOut();
    const std::size_t count = std::min(run.glyphIndexes().size(), run.positions().size());
    // Cached masks are blended into the pixels already there, so the target must be an image we can read.
    const QPaintDevice* device = painter.device();
    const QImage* target =
        device && device->devType() == QInternal::Image ? static_cast<const QImage*>(device) : nullptr;
    const bool readable =
        target && (target->format() == QImage::Format_ARGB32_Premultiplied || target->format() == QImage::Format_RGB32);
    // From the scene's coordinates to the target's pixels: the combined transform already holds the device pixel
    // ratio of a high-density target (a backing store at 1.5 or 2), which Qt applies beneath the world transform.
    const qreal ratio = target ? target->devicePixelRatio() : 1;
    const QTransform transform = painter.combinedTransform();
    const bool antialiased = painter.testRenderHint(QPainter::TextAntialiasing);
    // A run longer than the cache could evict its own masks while being composed.
    const bool cacheable = !decorated && count <= kGlyphCacheCapacity / 2 && readable &&
                           transform.type() <= QTransform::TxScale && transform.m11() > 0 && transform.m22() > 0;
    const RunKey run_key{primitive.run.get(),
                         primitive.origin.x,
                         primitive.origin.y,
                         {transform.m11(), transform.m22(), transform.dx(), transform.dy()},
                         antialiased};
    auto found = cacheable ? runs_.find(run_key) : runs_.end();
    const bool first_draw = found == runs_.end();
    if (first_draw) {
        const QRawFont font = run.rawFont();
        std::shared_ptr<const TextBlend> blend = cacheable && font.isValid() ? cached_blend_of(font) : nullptr;
        if (!blend) {
            // Fonts Qt caches well itself, and targets and shapes the cache does not model: Qt draws them directly.
            painter.setPen(to_qcolor(primitive.color));
            painter.drawGlyphRun(QPointF(primitive.origin.x, primitive.origin.y), run);
            painter.setPen(Qt::NoPen);
            return;
        }
        RunEntry entry;
        entry.run = primitive.run;
        entry.blend = std::move(blend);
        compose_run(primitive, transform, font, antialiased, entry);
        entry.bytes = sizeof(RunEntry) + entry.coverage.size();
        evict_runs(entry.bytes);
        run_lru_.push_front(run_key);
        entry.lru = run_lru_.begin();
        run_bytes_ += entry.bytes;
        found = runs_.emplace(run_key, std::move(entry)).first;
    } else {
        run_lru_.splice(run_lru_.begin(), run_lru_, found->second.lru);
    }
    RunEntry& entry = found->second;
    const QRect area = entry.extent & target->rect();
    if (entry.coverage.empty() || area.isEmpty()) {
        return;
    }

    // The colour as Qt's pen would have it: premultiplied, the painter's opacity folded in.
    QColor colour = to_qcolor(primitive.color);
    colour.setAlphaF(colour.alphaF() * static_cast<float>(painter.opacity()));
    const QRgb src = qPremultiply(colour.rgba());
    const int area_width = area.width();
    const uchar* under_bits = target->constBits();
    const auto under_stride = static_cast<std::size_t>(target->bytesPerLine());
    const auto row_bytes = static_cast<std::size_t>(area_width) * sizeof(QRgb);
    auto under_row = [&](int row) {
        return reinterpret_cast<const QRgb*>(under_bits + static_cast<std::size_t>(area.top() + row) * under_stride) +
               area.left();
    };
    // The last draw's pixels serve when the same colour goes over the same pixels.
    bool same = entry.area == area && entry.src == src && !entry.blended.isNull();
    for (int row = 0; same && row < area.height(); ++row) {
        same = std::memcmp(under_row(row), entry.under.data() + static_cast<std::size_t>(row) * area_width,
                           row_bytes) == 0;
    }
    if (!same && first_draw) {
        // A run drawn once may never come back (text that changes every frame): its pixels are kept from its
        // second draw on.
        if (blended_.width() < area.width() || blended_.height() < area.height()) {
            blended_ = QImage(std::max(blended_.width(), area.width()), std::max(blended_.height(), area.height()),
                              QImage::Format_ARGB32_Premultiplied);
        }
        blend_run(entry, area, under_row, src, blended_);
        draw_blended(painter, area, ratio, blended_);
        return;
    }
    if (!same) {
        const auto pixels = static_cast<std::size_t>(area_width) * static_cast<std::size_t>(area.height());
        if (entry.area.size() != area.size() || entry.blended.isNull()) {
            const std::size_t bytes = sizeof(RunEntry) + entry.coverage.size() + 2 * pixels * sizeof(QRgb);
            run_bytes_ -= entry.bytes;
            entry.bytes = 0;
            // Other entries may leave to make room, never this one (a run larger than the cache still draws).
            evict_runs(bytes, &run_key);
            entry.bytes = bytes;
            run_bytes_ += bytes;
            entry.blended = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
            entry.under.resize(pixels);
        }
        entry.area = area;
        entry.src = src;
        for (int row = 0; row < area.height(); ++row) {
            std::memcpy(entry.under.data() + static_cast<std::size_t>(row) * area_width, under_row(row), row_bytes);
        }
        blend_run(entry, area, under_row, src, entry.blended);
    }
    draw_blended(painter, area, ratio, entry.blended);
}

template <typename UnderRow>
void ScenePainter::blend_run(const RunEntry& entry, const QRect& area, const UnderRow& under_row, QRgb src,
                             QImage& out_image) {
    const int width = entry.extent.width();
    uchar* out_bits = out_image.bits();
    const auto out_stride = static_cast<std::size_t>(out_image.bytesPerLine());
    for (int row = 0; row < area.height(); ++row) {
        const std::size_t cover_row = static_cast<std::size_t>(area.top() + row - entry.extent.top());
        const std::uint8_t* cover = entry.coverage.data() + cover_row * width + (area.left() - entry.extent.left());
        auto* out = reinterpret_cast<QRgb*>(out_bits + static_cast<std::size_t>(row) * out_stride);
        entry.blend->blend_row(under_row(row), cover, out, area.width(), src, blend_memo_);
    }
}

void ScenePainter::draw_blended(QPainter& painter, const QRect& area, qreal ratio, QImage& blended) {
    // The result replaces those device pixels as they are (clipping still applies); pixels without coverage are
    // written back unchanged. Without a window or viewport the painter's state is put back by hand: saving all of
    // it per run costs more.
    blended.setDevicePixelRatio(ratio);
    const QPointF at(area.left() / ratio, area.top() / ratio);
    const QRectF part(0, 0, area.width(), area.height());
    if (painter.viewTransformEnabled()) {
        painter.save();
        painter.resetTransform();
        painter.setOpacity(1);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(at, blended, part);
        painter.restore();
        return;
    }
    const QTransform before = painter.worldTransform();
    const qreal opacity = painter.opacity();
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.resetTransform();
    painter.setOpacity(1);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(at, blended, part);
    painter.setCompositionMode(mode);
    painter.setOpacity(opacity);
    painter.setWorldTransform(before);
}

void ScenePainter::compose_run(const GlyphRunPrimitive& primitive, const QTransform& transform, const QRawFont& font,
                               bool antialiased, RunEntry& entry) {
    const QGlyphRun& run = *primitive.run;
    const QList<quint32> indexes = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    const std::size_t count = std::min(indexes.size(), positions.size());
    GlyphKey key;
    key.font = font;
    key.scale_x = static_cast<std::int32_t>(std::lround(transform.m11() * 64));
    key.scale_y = static_cast<std::int32_t>(std::lround(transform.m22() * 64));
    key.antialiased = antialiased;

    struct Placed {
        const QImage* mask;
        QPoint at;
    };
    std::vector<Placed> placed;
    placed.reserve(count);
    QRect extent;
    constexpr int steps = kGlyphSubpixelSteps;
    for (std::size_t i = 0; i < count; ++i) {
        QPointF pen = transform.map(QPointF(primitive.origin.x, primitive.origin.y) + positions[i]);
        double x = std::floor(pen.x() * steps + 0.5);
        double y = std::floor(pen.y() * steps + 0.5);
        int ix = static_cast<int>(std::floor(x / steps));
        int iy = static_cast<int>(std::floor(y / steps));
        key.glyph = indexes[i];
        key.offset_x = static_cast<std::uint8_t>(static_cast<int>(x) - ix * steps);
        key.offset_y = static_cast<std::uint8_t>(static_cast<int>(y) - iy * steps);
        const GlyphEntry& glyph = glyph_mask(key);
        if (glyph.mask.isNull()) {
            continue;
        }
        // Entries stay put: the map is node-based and a run this short cannot evict what it placed.
        Placed p{&glyph.mask, QPoint(ix, iy) + glyph.offset};
        placed.push_back(p);
        extent |= QRect(p.at, glyph.mask.size());
    }
    entry.extent = extent;
    if (placed.empty()) {
        return;
    }
    // Union the coverage of the run (source-over on alpha); it is blended with the run's colour when drawn.
    const int width = extent.width();
    const int height = extent.height();
    entry.coverage.assign(static_cast<std::size_t>(width) * height, 0);
    for (const Placed& p : placed) {
        const QImage& mask = *p.mask;
        const int ox = p.at.x() - extent.left();
        const int oy = p.at.y() - extent.top();
        const int mask_width = mask.width();
        const int mask_height = mask.height();
        const std::uint8_t* mask_bits = mask.constBits();
        const auto mask_stride = static_cast<std::size_t>(mask.bytesPerLine());
        for (int row = 0; row < mask_height; ++row) {
            const std::uint8_t* src = mask_bits + static_cast<std::size_t>(row) * mask_stride;
            std::uint8_t* dst = entry.coverage.data() + static_cast<std::size_t>(oy + row) * width + ox;
            for (int col = 0; col < mask_width; ++col) {
                unsigned a = dst[col];
                unsigned b = src[col];
                if (b != 0) {
                    // Glyphs seldom overlap: onto nothing the union is the mask itself.
                    dst[col] =
                        a == 0 ? static_cast<std::uint8_t>(b) : static_cast<std::uint8_t>(a + b - (a * b + 127) / 255);
                }
            }
        }
    }
}

}  // namespace ui
