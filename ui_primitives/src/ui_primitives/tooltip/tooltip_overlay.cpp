/*
 * Runs the tooltip from request to pixels. Requests change the overlay's state and spawn timer
 * tasks, which come back through a weak handle and act only if their generation still matches.
 * Rendering builds the content, wraps it in an animation and puts it in a Positioner; the
 * animation writes the remaining glide into a shared float, which the Positioner reads at
 * prepaint, once the size is known. State changes that alter the picture have to notify, or the
 * old one stays on screen.
 */
#include "ui_primitives/tooltip/tooltip_overlay.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui_framework/context.hpp"
#include "ui_framework/elements/animation.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/overlay.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/timer.hpp"
#include "ui_framework/window/window.hpp"

namespace ui_primitives::tooltip {

namespace {

using namespace std::chrono_literals;

constexpr ui::Duration kFade = 150ms;         // fade and slide, in and out
// Longer than kFade, so the removal never cuts the fade short. A show request in the remaining 150
// ms still finds a current tooltip and skips its delay.
constexpr ui::Duration kRemoveAfter = 300ms;  // from a hide request to the removal
constexpr float kSlide = 4;                   // pixels the tooltip glides while it fades
constexpr int kPriority = 2;

using OverlayContext = ui::Context<TooltipOverlay>;

// The request and both handles are taken by value, since the coroutine resumes after its caller
// has returned; `app` is a reference and has to outlive the wait.
ui::Task<void> show_after_delay(ui::WeakEntity<TooltipOverlay> weak, ui::WindowHandle window,
                                TooltipShowRequest request, std::uint64_t generation, ui::App& app) {
    co_await ui::Timer::after(request.delay);
    window.update(app, [&](ui::Window&, ui::App& a) {
        weak.update(a, [&](TooltipOverlay& overlay, OverlayContext& cx) {
            // A newer show or hide request has raised the number meanwhile: a task started with 4
            // does nothing once the overlay is at 5.
            if (overlay.generation != generation) {
                return;
            }
            overlay.current = std::move(request);
            ++overlay.animation_epoch;
            overlay.show_task.reset();  // this task: its frame ends when this step returns
            cx.notify();
        });
    });
}

ui::Task<void> remove_after_fade(ui::WeakEntity<TooltipOverlay> weak, ui::WindowHandle window, std::uint64_t generation,
                                 ui::App& app) {
    co_await ui::Timer::after(kRemoveAfter);
    window.update(app, [&](ui::Window&, ui::App& a) {
        weak.update(a, [&](TooltipOverlay& overlay, OverlayContext& cx) {
            if (overlay.generation != generation) {
                return;
            }
            // Back to idle: with `current` empty and `hiding` false, the next show request waits
            // for its delay again.
            overlay.hiding = false;
            overlay.current.reset();
            overlay.hover_count = 0;
            overlay.tracked_anchor.reset();
            overlay.hide_task.reset();
            cx.notify();
        });
    });
}

}  // namespace

void TooltipOverlay::request_show(TooltipShowRequest request, ui::Window& window, OverlayContext& cx) {
    // A removal still waiting belongs to the tooltip being replaced and would otherwise take the
    // new one away.
    hide_task.reset();
    if (hiding || current) {
        // Shown or fading: the new tooltip replaces it at once, with a fresh fade-in.
        hiding = false;
        current = std::move(request);
        show_task.reset();
        ++animation_epoch;
        cx.notify();
        return;
    }
    // Raised before the spawn, so the new task carries the new number and an earlier pending show
    // no longer matches.
    ++generation;
    show_task.reset();
    show_task =
        cx.app().spawn(show_after_delay(cx.weak_entity(), window.handle(), std::move(request), generation, cx.app()));
}

void TooltipOverlay::request_hide(ui::Window& window, OverlayContext& cx) {
    hover_count = 0;
    tracked_anchor.reset();
    show_task.reset();
    // With nothing shown, dropping the pending show was all there was to do. When already fading,
    // the first removal timer keeps running, so repeated hide requests do not prolong the fade.
    if (!current || hiding) {
        return;
    }
    hiding = true;
    cx.notify();
    ++generation;
    // The new epoch gives the animation a new element id, so the fade-out starts from its
    // beginning instead of continuing the finished fade-in.
    ++animation_epoch;
    hide_task.reset();
    hide_task = cx.app().spawn(remove_after_fade(cx.weak_entity(), window.handle(), generation, cx.app()));
}

void TooltipOverlay::hide(OverlayContext& cx) {
    // Has to be read before the resets below clear what it tests. It spares a redraw when a button
    // is pressed while no tooltip is shown, pending or fading.
    const bool busy = current || hiding || show_task || hide_task;
    current.reset();
    hover_count = 0;
    tracked_anchor.reset();
    liveness_armed = false;
    hiding = false;
    show_task.reset();
    hide_task.reset();
    if (busy) {
        cx.notify();
    }
}

void TooltipOverlay::arm_liveness_check(ui::Window& window, OverlayContext& cx) {
    liveness_armed = true;
    // The value to compare with two frames later: if it was 7 and is still 7 then, no live anchor
    // was prepainted in between and the tooltip fades out.
    const std::uint64_t kept = anchor_heartbeat;
    ui::Entity<TooltipOverlay> self = cx.entity();
    // Two frames: the one this render belongs to and the next; a live anchor raises the heartbeat at its prepaint
    // in either of them.
    window.on_next_frame([self, kept](ui::Window& w, ui::App& app) {
        // Asks for another render so that a second frame follows; `liveness_armed` is still set,
        // so that render does not start a second check.
        self.update(app, [](TooltipOverlay&, OverlayContext& c) { c.notify(); });
        w.on_next_frame([self, kept](ui::Window& w2, ui::App& app2) {
            self.update(app2, [&](TooltipOverlay& overlay, OverlayContext& c) {
                overlay.liveness_armed = false;
                if (overlay.current && overlay.anchor_heartbeat == kept) {
                    overlay.request_hide(w2, c);
                }
            });
        });
    });
    cx.notify();
}

ui::AnyElement TooltipOverlay::render(ui::Window& window, OverlayContext& cx) {
    // Checks run one at a time, and none while fading, since the tooltip is already on its way
    // out.
    if (current && !hiding && !liveness_armed) {
        arm_liveness_check(window, cx);
    }
    if (!current) {
        return ui::AnyElement(ui::div());
    }
    // The side the tooltip slides from is the one the Positioner places it on with its real size, known only at
    // prepaint; the animation hands it the distance still to glide.
    auto slide = std::make_shared<float>(0.0f);
    // Built anew at every render because the animation closure below moves the element out of the
    // shared pointer.
    auto content = std::make_shared<ui::AnyElement>((*current->content_builder)(window, cx));
    const bool fading_out = hiding;
    ui::Animation animation{kFade, false, ui::ease_out_quint};
    auto animated = ui::with_animation(
        ui::ElementId("tooltip-anim", animation_epoch), std::move(animation),
        [content, slide, fading_out](float eased) {
            // Eased progress runs from 0 to 1 both ways, so fading out inverts it. At 0.25 a
            // fade-in has opacity 0.25 and 3 pixels left to glide; a fade-out has opacity 0.75 and
            // is 1 pixel away from its place.
            const float shown = fading_out ? 1 - eased : eased;
            *slide = (1 - shown) * kSlide;
            // Its own size wherever the container sits: the positioner's room is the container's box.
            return ui::AnyElement(ui::div().flex_none().self_start().opacity(shown).child(std::move(*content)));
        });
    return ui::AnyElement(
        ui::deferred(ui::AnyElement(Positioner(current->anchor, slide).child(ui::AnyElement(std::move(animated)))))
            .priority(kPriority));
}

ui::Entity<TooltipOverlay> init_overlay(ui::App& app) {
    ui::Entity<TooltipOverlay> overlay = app.make_entity<TooltipOverlay>(TooltipOverlay{});
    app.set_global(TooltipOverlayHandle{overlay});
    return overlay;
}

// Absolute position takes the tooltip out of its parent's flow, so showing it does not push other
// elements around.
ui::LayoutId Positioner::request_layout(ui::Window& window, ui::App& app) {
    std::vector<ui::LayoutId> ids;
    for (ui::AnyElement& c : children_) {
        ids.push_back(c.request_layout(window, app));
    }
    ui::Style style;
    style.layout.position = ui::Position::absolute;
    return window.request_layout(style, ids);
}

void Positioner::prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) {
    // The measuring below starts from the first child, so there has to be one.
    if (children_.empty()) {
        return;
    }
    ui::Bounds first = window.layout_bounds(children_.front().layout_id());
    float left = first.left(), top = first.top(), right = 0, bottom = 0;
    for (ui::AnyElement& c : children_) {
        ui::Bounds b = window.layout_bounds(c.layout_id());
        left = std::min(left, b.left());
        top = std::min(top, b.top());
        right = std::max(right, b.right());
        bottom = std::max(bottom, b.bottom());
    }
    const ui::Size<float> viewport = window.viewport_size();
    TooltipPlacement placed = tooltip_pos(anchor_, right - left, bottom - top, viewport.width, viewport.height);
    // The offset is relative to where layout put this element: placed at x 100.4 with an own
    // origin of 10, the shift is 90. Rounding to whole pixels comes before the slide is added, so
    // the glide itself may pass through fractions.
    ui::Point<float> shift{std::round(placed.bounds.origin.x - bounds.origin.x),
                           std::round(placed.bounds.origin.y - bounds.origin.y)};
    const float slide = slide_ ? *slide_ : 0.0f;
    // Towards the anchor: up when the tooltip hangs below it, down when it stands above it.
    shift.y += placed.side == ui::Anchor::top_center ? -slide : slide;
    if (shift.x == 0 && shift.y == 0) {
        for (ui::AnyElement& c : children_) {
            c.prepaint(window, app);
        }
        return;
    }
    // The children have to be prepainted inside the callback, where the offset applies; layout
    // alone left them at their unshifted place.
    window.with_element_offset(shift, [&] {
        for (ui::AnyElement& c : children_) {
            c.prepaint(window, app);
        }
    });
}

// No shift here: the children were already moved during prepaint.
void Positioner::paint(ui::Bounds, ui::Window& window, ui::App& app) {
    for (ui::AnyElement& c : children_) {
        c.paint(window, app);
    }
}

ui::LayoutId TooltipContainer::request_layout(ui::Window& window, ui::App& app) {
    // Looked up afresh at every layout, so a newly installed or replaced overlay is picked up.
    // Without one the child stays empty, the node is laid out childless, and prepaint and paint
    // skip it by the same test.
    child_ = {};
    if (const auto* handle = app.try_global<TooltipOverlayHandle>()) {
        child_ = ui::AnyElement(ui::view(handle->overlay));
    }
    ui::Style style;
    if (!child_) {
        return window.request_layout(style);
    }
    ui::LayoutId child = child_.request_layout(window, app);
    return window.request_layout(style, std::span<const ui::LayoutId>(&child, 1));
}

void TooltipContainer::prepaint(ui::Bounds, ui::Window& window, ui::App& app) {
    if (child_) {
        child_.prepaint(window, app);
    }
}

void TooltipContainer::paint(ui::Bounds, ui::Window& window, ui::App& app) {
    if (child_) {
        child_.paint(window, app);
    }
}

}  // namespace ui_primitives::tooltip
