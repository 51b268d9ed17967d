#include "ui_framework/platform/changed_region.hpp"

#include <QRect>
#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ui {

QRegion take_changed_region(const QImage& frame, QImage& sent) {
    if (frame.isNull() || frame.depth() % 8 != 0 || sent.size() != frame.size() || sent.format() != frame.format()) {
        sent = frame.copy();
        return frame.isNull() ? QRegion() : QRegion(frame.rect());
    }
    const int width = frame.width();
    const int height = frame.height();
    const auto pixel = static_cast<std::size_t>(frame.depth() / 8);
    const std::size_t row = pixel * static_cast<std::size_t>(width);
    const auto same = [&](int y) { return std::memcmp(frame.constScanLine(y), sent.constScanLine(y), row) == 0; };
    QRegion region;
    for (int y = 0; y < height;) {
        if (same(y)) {
            ++y;
            continue;
        }
        const int top = y;
        int left = width - 1;
        int right = 0;
        for (; y < height && !same(y); ++y) {
            const uchar* now = frame.constScanLine(y);
            uchar* before = sent.scanLine(y);
            // The row differs somewhere, so both scans stop inside it.
            int first = 0;
            while (std::memcmp(now + first * pixel, before + first * pixel, pixel) == 0) ++first;
            int last = width - 1;
            while (std::memcmp(now + last * pixel, before + last * pixel, pixel) == 0) --last;
            left = std::min(left, first);
            right = std::max(right, last);
            std::memcpy(before, now, row);
        }
        region += QRect(left, top, right - left + 1, y - top);
    }
    return region;
}

}  // namespace ui
