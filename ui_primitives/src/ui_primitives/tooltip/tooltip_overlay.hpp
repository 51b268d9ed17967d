#pragma once
// The one tooltip of the application. Controls ask the overlay to show or hide their hint (see managed_tooltip.hpp);
// the overlay shows at most one tooltip, drawn through the `TooltipContainer` the root view places in its tree as a
// deferred overlay at priority 2 (over popovers and menus).
//
// States: idle (nothing current), pending (a show waits for its delay), shown, fading (a hide request fades the
// tooltip out in 150 ms and removes it 300 ms after the request). A show request waits for its delay only when
// nothing is current: while a tooltip is shown or fading, the new one replaces it at once. `generation` makes a
// show or hide task that outlived its request do nothing; `animation_epoch` restarts the fade whenever the shown
// tooltip changes or starts fading. A shown tooltip whose control is no longer drawn as a live anchor (under the
// pointer, or at its tracked place) within two frames of a render fades out: a control that disappears or moves
// from under the pointer never reports that the pointer left it.
//
//     init_overlay(app);                                             // at start-up
//     ui::div().child(TooltipContainer()).child(...)                // in the root view

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_framework/app.hpp"
#include "ui_framework/clock.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/task.hpp"
#include "ui_primitives/tooltip/tooltip.hpp"
#include "ui_primitives/tooltip/tooltip_pos.hpp"

namespace ui_primitives::tooltip {

struct TooltipShowRequest {
    // The control's bounds; while the request is current, every prepaint of the live control moves it.
    ui::Bounds anchor;
    // Builds the tooltip content at every render while the request is current.
    std::shared_ptr<const ContentFunction> content_builder;
    // The wait before showing, used only when nothing is current.
    ui::Duration delay{};
};

class TooltipOverlay {
public:
    std::optional<TooltipShowRequest> current;  // shown, also while it fades out
    std::optional<ui::Task<void>> show_task;    // a delayed show; only while nothing is current
    std::optional<ui::Task<void>> hide_task;    // the removal 300 ms after a hide request
    std::uint64_t hover_count = 0;              // anchors the pointer is over
    std::uint64_t anchor_heartbeat = 0;         // raised at every prepaint of a live anchor
    std::uint64_t generation = 0;
    std::uint64_t animation_epoch = 0;
    std::optional<ui::Bounds> tracked_anchor;  // the last hovered or live anchor
    bool liveness_armed = false;
    bool hiding = false;

    // Shows `request` now (something is current) or after its delay (nothing is).
    void request_show(TooltipShowRequest request, ui::Window& window, ui::Context<TooltipOverlay>& cx);
    // Starts the fade-out of the current tooltip, or cancels a pending show.
    void request_hide(ui::Window& window, ui::Context<TooltipOverlay>& cx);
    // Removes everything at once, without a fade.
    void hide(ui::Context<TooltipOverlay>& cx);

    ui::AnyElement render(ui::Window& window, ui::Context<TooltipOverlay>& cx);

private:
    void arm_liveness_check(ui::Window& window, ui::Context<TooltipOverlay>& cx);
};

// Global: the application's overlay.
struct TooltipOverlayHandle {
    ui::Entity<TooltipOverlay> overlay;
};

// Creates the overlay and installs it as the `TooltipOverlayHandle` global (replacing an earlier one).
ui::Entity<TooltipOverlay> init_overlay(ui::App& app);

// Places its one child (the animated tooltip box) with `tooltip_pos` against `anchor`, at the size the child was
// laid out with. `slide` (pixels, read at prepaint) moves it towards the anchor, on the side it was placed on.
class Positioner : public ui::Element {
public:
    Positioner(ui::Bounds anchor, std::shared_ptr<float> slide) : anchor_(anchor), slide_(std::move(slide)) {}
    Positioner&& child(ui::AnyElement element) {
        children_.push_back(std::move(element));
        return std::move(*this);
    }
    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

private:
    std::vector<ui::AnyElement> children_;
    ui::Bounds anchor_;
    std::shared_ptr<float> slide_;
};

// Draws the overlay found through the global (nothing without one). Its element id is "tooltip-container".
class TooltipContainer : public ui::Element {
public:
    std::optional<ui::ElementId> element_id() const override { return ui::ElementId("tooltip-container"); }
    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

private:
    ui::AnyElement child_;
};

}  // namespace ui_primitives::tooltip
