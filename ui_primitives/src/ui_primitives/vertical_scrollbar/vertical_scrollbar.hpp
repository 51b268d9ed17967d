#pragma once
// The overlay vertical scrollbar: a rounded thumb floating in a narrow strip over the right edge of a scrolled
// area, without a track or arrows. It fades in (0.05 s) when the content scrolls or the pointer enters the strip
// and fades out (0.4 s) one second after the last such activity, unless the pointer is over it or a drag runs. The
// thumb can be dragged; a press elsewhere in the strip centres the thumb on the pointer.
//
// It measures nothing: it reads the content height and scroll position from a shared metrics cell, else from a
// scroll handle, else from the values it used last (the viewport height is always its own height), and scrolls its
// target through `set_scroll_offset`. Rebuild it every frame, as the last child of a strip positioned over the
// scrolled area (the wrappers of wrappers.hpp do this; a widget that scrolls itself builds one directly and writes
// the metrics in its own prepaint). Its interaction state lives in element state under its id. UI thread only.

#include <functional>
#include <memory>
#include <optional>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/scroll_handle.hpp"
#include "ui_framework/task.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/vertical_scrollbar/geometry.hpp"

namespace ui_primitives::vertical_scrollbar {

// Scrolls the target so that `position` px from the top of the content is at the top of the viewport.
using SetScrollOffset = std::function<void(float position, ui::Window&, ui::App&)>;
// Written by the scrollbar's prepaint: true while there is something to scroll (a gutter reserves the strip then).
using GutterCell = std::shared_ptr<bool>;

struct ScrollbarVisibility {
    enum class Kind : std::uint8_t { Visible, Hidden, Animating };
    Kind kind = Kind::Visible;
    bool showing = true;  // Animating: fading in (true) or out
    float progress = 0;   // Animating: the fraction of the fade done

    static ScrollbarVisibility visible() { return {Kind::Visible, true, 0}; }
    static ScrollbarVisibility hidden() { return {Kind::Hidden, false, 0}; }
    static ScrollbarVisibility animating(bool showing, float progress) { return {Kind::Animating, showing, progress}; }
    bool is_fade_out() const { return kind == Kind::Animating && !showing; }
    friend bool operator==(const ScrollbarVisibility&, const ScrollbarVisibility&) = default;
};

// Kept across frames, one per scrollbar id.
struct VerticalScrollbarInteractionState {
    std::optional<float> drag_grab_offset;  // pointer y - thumb top when the drag began; set while dragging
    // The content height when the drag began, used until it ends: rows measured during a drag (a list's estimate
    // turning into heights) neither resize the thumb nor move the content away from under the pointer.
    std::optional<float> drag_content_height;
    bool thumb_hovered = false;
    bool bar_hovered = false;  // the pointer is over the strip
    ScrollbarVisibility visibility = ScrollbarVisibility::animating(true, 0);
    std::optional<ui::Instant> animation_start;
    ui::Instant last_activity;
    std::optional<ui::Task<void>> hide_task;  // the running auto-hide task, which clears this when it ends
    std::optional<float> last_scroll_position;

    bool dragging() const { return drag_grab_offset.has_value(); }
    bool hovered() const { return thumb_hovered || bar_hovered; }
};

using InteractionEntity = ui::Entity<VerticalScrollbarInteractionState>;

// What a scrollbar is built from; the element it renders into takes it over unchanged.
struct VerticalScrollbarFields {
    ui::ElementId id;
    SetScrollOffset set_scroll_offset;
    VerticalScrollbarMetricsCell metrics;
    std::optional<ui::ScrollHandle> scroll_handle;
    GutterCell gutter;
    VerticalScrollbarStyle style;
    VerticalScrollbarMetrics last_metrics;
};

class VerticalScrollbar : public ui::Element {
public:
    VerticalScrollbar(ui::ElementId id, SetScrollOffset set_scroll_offset, VerticalScrollbarMetricsCell metrics = {},
                      std::optional<ui::ScrollHandle> scroll_handle = std::nullopt, GutterCell gutter = {},
                      VerticalScrollbarStyle style = {}, VerticalScrollbarMetrics last_metrics = {});
    // Bound to a scroll container's handle: it scrolls by setting the handle's vertical offset and starts from the
    // handle's numbers.
    static VerticalScrollbar for_scroll_handle(ui::ElementId id, ui::ScrollHandle handle);

    // Reads the content height and scroll position from `metrics` (the viewport height stays its own height).
    VerticalScrollbar&& metrics(VerticalScrollbarMetricsCell metrics) {
        fields_.metrics = std::move(metrics);
        return std::move(*this);
    }
    VerticalScrollbar&& style(VerticalScrollbarStyle style) {
        fields_.style = style;
        return std::move(*this);
    }
    VerticalScrollbar&& gutter(GutterCell gutter) {
        fields_.gutter = std::move(gutter);
        return std::move(*this);
    }
    const VerticalScrollbarFields& fields() const { return fields_; }

    // Renders into its element (the interaction state is fetched here) and lays that out: the whole of its parent.
    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

private:
    VerticalScrollbarFields fields_;
    ui::AnyElement element_;
};

// The interaction state kept under (id, "vertical-scrollbar-interaction"), made on first use; its notifications
// draw the window again.
InteractionEntity interaction_state(const ui::ElementId& id, ui::Window& window, ui::App& app);

// Starts a fade to `visibility`, continuing from its progress (a fade-out 0.4 s long, a fade-in 0.05 s).
void begin_visibility_animation(VerticalScrollbarInteractionState& state, ScrollbarVisibility visibility,
                                ui::Instant now);
// Fades in if needed, records the activity and schedules the hiding.
void show_scrollbar(const InteractionEntity& interaction, ui::Window& window, ui::App& app);
// Starts the auto-hide task unless one runs, the bar is hidden, dragged or hovered.
void schedule_auto_hide(const InteractionEntity& interaction, ui::Window& window, ui::App& app);

}  // namespace ui_primitives::vertical_scrollbar
