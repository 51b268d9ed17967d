#pragma once
// What a window sends its display server after a frame: only the pixels that differ from the frame it sent before.

#include <QImage>
#include <QRegion>

namespace ui {

// The part of `frame` that differs from `sent`, as one rectangle per band of changed rows (from the band's leftmost
// to its rightmost changed pixel), and `sent` brought up to `frame`. When the two cannot be compared pixel by pixel
// (no frame sent yet, another size or format, pixels smaller than a byte), `sent` becomes a copy of `frame` and the
// whole frame is the answer.
QRegion take_changed_region(const QImage& frame, QImage& sent);

}  // namespace ui
