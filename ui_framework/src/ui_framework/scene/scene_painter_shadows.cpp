// The shadow layer: a rounded shape's coverage blurred with three box passes, tinted and kept per shape.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ui_framework/scene/scene_painter.hpp"

namespace ui {

namespace {

// Box sizes of three passes that together approximate a Gaussian (the usual construction from the sigma).
std::array<int, 3> box_sizes(float sigma) {
    // Sizes are odd so that each box has a centre sample. For sigma 2 the ideal is about 4.12, so
    // lower is 3 and upper 5; m_ideal is 1.5, which rounds to 2 and gives boxes of 3, 3 and 5.
    constexpr int n = 3;
    float ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    int upper = lower + 2;
    float m_ideal = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0f * lower - 4);
    int m = static_cast<int>(std::lround(m_ideal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < n; ++i) {
        sizes[i] = i < m ? lower : upper;
    }
    return sizes;
}

// One box pass along a line of `count` samples `step` apart; outside the line counts as zero.
void box_pass(std::uint8_t* line, int count, int step, int radius, std::vector<int>& scratch) {
    if (radius <= 0) {
        return;
    }
    // The line is overwritten while later windows still need its old values, so they are read from
    // a copy. The caller's vector is reused between lines.
    scratch.assign(count, 0);
    for (int i = 0; i < count; ++i) {
        scratch[i] = line[i * step];
    }
    const int window = 2 * radius + 1;
    int sum = 0;
    // The first window is centred on sample 0, so only its right half lies on the line.
    for (int i = 0; i <= std::min(radius, count - 1); ++i) {
        sum += scratch[i];
    }
    for (int i = 0; i < count; ++i) {
        // Adding half the window rounds to nearest: with a window of 5, a sum of 13 gives 3 and 12
        // gives 2. The divisor stays the full window at the ends, so coverage fades there.
        line[i * step] = static_cast<std::uint8_t>((sum + window / 2) / window);
        int enter = i + radius + 1;
        int leave = i - radius;
        if (enter < count) {
            sum += scratch[enter];
        }
        if (leave >= 0) {
            sum -= scratch[leave];
        }
    }
}

// Rounds to eighths, so nearly equal shapes share a shadow: 10 and 10.05 both become 80.
std::int32_t quantize(float v) { return static_cast<std::int32_t>(std::lround(v * 8)); }

}  // namespace

// Blurs in place, one byte per pixel, with `stride` bytes between rows. Blurring rows and then
// columns gives the two-dimensional box at a cost that does not grow with the radius.
void gaussian_blur_alpha(std::uint8_t* pixels, int width, int height, int stride, float sigma) {
    if (sigma <= 0 || width <= 0 || height <= 0) {
        return;
    }
    std::vector<int> scratch;
    for (int size : box_sizes(sigma)) {
        int radius = (size - 1) / 2;
        for (int y = 0; y < height; ++y) {
            box_pass(pixels + y * stride, width, 1, radius, scratch);
        }
        for (int x = 0; x < width; ++x) {
            box_pass(pixels + x, height, stride, radius, scratch);
        }
    }
}

std::size_t ScenePainter::ShadowKeyHash::operator()(const ShadowKey& key) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (std::int32_t v : key.quantized) {
        mix(static_cast<std::uint32_t>(v));
    }
    mix(key.color);
    return static_cast<std::size_t>(h);
}

void ScenePainter::paint_shadow(const Shadow& s, QPainter& painter, float scale) {
    if (s.bounds.is_empty() || s.color.is_transparent()) {
        return;
    }
    if (s.blur_radius <= 0) {
        painter.fillPath(rounded_rect_path(s.bounds, s.corner_radii), to_qcolor(s.color));
        return;
    }
    ShadowKey key;
    // The position is left out, so a moved shape reuses its image. The scale is in because the
    // image is made at device resolution.
    key.quantized = {quantize(s.bounds.size.width),
                     quantize(s.bounds.size.height),
                     quantize(s.corner_radii.top_left),
                     quantize(s.corner_radii.top_right),
                     quantize(s.corner_radii.bottom_right),
                     quantize(s.corner_radii.bottom_left),
                     quantize(s.blur_radius),
                     quantize(scale)};
    key.color = s.color.to_rgba().to_u32();
    auto found = shadows_.find(key);
    if (found == shadows_.end()) {
        const float sigma = s.blur_radius / 2;
        // A blur radius of 8 gives sigma 4 and margin 13, so a 100 by 40 box at scale 2 needs an
        // image of 252 by 132.
        const float margin = std::ceil(3 * sigma) + 1;
        const int width = static_cast<int>(std::ceil((s.bounds.size.width + 2 * margin) * scale));
        const int height = static_cast<int>(std::ceil((s.bounds.size.height + 2 * margin) * scale));
        QImage coverage(width, height, QImage::Format_Alpha8);
        coverage.fill(0);
        {
            QPainter p(&coverage);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.scale(scale, scale);
            p.fillPath(rounded_rect_path({{margin, margin}, s.bounds.size}, s.corner_radii), Qt::black);
        }
        // Rows of a QImage are padded, so the stride can exceed the width. Sigma is scaled because
        // the blur works in device pixels.
        gaussian_blur_alpha(coverage.bits(), width, height, static_cast<int>(coverage.bytesPerLine()), sigma * scale);
        QImage tinted(width, height, QImage::Format_ARGB32_Premultiplied);
        tinted.fill(to_qcolor(s.color));
        {
            QPainter p(&tinted);
            // Multiplies the flat colour by the coverage's alpha: a half-opaque colour at half
            // coverage ends up a quarter opaque.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, coverage);
        }
        if (shadows_.size() >= kShadowCacheCapacity) {
            // The list's last key finds the entry to erase, so it is popped only afterwards.
            shadows_.erase(lru_.back());
            lru_.pop_back();
        }
        lru_.push_front(key);
        found = shadows_.emplace(key, ShadowEntry{std::move(tinted), margin, lru_.begin()}).first;
    } else {
        lru_.splice(lru_.begin(), lru_, found->second.lru);
    }
    const ShadowEntry& entry = found->second;
    // Dividing by the scale returns to the painter's units, and stepping back by the margin puts
    // the blurred shape under its box.
    QRectF target(s.bounds.origin.x - entry.margin, s.bounds.origin.y - entry.margin,
                  static_cast<qreal>(entry.image.width()) / scale, static_cast<qreal>(entry.image.height()) / scale);
    painter.drawImage(target, entry.image);
}

}  // namespace ui
