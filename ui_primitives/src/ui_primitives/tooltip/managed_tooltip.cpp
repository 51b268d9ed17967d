/*
 * Wires a button to the shared tooltip overlay through three listeners. The prepaint listener
 * stores the latest bounds in a cell that the hover listener reads when it asks for a show, so the
 * anchor is an empty box until the button has been prepainted once. A left press clears the
 * overlay at once. The overlay is looked up whenever a listener runs, so it may be installed after
 * the button is built.
 */
#include "ui_primitives/tooltip/managed_tooltip.hpp"

#include <memory>

#include "ui_framework/context.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/prepaint/prepaint.hpp"
#include "ui_primitives/tooltip/tooltip_overlay.hpp"

namespace ui_primitives::tooltip {

namespace {

std::optional<ui::Entity<TooltipOverlay>> overlay_of(ui::App& app) {
    if (const auto* handle = app.try_global<TooltipOverlayHandle>()) {
        return handle->overlay;
    }
    return std::nullopt;
}

// Left and top edges count as inside, right and bottom ones do not, so two buttons that touch
// never both hold the pointer: with x 10 and width 20, 10 is inside and 30 is outside.
bool contains(const ui::Bounds& b, ui::Point<float> p) {
    return b.origin.x <= p.x && p.x < b.origin.x + b.size.width && b.origin.y <= p.y &&
           p.y < b.origin.y + b.size.height;
}

}  // namespace

button::Button ManagedTooltipExt::with_tooltip_builder(button::Button button, ui::Duration delay,
                                                       ContentFunction builder) {
    auto shared_builder = std::make_shared<const ContentFunction>(std::move(builder));
    auto bounds_cell = std::make_shared<ui::Bounds>();

    button = prepaint::PrepaintExt::on_prepaint(
        std::move(button), [bounds_cell](ui::Bounds bounds, ui::Window& window, ui::App& app) {
            *bounds_cell = bounds;
            auto overlay = overlay_of(app);
            if (!overlay) {
                return;
            }
            // No notification: this only keeps the overlay's bookkeeping in step with the frame being drawn.
            overlay->update(app, [&](TooltipOverlay& o) {
                // The second test needs exactly equal bounds: a hovered control that moved away
                // from the pointer fails both and stops raising the heartbeat.
                const bool live = contains(bounds, window.mouse_position()) ||
                                  (o.hover_count != 0 && o.tracked_anchor && *o.tracked_anchor == bounds);
                if (!live) {
                    return;
                }
                ++o.anchor_heartbeat;
                o.tracked_anchor = bounds;
                if (o.current) {
                    o.current->anchor = bounds;
                }
            });
        });

    button.on_hover([shared_builder, bounds_cell, delay](bool entered, ui::Window& window, ui::App& app) {
        auto overlay = overlay_of(app);
        if (!overlay) {
            return;
        }
        overlay->update(app, [&](TooltipOverlay& o, ui::Context<TooltipOverlay>& cx) {
            if (entered) {
                ++o.hover_count;
                o.tracked_anchor = *bounds_cell;
                o.request_show(TooltipShowRequest{*bounds_cell, shared_builder, delay}, window, cx);
                return;
            }
            // Entering a neighbour may be reported before leaving this button: the count goes 1,
            // 2, then back to 1, and the neighbour's tooltip stays. Only a leave that finds 1 or 0
            // hides; the zero case also keeps the unsigned count from wrapping.
            const std::uint64_t n = o.hover_count;
            o.hover_count = n == 0 ? 0 : n - 1;
            if (n <= 1) {
                o.tracked_anchor.reset();
                o.request_hide(window, cx);
            }
        });
    });

    button.base().on_mouse_down(ui::MouseButton::left, [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
        if (auto overlay = overlay_of(app)) {
            overlay->update(app, [](TooltipOverlay& o, ui::Context<TooltipOverlay>& cx) { o.hide(cx); });
        }
    });
    return button;
}

}  // namespace ui_primitives::tooltip
