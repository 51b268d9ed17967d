#pragma once
// What a window sends its display server after a frame: only the pixels that differ from the frame it sent before.

#include <QImage>
#include <QRegion>
#include <optional>

#include "ui_framework/scene/scene.hpp"

namespace ui {

// The part of `frame` that differs from `sent`, as one rectangle per band of changed rows (from the band's leftmost
// to its rightmost changed pixel), and `sent` brought up to `frame`. When the two cannot be compared pixel by pixel
// (no frame sent yet, another size or format, pixels smaller than a byte), `sent` becomes a copy of `frame` and the
// whole frame is the answer.
QRegion take_changed_region(const QImage& frame, QImage& sent);

// The primitives of `scene` that can touch `region`, in order, each clipped to it: what painting the region again
// over the frame sent before takes (the rest of the frame lies outside it and is left as it is). It starts at the
// topmost primitive that covers the region whole (an opaque quad filling it; `region` on whole pixels), since
// nothing beneath that shows: a cursor's cells take the terminal's background and what lies on it, not the window's
// panels and rounded frames under it, and the frame's other primitives painted before it are not looked at.
Scene scene_within(const Scene& scene, Bounds region);

// Where the pixels of a frame of `after` can differ from those of a frame of `before` (empty when nowhere): the
// reach of every primitive that is not in both, in the same place among the ones around it. Nothing when a changed
// primitive's reach cannot be told (then the whole frame is to be painted).
std::optional<Bounds> scene_damage(const Scene& before, const Scene& after);

// Brings the pixels of `rect` in `sent` up to `frame`'s (after only they were painted again); false when the two
// cannot be compared pixel by pixel (see `take_changed_region`), when `sent` is left as it was.
bool take_changed_rect(const QImage& frame, QImage& sent, const QRect& rect);

}  // namespace ui
